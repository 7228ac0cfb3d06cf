/*
 * Turns one file into the JSON record shown to the page. The path overload opens the file and
 * hands its descriptor to the other overload, which checks the size, reads up to the cap and
 * builds the record. The type comes from the name's extension alone, never from the contents, and
 * decides whether data_url or text can be filled; an unknown type fills neither.
 */
#include "commands/files/files_data_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/regular_file.hpp"
#include "core/unique_fd.hpp"
#include "commands/common/identity_files.hpp"
#include "core/codec.hpp"
#include "core/json_text.hpp"

namespace vesk {

namespace {

constexpr std::int64_t kDefaultCap = 4'194'304;
constexpr std::int64_t kMinCap = 1'024;
constexpr std::int64_t kMaxCap = 6'000'000;
constexpr std::size_t kTextLimit = 20'000;

// Keys must be lower case and without the dot, because media_type compares them with a lower-cased
// extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kMediaTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"md", "text/plain"},
    {"log", "text/plain"},
}};

// A path ending in a slash or a name that is not UTF-8 becomes "file". The type is looked up from
// this result, so such a name also loses its extension and counts as application/octet-stream.
std::string display_name(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || utf8_lossy(name) != name) return "file";
    return name;
}

}  // namespace

std::string media_type(std::string_view name) {
    const auto dot = name.rfind('.');
    // "a.tar.PNG" gives "png", and a bare "png" is looked up whole.
    const std::string extension = lower_ascii(dot == std::string_view::npos ? name : name.substr(dot + 1));
    if (extension.empty()) return "application/octet-stream";
    for (const auto& [ext, type] : kMediaTypes) {
        if (ext == extension) return std::string(type);
    }
    return "application/octet-stream";
}

std::int64_t inline_cap(std::optional<std::int64_t> max_bytes) {
    if (!max_bytes) return kDefaultCap;
    // A request of 0 or less becomes 1,024, and 10,000,000 becomes 6,000,000.
    return std::clamp(*max_bytes, kMinCap, kMaxCap);
}

CmdResult content_record(const std::string& path, std::int64_t cap) {
    struct stat info {};
    // This stat only supplies the error for a path that cannot be reached; its size is not used.
    if (::stat(path.c_str(), &info) != 0) return fail(std::string("stat: ") + std::strerror(errno));
    // Non-blocking and regular files only, so that a FIFO swapped in after the
    // check cannot stall the command.
    auto fd = open_regular(path);
    if (!fd) return fail("read: " + fd.error());
    return content_record(std::move(*fd), path, cap);
}

CmdResult content_record(UniqueFd fd, const std::string& path, std::int64_t cap) {
    // The size of the file that is read, not of whatever the name means now.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(std::string("stat: ") + std::strerror(errno));
    const auto size = static_cast<std::int64_t>(info.st_size);
    // A file of exactly `cap` bytes passes. With the default cap, 5,000,000 bytes is refused as
    // 4882 KB > 4096 KB.
    if (size > cap) {
        return fail("file too big for inline view (" + std::to_string(size / 1024) + " KB > " +
                    std::to_string(cap / 1024) + " KB cap) — open it from the Files tab");
    }

    // Never more than the cap, even when the file grew since the size check.
    const auto limit = static_cast<std::size_t>(cap);
    std::string contents;
    std::size_t got = 0;
    while (got < limit) {
        // A 10,000-byte file gets a 14,096-byte buffer, so the read that finds the end needs no
        // resize. When the buffer is full it at least doubles, up to the limit. There is thus room
        // before each read, and a result of 0 can only mean end of file.
        if (got == contents.size()) {
            // Room for the expected size plus a little, in case the file grew.
            contents.resize(std::min(limit, std::max(contents.size() * 2, static_cast<std::size_t>(size) + 4096)));
        }
        const ssize_t n = ::read(fd.get(), contents.data() + got, contents.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("read: ") + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the unused zero bytes, which would otherwise enter the digest and the data URL.
    contents.resize(got);

    const std::string name = display_name(path);
    const std::string mime = media_type(name);
    const bool is_image = mime.rfind("image/", 0) == 0;
    const bool as_url = is_image || mime == "application/pdf";
    Json text = nullptr;
    // The limit counts raw bytes. Longer text is left null, not shortened.
    if (mime == "text/plain" && contents.size() <= kTextLimit) text = utf8_lossy(contents);
    return Json{{"name", name},
                {"size", size},
                {"sha256", hex_encode(sha256(contents))},
                {"mime", mime},
                {"is_image", is_image},
                {"data_url", as_url ? "data:" + mime + ";base64," + base64_encode(contents) : std::string{}},
                {"text", std::move(text)}};
}

}  // namespace vesk

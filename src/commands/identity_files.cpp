/*
 * Provides file access for identity data: a name check, a whole-file reader, a JSON reader built
 * on it, a folder listing and a typed member lookup. The text reader passes on the system's error
 * message, but the JSON reader drops it and the listing returns what it has gathered so far. The
 * readers open whatever path they are given, so callers must check names from outside first.
 */
#include "commands/identity_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.hpp"
#include "core/json_text.hpp"

namespace vesk {

namespace fs = std::filesystem;

bool is_single_component(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<std::string> read_text_file(const fs::path& file) {
    const std::string& name = file.native();
    // c_str() would end at an embedded NUL and open a different, shorter path.
    if (name.find('\0') != std::string::npos) return fail(std::strerror(ENOENT));
    // Non-blocking open so that a FIFO planted in place of a file cannot stall the command.
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return fail(std::strerror(errno));
    struct stat info {};
    // Testing the open descriptor rather than the path ensures that the type checked belongs to
    // the file being read.
    if (::fstat(fd.get(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail(std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::optional<Json> read_json_file(const fs::path& file) {
    auto text = read_text_file(file);
    if (!text) return std::nullopt;
    return parse_json(*text);
}

std::vector<fs::path> json_entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& entry = it->path();
        // A file named just ".json" has no extension in std::filesystem, so it is left out.
        if (entry.extension() == ".json") out.push_back(entry);
    }
    return out;
}

std::string string_member(const Json& value, const char* key) {
    if (!value.is_object()) return {};
    const auto it = value.find(key);
    return (it != value.end() && it->is_string()) ? it->get<std::string>() : std::string{};
}

}  // namespace vesk

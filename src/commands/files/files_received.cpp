/*
 * Finds and lists received files below the data folder of `home`. resolve_received tries the
 * folders in the order received_folders gives and accepts a file only if its open descriptor lies
 * inside the received roots. scan_received applies the same root test to paths while listing,
 * whereas index_entries builds its records from the given index without touching the disk. Both
 * lists are sorted on mtime_ms, so their builders must set it on each entry.
 */
#include "commands/files/files_received.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "commands/common/identity_files.hpp"
#include "core/json_text.hpp"
#include "core/regular_file.hpp"
#include "core/text_rules.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

std::int64_t unix_ms(const struct timespec& t) {
    // Fractions of a millisecond are dropped: 1 s and 1,999,999 ns give 1001.
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + static_cast<std::int64_t>(t.tv_nsec / 1000000);
}

// The member as a signed 64-bit integer, 0 when it is anything else.
std::int64_t as_signed(const Json& value) {
    // The unsigned test comes first because is_number_integer is true for unsigned values too, and
    // one above INT64_MAX would not fit.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
    }
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

void newest_first(std::vector<Json>& entries) {
    // Entries with equal times keep the order they were added in. A time that is not an integer
    // sorts as 0, behind any positive time.
    std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
        return as_signed(a["mtime_ms"]) > as_signed(b["mtime_ms"]);
    });
}

}  // namespace

std::vector<fs::path> received_folders(const fs::path& home, const std::string& me) {
    const fs::path data = home / "data";
    // The order matters twice: the identity's own folders win over the shared ones for the same
    // name, and scan_received relies on them being the first two.
    return {data / "downloads" / me, data / "files" / me, data / "downloads", data / "files"};
}

bool is_regular_file_path(std::string_view path) {
    // System calls stop at a NUL, so without this test a longer string would be judged by the part
    // before it.
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

bool inside_received_roots(const fs::path& home, const fs::path& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return false;
    for (const char* root_name : {"downloads", "files"}) {
        // The root is resolved as well, so a data folder that is itself reached through a link
        // still matches. A root that does not exist is passed over and the other is still tried.
        const fs::path root = fs::canonical(home / "data" / root_name, ec);
        if (!ec && path_is_within(resolved, root)) return true;
    }
    return false;
}

Result<ReceivedFile> resolve_received(const fs::path& home, const std::string& me, std::string_view name) {
    std::string cleaned;
    for (const char c : name) {
        if (c != '/' && c != '\\') cleaned.push_back(c);
    }
    // Separators are already gone, so "a/b.txt" is searched as "ab.txt", while "../x" has become
    // "..x" and is refused. A name such as "a..b" is refused too.
    if (cleaned.empty() || cleaned.front() == '.' || cleaned.find("..") != std::string::npos ||
        cleaned.find('\0') != std::string::npos) {
        return fail("bad file name");
    }
    for (const fs::path& folder : received_folders(home, me)) {
        const fs::path candidate = folder / cleaned;
        // A link (of the file or of a folder on the way) that leads out of the
        // received-file folders is treated as absent. Where the file lies is
        // read from the open descriptor, so the file checked is the file read.
        auto fd = open_regular(candidate);
        if (!fd) continue;
        const auto where = opened_path(fd->get());
        // On a failed test the descriptor closes at the end of this pass and the next folder is
        // tried. The path returned is the candidate, not its resolved form.
        if (where && inside_received_roots(home, *where)) {
            return ReceivedFile{candidate, cleaned, std::move(*fd)};
        }
    }
    return fail("no received file " + quoted_literal(cleaned) + " for @" + me);
}

Json scan_received(const fs::path& home, const std::string& me) {
    std::vector<Json> entries;
    const auto folders = received_folders(home, me);
    // Only the identity's own two folders are listed. A file lying directly in data/downloads or
    // data/files can be resolved by name but does not appear here.
    for (std::size_t i = 0; i < 2; ++i) {
        std::error_code ec;
        fs::directory_iterator it(folders[i], ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& file = it->path();
            const std::string name = file.filename().string();
            if (name == "_index.json") continue;
            std::error_code kind_ec;
            if (!it->is_regular_file(kind_ec) || !inside_received_roots(home, file)) continue;
            struct stat info {};
            const bool have_info = ::stat(file.c_str(), &info) == 0;
            // A name that is not UTF-8 shows as "?". If stat fails the entry stays, with size and
            // time 0.
            entries.push_back(Json{{"name", utf8_lossy(name) == name ? name : std::string("?")},
                                   {"path", utf8_lossy(file.native())},
                                   {"size", have_info ? static_cast<std::int64_t>(info.st_size) : 0},
                                   {"mtime_ms", have_info ? unix_ms(info.st_mtim) : 0}});
        }
    }
    newest_first(entries);
    return Json(std::move(entries));
}

Json index_entries(const Json& index) {
    std::vector<Json> entries;
    for (const auto& [file_id, record] : index.items()) {
        // A record that is not an object still gives an entry, with its file_id and the fallback
        // values.
        const Json fields = record.is_object() ? record : Json::object();
        const auto pick = [&fields](const char* key, Json fallback) {
            const auto it = fields.find(key);
            return it != fields.end() ? *it : fallback;
        };
        const Json anchor = pick("anchor", nullptr);
        const auto anchor_member = [&anchor](const char* key) {
            if (!anchor.is_object()) return Json(nullptr);
            const auto it = anchor.find(key);
            return it != anchor.end() ? *it : Json(nullptr);
        };
        // Values are copied with whatever type the index gave them, and a key present with null
        // stays null. received_at is stored as mtime_ms so that newest_first can sort on it.
        entries.push_back(Json{{"file_id", file_id},
                               {"name", pick("name", "?")},
                               {"size", pick("size", 0)},
                               {"sha256", pick("sha256", "")},
                               {"from", pick("from", "?")},
                               {"mtime_ms", pick("received_at", 0)},
                               {"anchor_tx", anchor_member("tx")},
                               {"anchor_err", anchor_member("error")}});
    }
    newest_first(entries);
    return Json(std::move(entries));
}

}  // namespace vesk

/*
 * Reads JSON files and folders so that a failure comes back as an empty value instead of an error;
 * only the plain text read keeps the system's message. The name check looks at the text alone and
 * does not touch the disk.
 */
#include "commands/common/identity_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/regular_file.hpp"
#include "core/json_text.hpp"

namespace vesk {

namespace fs = std::filesystem;

bool is_single_component(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<std::string> read_text_file(const fs::path& file) { return read_regular_file(file); }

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
    // The error_code forms do not throw on a file system error; when listing breaks off midway,
    // the entries gathered so far are returned.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& entry = it->path();
        if (entry.extension() == ".json") out.push_back(entry);
    }
    return out;
}

std::string string_member(const Json& value, const char* key) {
    // A member lookup needs an object, so arrays, null and plain values are turned away first.
    if (!value.is_object()) return {};
    const auto it = value.find(key);
    return (it != value.end() && it->is_string()) ? it->get<std::string>() : std::string{};
}

}  // namespace vesk

// The received-file folders under the chat tool's data folder, and the rules
// that keep a received name from ever reaching a file outside them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace vesk {

/// data/downloads/ME, data/files/ME, data/downloads, data/files, in search order.
std::vector<std::filesystem::path> received_folders(const std::filesystem::path& home, const std::string& me);

/// True when `path` names an existing regular file (links followed); a path
/// holding a NUL byte names nothing.
bool is_regular_file_path(std::string_view path);

/// True when `path`, with every link resolved, lies inside data/downloads or
/// data/files (themselves resolved) of `home`.
bool inside_received_roots(const std::filesystem::path& home, const std::filesystem::path& path);

struct ReceivedFile {
    std::filesystem::path path;
    std::string name;  // the cleaned name
    UniqueFd fd;       // the very file that was checked, open for reading
};

/// Finds the received file called `name` for `me` (lower-cased) and opens it;
/// the check that it lies inside the received-file folders is made on the
/// open file, so a link swapped in after the check is never what gets read. Slashes and
/// backslashes are removed first. Errors: "bad file name", "no received file
/// \"…\" for @me".
Result<ReceivedFile> resolve_received(const std::filesystem::path& home, const std::string& me, std::string_view name);

/// Scan entries {name, path, size, mtime_ms} of the regular files in
/// data/downloads/ME and data/files/ME, newest first, "_index.json" left out.
Json scan_received(const std::filesystem::path& home, const std::string& me);

/// File entries from the chat tool's index object (file id → record), newest first.
Json index_entries(const Json& index);

}  // namespace vesk

// Opening files that other programs can replace: only regular files, opened
// without blocking (a FIFO planted under a data file's name would otherwise
// stall every later command), and checked through the descriptor that is
// then read, never through the name a second time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace vesk {

/// The file open for reading when it is a regular file (links followed), else
/// the system's text for why not (a folder: "Is a directory"; anything else
/// that is not a regular file: "Invalid argument").
Result<UniqueFd> open_regular(const std::filesystem::path& path);

/// Everything readable from `fd`, or the system's text for the read fault.
Result<std::string> read_all(int fd);

/// open_regular then read_all.
Result<std::string> read_regular_file(const std::filesystem::path& path);

/// Like read_regular_file, but nothing (no failure) when no entry is at
/// `path` (a dangling link, or a file where a folder of the path should be,
/// counts as none); every other fault is a failure.
Result<std::optional<std::string>> read_regular_file_if_present(const std::filesystem::path& path);

/// Where the open file `fd` actually lies: absolute, links resolved.
std::optional<std::filesystem::path> opened_path(int fd);

/// True when `path` is `root` or lies below it (both already canonical).
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace vesk

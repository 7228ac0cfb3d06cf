// Small file helpers shared by the identity, contact and file commands: they
// read the chat tool's JSON files and keep caller-supplied names from
// becoming paths outside the folder they are meant for.
#pragma once

#include "core/ascii_text.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vesk {



/// True when `name` can stand as one path component inside a folder: not
/// empty, not "." or "..", and free of "/" and NUL.
bool is_single_component(std::string_view name);

/// The whole contents of a regular file, or the system's message.
Result<std::string> read_text_file(const std::filesystem::path& file);

/// The file read and parsed as JSON; nothing when either fails.
std::optional<Json> read_json_file(const std::filesystem::path& file);

/// Entries of `dir` whose name ends in the extension "json" (a bare ".json"
/// has none), any kind of entry. Missing or unlistable
/// folders give nothing; unreadable entries are skipped. Directory order.
std::vector<std::filesystem::path> json_entries(const std::filesystem::path& dir);

/// `value[key]` when `value` is an object holding a string there, else "".
std::string string_member(const Json& value, const char* key);

}  // namespace vesk

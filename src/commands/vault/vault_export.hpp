// Where an encrypted identity export goes, and how its path joins the verdict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vesk {

/// ~/Downloads when it is a directory, else the home directory itself.
Result<std::filesystem::path> export_directory();

/// "vesk-identity-<handle>-<unix seconds>.enc.json"
std::string export_file_name(const std::string& handle, std::int64_t unix_seconds);

/// Adds `out_path` to an object verdict. Any other verdict (null, array,
/// string, number) is handed back as it is: there is nowhere to put the path.
Json with_out_path(Json verdict, const std::filesystem::path& out_path);

}  // namespace vesk

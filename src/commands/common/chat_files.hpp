// Reading the chat tool's files with the system's own error texts.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vesk {

/// The whole file as bytes, or the system's text for why it could not be read
/// (a folder, for instance, cannot be read).
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace vesk

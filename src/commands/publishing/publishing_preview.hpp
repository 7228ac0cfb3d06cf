// The preview file handed to send-locked: the tool takes a file, not a text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// Writes `text` to <home>/data/previews/preview_<millis>.txt and returns its
/// path. The file is created new, whole and on disk or not at all; the host
/// never deletes it.
Result<std::filesystem::path> write_preview(const std::filesystem::path& publishing_home, std::string_view text,
                                            std::int64_t unix_millis);

}  // namespace vesk

// A file's contents as the page may see them: a data URL for images and PDF
// documents, short text for text files, and always the digest and type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace vesk {

/// Media type from the text after the last dot of `name` (the whole name
/// when it has none), ASCII case ignored; "application/octet-stream" otherwise.
std::string media_type(std::string_view name);

/// The inline cap: 4 MiB when absent, else clamped to 1,024..6,000,000 bytes.
std::int64_t inline_cap(std::optional<std::int64_t> max_bytes);

/// The content record {name, size, sha256, mime, is_image, data_url, text} of
/// the file at `path`; never reads more than `cap` bytes.
CmdResult content_record(const std::string& path, std::int64_t cap);

/// The same for a file already open (and checked) as `fd`; `path` names it.
CmdResult content_record(UniqueFd fd, const std::string& path, std::int64_t cap);

}  // namespace vesk

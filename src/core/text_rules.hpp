// Rules for reading tool output and shaping error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// The last line of a tool's stdout parsed as JSON (any JSON value), or nothing.
std::optional<Json> last_line_json(std::string_view stdout_text);

/// Trimmed, line feeds as blanks, cut to at most 220 bytes at a character
/// boundary with "…" appended when cut.
std::string short_err(std::string_view text);

/// At most `max_bytes` of whole characters; "…" appended when anything was cut.
std::string cut_text(std::string_view text, std::size_t max_bytes);

/// `text` as a double-quoted literal with inner quotes, backslashes and
/// control characters escaped.
std::string quoted_literal(std::string_view text);

}  // namespace vesk

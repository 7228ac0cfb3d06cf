// JSON text helpers. nlohmann's default object keeps keys in ascending
// order, so `compact` is also the canonical form used for signed bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// Compact serialisation, keys ascending; invalid UTF-8 in strings becomes U+FFFD
/// instead of throwing.
std::string compact(const Json& value);

/// Pretty serialisation with the given indent, keys ascending.
std::string pretty(const Json& value, int indent = 2);

/// Parses text as JSON; nothing when it is not valid JSON or is nested deeper
/// than kJsonMaxDepth (core/json_depth.hpp).
std::optional<Json> parse_json(std::string_view text);

/// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vesk

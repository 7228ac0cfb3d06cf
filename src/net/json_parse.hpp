// JSON parsing that keeps the parser's own description of a fault, for the
// messages that show it ("Failed to read JSON: …", "spec is not valid JSON: …").
#pragma once

#include <string>
#include <string_view>

#include "core/json_depth.hpp"
#include "core/result.hpp"

namespace vesk {

/// Parses `text` under the nesting limit; on failure the error is the
/// parser's description of the fault.
Result<Json> parse_json_explained(std::string_view text);

/// Like parse_json_explained, but the description never quotes the input
/// (the parser's "last read" excerpt is dropped). For files holding secrets.
Result<Json> parse_json_quietly(std::string_view text);

}  // namespace vesk

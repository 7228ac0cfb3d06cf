// Reading what the publishing tools answer: arrays wrapped or bare, and the
// human-readable lines of buy-unlock and send-locked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// An array stays as it is; an object's `member` is taken unchanged; anything
/// else becomes an empty array.
Json reduce_to_array(const Json& answer, const char* member);

/// The `raw` and `stdout` members of a tool result joined (each empty when
/// absent or not text).
std::string joined_output(const Json& result);

/// The saved file named on the first "✔ UNLOCKED" line: the text between its
/// first arrow (→) and the next arrow or the end of the line, trimmed. Only
/// that first line is read; nothing when it has no arrow or the path is blank.
std::optional<std::string> unlocked_path(std::string_view output);

/// The last word of the first "✔ send-locked complete:" line; empty without one.
std::string sent_listing_id(std::string_view output);

}  // namespace vesk

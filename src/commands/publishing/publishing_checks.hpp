// Checks and normal forms of the publishing commands' page values.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// Trimmed, ASCII lower-cased (handles).
std::string publishing_handle(std::string_view raw);

/// Trimmed (titles, preview texts, post texts, listing ids).
std::string publishing_trim(std::string_view raw);

/// Trimmed, every leading '#' removed, lower-cased; must then be one or more
/// of [a-z0-9_-], else "bad channel id".
Result<std::string> channel_id(std::string_view raw);

}  // namespace vesk

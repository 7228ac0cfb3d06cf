// How page values become the exchange client's arguments.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// Trimmed and lower-cased (asset ids, pool ids).
std::string exchange_id(std::string_view raw);

/// Trimmed, every leading '@' removed, lower-cased; empty means no identity.
std::string exchange_identity(std::string_view raw);

}  // namespace vesk

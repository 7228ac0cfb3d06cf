// Strict Ed25519: small-order or non-canonical keys and non-canonical
// signatures are refused.
#pragma once

#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace vesk {

Result<std::monostate> ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace vesk

// Hexadecimal decoding with a reason on failure.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// Upper- or lower-case digits, an even count.
Result<std::string> wa_hex_decode(std::string_view text);

}  // namespace vesk

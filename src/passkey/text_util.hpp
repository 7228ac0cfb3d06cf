// Small text helpers of the passkey code.
#pragma once

#include <string>
#include <string_view>

#include "core/ascii_text.hpp"

namespace vesk {

/// `text` without surrounding white space.
inline std::string wa_trim(std::string_view text) { return std::string(trim_ascii_space(text)); }

}  // namespace vesk

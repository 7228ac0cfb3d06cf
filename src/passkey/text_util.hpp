// Small text helpers of the passkey code.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// `text` without surrounding white space.
inline std::string wa_trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace vesk

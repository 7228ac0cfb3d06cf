// ASCII text rules shared by the command families. Handles, ids and asset
// names are ASCII, so only A-Z change case and only ASCII blanks are trimmed.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// `text` with A-Z turned to a-z; every other byte unchanged.
std::string lower_ascii(std::string_view text);

/// `text` without leading and trailing blanks (space, \t, \n, \r, \f, \v).
std::string_view trim_ascii_space(std::string_view text);

}  // namespace vesk

// Small text rules for building service URLs.
#pragma once

#include "core/ascii_text.hpp"

#include <string>
#include <string_view>

namespace vesk {

/// Percent-encodes `value` as one URL path segment: every byte other than
/// ASCII letters, digits and "-._~" becomes %XX (upper-case hex), so a slash,
/// "?" or "#" inside a handle or id can never change the path.
std::string path_segment(std::string_view value);


/// `url` without any trailing slashes.
std::string without_trailing_slashes(std::string_view url);

}  // namespace vesk

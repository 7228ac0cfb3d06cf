// Base64url as WebAuthn values travel between page and host. Decoding is
// lenient about spelling (padding anywhere, either alphabet, surrounding
// blanks) and strict about content.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// URL alphabet, no padding.
std::string b64url_encode(std::string_view bytes);

Result<std::string> b64url_decode(std::string_view text);

}  // namespace vesk

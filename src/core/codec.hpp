// Byte codecs and digests shared by several command families.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// SHA-256 of `bytes`, as 32 raw bytes.
std::string sha256(std::string_view bytes);

/// Lower-case hexadecimal.
std::string hex_encode(std::string_view bytes);

/// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

/// Standard base64; padding optional, white space not allowed. Nothing on bad input.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vesk

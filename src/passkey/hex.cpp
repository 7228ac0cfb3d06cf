/*
 * Joins pairs of hex digits into bytes, or names the offset of the first bad character.
 */
#include "passkey/hex.hpp"

namespace vesk {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Result<std::string> wa_hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return fail("odd number of hex digits");
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t k = 0; k < text.size(); k += 2) {
        const int high = digit_value(text[k]);
        const int low = digit_value(text[k + 1]);
        if (high < 0 || low < 0) {
            const char bad = high < 0 ? text[k] : text[k + 1];
            // The character is quoted only when ASCII, since a lone byte from a multi-byte
            // sequence would make the message invalid UTF-8.
            return fail("invalid hex digit at " + std::to_string(high < 0 ? k : k + 1) +
                        (static_cast<unsigned char>(bad) < 0x80 ? std::string(" '") + bad + "'" : std::string()));
        }
        // "4f" gives 4 << 4 | 15 = 79, the byte 0x4f.
        out += static_cast<char>((high << 4) | low);
    }
    return out;
}

}  // namespace vesk

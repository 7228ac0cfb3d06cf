/*
 * Converts bytes to and from base64url. Encoding rewrites the output of the standard encoder;
 * decoding first maps the input to the standard alphabet without padding, then collects six bits
 * per character and emits a byte whenever eight are ready.
 */
#include "passkey/b64url.hpp"

#include <array>

#include "core/codec.hpp"
#include "core/json_text.hpp"
#include "passkey/text_util.hpp"

namespace vesk {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The whole UTF-8 character starting at `pos`, so the message stays valid text.
std::string character_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return utf8_lossy(text.substr(pos, length));
}

}  // namespace

std::string b64url_encode(std::string_view bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

Result<std::string> b64url_decode(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : wa_trim(text)) {
        if (c == '=') continue;
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        cleaned += c;
    }
    // One character left over carries six bits, too few for a byte; two or three left over give
    // one or two bytes.
    if (cleaned.size() % 4 == 1) return fail("invalid base64url length");
    std::array<int, 256> value{};
    value.fill(-1);
    for (int k = 0; k < 64; ++k) value[static_cast<unsigned char>(kStandard[k])] = k;
    std::string out;
    out.reserve(cleaned.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (std::size_t k = 0; k < cleaned.size(); ++k) {
        const char c = cleaned[k];
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0) return fail("invalid base64url char '" + character_at(cleaned, k) + "'");
        // At most twelve bits are pending, so sixteen suffice. For "QQ", both 16, acc is 1040;
        // shifting out four bits gives 65, "A", and the four spare bits are dropped.
        acc = ((acc << 6) | static_cast<unsigned>(v)) & 0xffffu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xffu);
        }
    }
    return out;
}

}  // namespace vesk

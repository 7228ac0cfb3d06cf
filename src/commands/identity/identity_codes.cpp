/*
 * Turns a handle and two public keys into two short printable forms of one SHA-256 digest. The
 * joined text is hashed, the first ten digest bytes become 16 base32 characters, and two
 * formatters cut their pieces from that string. Both results therefore start from the same
 * characters, and a change to the hashed text or the alphabet alters them together.
 */
#include "commands/identity/identity_codes.hpp"

#include <cstdint>

#include "core/codec.hpp"

namespace vesk {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The 16 base32 characters of the first 10 digest bytes of the preimage.
std::string digest_b32(std::string_view handle, std::string_view x25519_pub, std::string_view ed25519_pub) {
    // The prefix and the separators are hashed too, so altering either changes every fingerprint
    // and code already shown.
    std::string preimage = "veskchat-fp-v1|";
    preimage.append(handle).append("|").append(x25519_pub).append("|").append(ed25519_pub);
    return b32_10bytes(std::string_view(sha256(preimage)).substr(0, 10));
}

}  // namespace

std::string b32_10bytes(std::string_view bytes) {
    std::string out;
    out.reserve(16);
    for (std::size_t group = 0; group < 2; ++group) {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            const std::size_t at = group * 5 + i;
            const auto byte = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0U;
            bits = (bits << 8) | byte;
        }
        // Five bytes make 40 bits, read from the top as eight 5-bit indexes: FF 00 00 00 00 gives
        // 31, 28 and six zeros, so "74AAAAAA".
        for (int shift = 35; shift >= 0; shift -= 5) {
            out.push_back(kAlphabet[(bits >> shift) & 0x1FU]);
        }
    }
    return out;
}

namespace {

std::string fingerprint_of(const std::string& b32) {
    // substr throws when its start lies past the end, so `b32` needs at least eight characters.
    return b32.substr(0, 4) + "-" + b32.substr(4, 4) + "-" + b32.substr(8, 2);
}

std::string code_of(const std::string& b32) {
    std::string six = b32.substr(0, 6);
    for (char& c : six) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return "plim-" + six.substr(0, 4) + "-" + six.substr(4, 2);
}

}  // namespace

std::string fingerprint(std::string_view handle, std::string_view x25519_pub, std::string_view ed25519_pub) {
    return fingerprint_of(digest_b32(handle, x25519_pub, ed25519_pub));
}

std::string id_code(std::string_view handle, std::string_view x25519_pub, std::string_view ed25519_pub) {
    return code_of(digest_b32(handle, x25519_pub, ed25519_pub));
}

IdentityCodes identity_codes(std::string_view handle, std::string_view x25519_pub, std::string_view ed25519_pub) {
    const std::string b32 = digest_b32(handle, x25519_pub, ed25519_pub);
    return {fingerprint_of(b32), code_of(b32)};
}

}  // namespace vesk

/*
 * Writes and reads the small part of CBOR that the WebAuthn exchange needs. Registration wraps raw
 * authenticator data in an attestation object, built front to back from heads and payloads;
 * sign-in strips the byte string head from the data libfido2 returns.
 */
#include "webauthn/attestation.hpp"

#include <string_view>

namespace vesk::webauthn {

namespace {

// Picks the shortest head that fits. Length 300 with major type 2 takes two big-endian bytes: 0x59
// 0x01 0x2c.
void put_head(Bytes& out, unsigned major, std::uint64_t argument) {
    const auto initial = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
        out.push_back(static_cast<std::uint8_t>(initial | argument));
        return;
    }
    int width = 8;
    std::uint8_t code = 27;
    if (argument <= 0xff) {
        width = 1;
        code = 24;
    } else if (argument <= 0xffff) {
        width = 2;
        code = 25;
    } else if (argument <= 0xffffffffu) {
        width = 4;
        code = 26;
    }
    out.push_back(static_cast<std::uint8_t>(initial | code));
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>((argument >> (8 * k)) & 0xffu));
}

void put_text(Bytes& out, std::string_view text) {
    put_head(out, 3, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

Bytes attestation_object_none(const Bytes& auth_data) {
    Bytes out;
    // The count of 3 must match the key and value pairs appended below.
    put_head(out, 5, 3);
    put_text(out, "fmt");
    put_text(out, "none");
    put_text(out, "attStmt");
    put_head(out, 5, 0);
    put_text(out, "authData");
    put_head(out, 2, auth_data.size());
    out.insert(out.end(), auth_data.begin(), auth_data.end());
    return out;
}

std::optional<Bytes> unwrap_cbor_bytes(const unsigned char* cbor, std::size_t len) {
    if (cbor == nullptr || len == 0 || (cbor[0] >> 5) != 2) return std::nullopt;
    const unsigned info = cbor[0] & 0x1fu;
    std::size_t pos = 1;
    std::uint64_t size = info;
    if (info >= 24) {
        // Codes 28 to 31 carry no plain length, so indefinite-length strings are refused too.
        if (info > 27) return std::nullopt;
        const std::size_t width = std::size_t{1} << (info - 24);
        if (len < 1 + width) return std::nullopt;
        size = 0;
        for (std::size_t k = 0; k < width; ++k) size = (size << 8) | cbor[1 + k];
        pos += width;
    }
    // Both truncated input and trailing bytes fail here. For 0x58 0x25 and 37 more bytes, len is
    // 39 and pos is 2, so the sizes agree.
    if (size != len - pos) return std::nullopt;
    return Bytes(cbor + pos, cbor + len);
}

}  // namespace vesk::webauthn

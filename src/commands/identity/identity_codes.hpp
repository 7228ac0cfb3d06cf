// Short forms of a public identity: the fingerprint (PBE2-J6VA-AF) and the
// plim code (plim-pbe2-j6). Contacts and local identities use the same
// routines, so the code shown for a contact and the code it sees for itself
// always agree.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// RFC 4648 base32 of exactly 10 bytes: 16 upper-case characters, no padding.
/// Input of another length is padded with zero bytes or cut to 10.
std::string b32_10bytes(std::string_view bytes);

/// Ten base32 characters grouped 4-4-2, from SHA-256 of
/// "veskchat-fp-v1|handle|x25519_pub|ed25519_pub". Keys are opaque text.
std::string fingerprint(std::string_view handle, std::string_view x25519_pub, std::string_view ed25519_pub);

/// "plim-" and the fingerprint's first six characters in lower case, grouped 4-2.
std::string id_code(std::string_view handle, std::string_view x25519_pub, std::string_view ed25519_pub);

struct IdentityCodes {
    std::string fingerprint;
    std::string code;
};

/// Both forms from one digest (what a contact list needs for every entry).
IdentityCodes identity_codes(std::string_view handle, std::string_view x25519_pub, std::string_view ed25519_pub);

}  // namespace vesk

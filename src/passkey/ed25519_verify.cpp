#include "passkey/ed25519_verify.hpp"

#include <string>

#include <sodium.h>

namespace vesk {

namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Result<std::monostate> ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
    if (sodium_init() < 0) return fail("ed25519 key: crypto library failed to initialise");
    if (public_key.size() != crypto_sign_PUBLICKEYBYTES) {
        return fail("ed25519 key: expected 32 bytes, got " + std::to_string(public_key.size()));
    }
    // Refuses non-canonical encodings, points off the curve, small-order points
    // and points outside the prime-order subgroup.
    if (crypto_core_ed25519_is_valid_point(bytes_of(public_key)) != 1) {
        return fail("ed25519 key: not a canonical point of prime order");
    }
    if (signature.size() != crypto_sign_BYTES) {
        return fail("ed25519 sig: expected 64 bytes, got " + std::to_string(signature.size()));
    }
    // libsodium's verifier rejects a non-canonical S and a small-order R.
    if (crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(), bytes_of(public_key)) != 0) {
        return fail("Ed25519 signature INVALID");
    }
    return std::monostate{};
}

}  // namespace vesk

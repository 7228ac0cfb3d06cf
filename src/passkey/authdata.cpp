/*
 * Reads WebAuthn authenticator data at fixed offsets, then lets the CBOR reader find the end of
 * the public key, which has no length field in front of it. Without the attested flag, parsing
 * stops after the fixed part and both optional fields stay unset.
 */
#include "passkey/authdata.hpp"

#include "passkey/cbor.hpp"

namespace vesk {

namespace {

constexpr std::size_t kFixedPart = 37;       // rpIdHash 32, flags 1, counter 4
constexpr std::size_t kAttestedHeader = 55;  // + AAGUID 16, id length 2

unsigned byte_at(std::string_view bytes, std::size_t pos) { return static_cast<unsigned char>(bytes[pos]); }

}  // namespace

Result<AuthData> authdata_parse_full(std::string_view bytes) {
    if (bytes.size() < kFixedPart) return fail("authData too short (" + std::to_string(bytes.size()) + ")");
    AuthData out;
    out.rp_id_hash = std::string(bytes.substr(0, 32));
    out.flags = byte_at(bytes, 32);
    out.counter = (std::uint32_t{byte_at(bytes, 33)} << 24) | (std::uint32_t{byte_at(bytes, 34)} << 16) |
                  (std::uint32_t{byte_at(bytes, 35)} << 8) | std::uint32_t{byte_at(bytes, 36)};
    if ((out.flags & kFlagAttested) == 0) return out;

    if (bytes.size() < kAttestedHeader) return fail("authData: attested data truncated");
    // Big-endian: bytes 00 20 (hex) mean a 32-byte id, so the key starts at 55 + 32 = 87.
    const std::size_t id_length = (byte_at(bytes, 53) << 8) | byte_at(bytes, 54);
    // The size check above keeps this subtraction from wrapping below zero.
    if (bytes.size() - kAttestedHeader < id_length) return fail("authData: credential id truncated");
    out.credential_id = std::string(bytes.substr(kAttestedHeader, id_length));
    const std::size_t key_start = kAttestedHeader + id_length;
    auto key = cbor_read(bytes, key_start, 0);
    if (!key) return fail(key.error());
    // Extensions may follow the key; they are not ours to judge.
    out.cose_key = std::string(bytes.substr(key_start, key->next - key_start));
    return out;
}

}  // namespace vesk

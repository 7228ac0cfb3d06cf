// COSE_Key (RFC 9053) to one of the two public-key kinds a passkey may hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

inline constexpr std::int64_t kCoseEs256 = -7;
inline constexpr std::int64_t kCoseEdDsa = -8;

struct WaPubKey {
    enum class Kind { Es256, Ed25519 };
    Kind kind = Kind::Es256;
    /// Es256: 65 bytes, 0x04 ‖ x ‖ y. Ed25519: the 32-byte key.
    std::string bytes;
};

struct CoseKey {
    std::int64_t alg = 0;
    WaPubKey key;
};

/// Decodes exactly one COSE_Key map filling all of `bytes`. The point is not
/// checked against the curve here; signature verification does that.
Result<CoseKey> cose_to_pubkey(std::string_view bytes);

}  // namespace vesk

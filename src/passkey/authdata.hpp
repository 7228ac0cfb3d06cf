// WebAuthn authenticator data: rpIdHash, flags, counter and, at enrolment,
// the attested credential id and its COSE_Key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

inline constexpr unsigned kFlagUserPresent = 0x01;
inline constexpr unsigned kFlagUserVerified = 0x04;
inline constexpr unsigned kFlagAttested = 0x40;

struct AuthData {
    std::string rp_id_hash;  // 32 bytes
    unsigned flags = 0;
    std::uint32_t counter = 0;
    std::optional<std::string> credential_id;  // only with the AT flag
    std::optional<std::string> cose_key;       // the exact bytes of the COSE_Key item
};

Result<AuthData> authdata_parse_full(std::string_view bytes);

}  // namespace vesk

// Request signing for the ledger daemon: HMAC-SHA256 over the exact body bytes.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// HMAC-SHA256 of `body` under the secret's bytes (used as they are, not
/// decoded), as 64 lower-case hex digits.
std::string hmac_sig(std::string_view api_secret, std::string_view body);

}  // namespace vesk

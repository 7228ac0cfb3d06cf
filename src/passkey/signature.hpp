// Assertion signature checks: ECDSA P-256/SHA-256 over DER signatures
// (OpenSSL) and strict Ed25519 (libsodium).
#pragma once

#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "passkey/cose_key.hpp"

namespace vesk {

using Verified = std::monostate;

/// Verifies `signature` over `message` with `key`.
Result<Verified> wa_verify_message(const WaPubKey& key, std::string_view message, std::string_view signature);

/// The WebAuthn form: the signed message is authData ‖ SHA-256(clientDataJSON).
Result<Verified> wa_verify_signature(const WaPubKey& key, std::string_view auth_data,
                                     std::string_view client_data_json, std::string_view signature);

}  // namespace vesk

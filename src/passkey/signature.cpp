/*
 * Rebuilds the message an assertion signs and hands it to the verifier for the key's kind.
 */
#include "passkey/signature.hpp"

#include <string>

#include "core/codec.hpp"
#include "passkey/ed25519_verify.hpp"
#include "passkey/es256_verify.hpp"

namespace vesk {

Result<Verified> wa_verify_message(const WaPubKey& key, std::string_view message, std::string_view signature) {
    if (key.kind == WaPubKey::Kind::Es256) return es256_verify(key.bytes, message, signature);
    // Every kind other than Es256 lands here, so a new kind needs its own branch above.
    return ed25519_verify(key.bytes, message, signature);
}

Result<Verified> wa_verify_signature(const WaPubKey& key, std::string_view auth_data,
                                     std::string_view client_data_json, std::string_view signature) {
    std::string message(auth_data);
    message += sha256(client_data_json);
    return wa_verify_message(key, message, signature);
}

}  // namespace vesk

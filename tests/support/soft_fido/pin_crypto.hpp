// The authenticator's half of PIN protocol one: a P-256 key-agreement key,
// the ECDH secret SHA-256(Z.x), AES-256-CBC with a zero IV and the
// truncated HMAC that proves a PIN token.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <openssl/evp.h>

namespace vesk::soft_fido {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

class KeyAgreement {
public:
    KeyAgreement();
    /// The public key as a COSE_Key (alg ECDH-ES+HKDF-256).
    [[nodiscard]] std::string cose_key() const;
    /// SHA-256 of the x coordinate shared with the platform's key; nothing when that key is malformed.
    [[nodiscard]] std::optional<std::string> shared_secret(const std::string& peer_x, const std::string& peer_y) const;

private:
    Pkey key_;
};

std::optional<std::string> aes256_cbc(const std::string& key, const std::string& data, bool encrypt);
std::string hmac_sha256(const std::string& key, const std::string& data);

}  // namespace vesk::soft_fido

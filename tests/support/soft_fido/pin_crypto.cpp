/*
 * Supplies the cryptography of the soft key's PIN exchange on top of OpenSSL. A KeyAgreement
 * generates one P-256 key pair, exports the public half as a COSE map and turns a peer's
 * coordinates into a hashed ECDH secret. That 32-byte result has the size aes256_cbc demands of
 * its key, and hmac_sha256 can be keyed with it too. Wrongly sized peer coordinates or cipher
 * input come back as nullopt, while a failed key generation or export throws.
 */
#include "soft_fido/pin_crypto.hpp"

#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>

#include "core/codec.hpp"
#include "passkey_cbor_builder.hpp"

namespace vesk::soft_fido {

using test::cbor_bytes;
using test::cbor_int;
using test::cbor_map;

KeyAgreement::KeyAgreement() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
    if (!key_) throw std::runtime_error("key agreement keygen failed");
}

std::string KeyAgreement::cose_key() const {
    unsigned char point[65];
    std::size_t length = 0;
    // An uncompressed P-256 point is 65 bytes: a 0x04 marker, x in bytes 1 to 32 and y in bytes 33
    // to 64, hence the substr offsets below.
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 || length != 65)
        throw std::runtime_error("key agreement export failed");
    const std::string p(reinterpret_cast<const char*>(point), 65);
    return cbor_map({{cbor_int(1), cbor_int(2)},
                     {cbor_int(3), cbor_int(-25)},
                     {cbor_int(-1), cbor_int(1)},
                     {cbor_int(-2), cbor_bytes(p.substr(1, 32))},
                     {cbor_int(-3), cbor_bytes(p.substr(33, 32))}});
}

std::optional<std::string> KeyAgreement::shared_secret(const std::string& peer_x, const std::string& peer_y) const {
    if (peer_x.size() != 32 || peer_y.size() != 32) return std::nullopt;
    // Rebuilds the uncompressed point from bare coordinates: 1 + 32 + 32 = 65 bytes, which the
    // size check above guarantees.
    std::string point = "\x04" + peer_x + peer_y;
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* peer_raw = nullptr;
    const bool made = from != nullptr && EVP_PKEY_fromdata_init(from) == 1 &&
                      EVP_PKEY_fromdata(from, &peer_raw, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    // Takes ownership before the early return, so the peer key is freed on each path out.
    Pkey peer(peer_raw);
    if (!made) return std::nullopt;

    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(key_.get(), nullptr);
    std::string z(32, '\0');
    std::size_t z_len = z.size();
    const bool ok = derive != nullptr && EVP_PKEY_derive_init(derive) == 1 &&
                    EVP_PKEY_derive_set_peer(derive, peer.get()) == 1 &&
                    EVP_PKEY_derive(derive, reinterpret_cast<unsigned char*>(z.data()), &z_len) == 1 && z_len == 32;
    EVP_PKEY_CTX_free(derive);
    if (!ok) return std::nullopt;
    return sha256(z);
}

std::optional<std::string> aes256_cbc(const std::string& key, const std::string& data, bool encrypt) {
    // Padding is switched off below, so the input must be whole 16-byte blocks: 32 bytes pass, 20
    // do not.
    if (key.size() != 32 || data.size() % 16 != 0) return std::nullopt;
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(data.size() + 16, '\0');
    int n = 0, tail = 0;
    const bool ok = ctx != nullptr &&
                    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv,
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                                     reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    // Without padding the output is as long as the input, so this drops the spare block allocated
    // above.
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// Returns all 32 bytes of the MAC; any shortening is left to the caller.
std::string hmac_sha256(const std::string& key, const std::string& data) {
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         mac, &len);
    return std::string(reinterpret_cast<const char*>(mac), len);
}

}  // namespace vesk::soft_fido

// A software authenticator for tests: real keys (OpenSSL P-256, libsodium
// Ed25519), real signatures, and the byte layouts a browser would hand over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "core/codec.hpp"
#include "core/json_text.hpp"
#include "passkey/b64url.hpp"
#include "passkey_cbor_builder.hpp"

namespace vesk::test {

// The code here plays the authenticator and the browser: it makes a key pair, lays out the bytes
// and signs them. For an enrolment, auth_data() carries the credential and attestation_object()
// wraps it; for an assertion, its output goes with client_data_text() into sign_assertion(). The
// bytes signed must be the very bytes later sent, so callers build both texts once and reuse them.
// Keys are fixed at construction, and failures reported by the crypto libraries are thrown as
// std::runtime_error.
enum class SoftAlg { Es256, Ed25519 };

class SoftAuthenticator {
public:
    // Only the chosen algorithm's key is filled: key_ stays null for Ed25519 and the two arrays
    // stay zero for ES256. Methods must therefore branch on alg_ before they touch a key.
    explicit SoftAuthenticator(SoftAlg alg, std::string credential_id = random_id()) : alg_(alg), id_(std::move(credential_id)) {
        if (alg_ == SoftAlg::Es256) {
            key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
            if (!key_) throw std::runtime_error("P-256 keygen failed");
        } else {
            // A positive result means the library was already initialised, so only a negative one
            // is a failure.
            if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
            crypto_sign_keypair(ed_public_, ed_secret_);
        }
    }

    static std::string random_id() {
        std::string id(16, '\0');
        randombytes_buf(id.data(), id.size());
        return id;
    }

    [[nodiscard]] const std::string& raw_id() const { return id_; }
    [[nodiscard]] std::string id_b64() const { return b64url_encode(id_); }
    [[nodiscard]] std::int64_t alg() const { return alg_ == SoftAlg::Es256 ? -7 : -8; }

    /// The credential's COSE_Key.
    [[nodiscard]] std::string cose_key() const {
        if (alg_ == SoftAlg::Ed25519) return cose_okp(std::string(reinterpret_cast<const char*>(ed_public_), 32));
        unsigned char point[65];
        std::size_t length = 0;
        // The expected form is 0x04, X and Y: 1 + 32 + 32 = 65 bytes. A compressed export of 33
        // bytes is refused, since the offsets below would be wrong.
        if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 || length != 65) {
            throw std::runtime_error("P-256 public key export failed");
        }
        const std::string p(reinterpret_cast<const char*>(point), 65);
        return cose_ec2(p.substr(1, 32), p.substr(33, 32));
    }

    /// rpIdHash ‖ flags ‖ counter, plus the attested credential when `attested`.
    [[nodiscard]] std::string auth_data(const std::string& rp_id, unsigned flags, std::uint32_t counter,
                                        const std::optional<std::string>& cose = std::nullopt) const {
        std::string out = sha256(rp_id);
        out += static_cast<char>(flags);
        // Highest byte first: a counter of 258 is written as 00 00 01 02.
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((counter >> shift) & 0xffu);
        // The flag bit itself decides whether the credential is added, so flags and layout agree.
        // With 0x05 the result ends at 37 bytes.
        if (flags & 0x40u) {
            out += std::string(16, '\x00');  // AAGUID
            // The id length is two bytes, big-endian; the default 16-byte id gives 00 10.
            out += static_cast<char>((id_.size() >> 8) & 0xffu);
            out += static_cast<char>(id_.size() & 0xffu);
            out += id_;
            out += cose.value_or(cose_key());
        }
        return out;
    }

    /// The WebAuthn signature over authData ‖ SHA-256(clientDataJSON).
    [[nodiscard]] std::string sign_assertion(const std::string& auth_data, const std::string& client_data_json) const {
        // Only the client data is hashed here. The joined message goes in whole, because sign()
        // leaves any further hashing to the algorithm.
        return sign(auth_data + sha256(client_data_json));
    }

    // Ed25519 gives 64 raw bytes, ES256 a DER sequence of varying length.
    [[nodiscard]] std::string sign(const std::string& message) const {
        if (alg_ == SoftAlg::Ed25519) {
            unsigned char sig[crypto_sign_BYTES];
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), ed_secret_);
            return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
        }
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t length = 0;
        // The first EVP_DigestSign call has no buffer and only reports the largest possible size;
        // the second one signs.
        if (EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
            EVP_DigestSign(md.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
            throw std::runtime_error("sign failed");
        }
        std::string sig(length, '\0');
        if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &length,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
            throw std::runtime_error("sign failed");
        }
        // DER integers vary in length, so the signature can be shorter than the size reported.
        // Left-over zero bytes would make the DER malformed.
        sig.resize(length);
        return sig;
    }

private:
    struct PkeyFree {
        void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    };
    SoftAlg alg_;
    std::string id_;
    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
    unsigned char ed_public_[crypto_sign_PUBLICKEYBYTES] = {};
    unsigned char ed_secret_[crypto_sign_SECRETKEYBYTES] = {};
};

/// clientDataJSON text as a browser writes it.
inline std::string client_data_text(const std::string& type, const std::string& challenge, const std::string& origin,
                                    const std::optional<Json>& cross_origin = std::nullopt) {
    Json j = {{"type", type}, {"challenge", challenge}, {"origin", origin}};
    // The member is left out unless given, and being Json it can also hold a value of the wrong
    // type.
    if (cross_origin) j["crossOrigin"] = *cross_origin;
    return compact(j);
}

/// An attestation object {fmt, attStmt: {}, authData}.
inline std::string attestation_object(const std::string& fmt, const std::string& auth_data) {
    // attStmt stays empty whatever fmt says, so another fmt changes the label but adds no
    // statement.
    return cbor_map({{cbor_text("fmt"), cbor_text(fmt)}, {cbor_text("attStmt"), cbor_map({})}, {cbor_text("authData"), cbor_bytes(auth_data)}});
}

}  // namespace vesk::test

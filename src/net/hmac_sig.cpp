/*
 * Signs a body in one HMAC call and returns the tag as hex, wiping the raw bytes from the stack
 * before leaving.
 */
#include "net/hmac_sig.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/codec.hpp"

namespace vesk {

std::string hmac_sig(std::string_view api_secret, std::string_view body) {
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int tag_length = 0;
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const unsigned char empty_key = 0;
    // An empty string_view may hold a null data pointer; the length passed stays 0.
    const void* key = api_secret.empty() ? static_cast<const void*>(&empty_key) : api_secret.data();
    HMAC(EVP_sha256(), key, static_cast<int>(api_secret.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), tag, &tag_length);
    // tag_length is 32 for SHA-256, less than the buffer's size.
    std::string hex = hex_encode(std::string_view(reinterpret_cast<const char*>(tag), tag_length));
    OPENSSL_cleanse(tag, sizeof tag);
    return hex;
}

}  // namespace vesk

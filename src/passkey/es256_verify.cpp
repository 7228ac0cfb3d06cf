/*
 * Verifies an ES256 signature with OpenSSL after separate checks of the point and the signature.
 * es256_verify decodes the point to prove it lies on the curve, checks the encoding and ranges of
 * the signature, then imports the same point bytes as a key and runs the digest verification.
 * OpenSSL objects sit in unique_ptr wrappers, so early returns free them. The library's per-thread
 * error queue is emptied on entry, so reported reasons belong to this call.
 */
#include "passkey/es256_verify.hpp"

#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

namespace vesk {

namespace {

// The free function is a template argument, so the deleter holds no state and the pointers need
// only the raw handle.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const noexcept { Free(p); }
};
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

constexpr std::size_t kPointSize = 65;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The library's reason for the oldest queued error, and an empty queue after.
std::string library_reason(const char* fallback) {
    // Code 0 means an empty queue, and a code without registered text gives null; both end in the
    // fallback.
    const unsigned long code = ERR_peek_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    std::string text = reason != nullptr ? reason : fallback;
    ERR_clear_error();
    return text;
}

Result<PointPtr> decode_point(const EC_GROUP* group, std::string_view point) {
    // Length and leading 0x04 admit the uncompressed form only, whereas oct2point would also take
    // compressed points. The size test comes first so that point[0] is not read from an empty
    // view.
    if (point.size() != kPointSize || point[0] != '\x04') return fail("p256: bad point");
    PointPtr decoded(EC_POINT_new(group));
    if (!decoded) return fail("p256: " + library_reason("out of memory"));
    // oct2point refuses coordinates that do not satisfy the curve equation.
    if (EC_POINT_oct2point(group, decoded.get(), bytes_of(point), point.size(), nullptr) != 1) {
        return fail("p256: " + library_reason("point is not on curve"));
    }
    if (EC_POINT_is_on_curve(group, decoded.get(), nullptr) != 1 || EC_POINT_is_at_infinity(group, decoded.get()) == 1) {
        return fail("p256: " + library_reason("point is not on curve"));
    }
    return decoded;
}

// Strict DER: exactly one ECDSA-Sig-Value, re-encoding to the same bytes
// (no BER lengths, no padded integers), with r and s in 1..n−1.
Result<std::monostate> check_der_signature(const EC_GROUP* group, std::string_view der) {
    // d2i advances cursor past what it consumed, which the trailing-bytes test relies on.
    const unsigned char* cursor = bytes_of(der);
    SigPtr sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!sig) {
        ERR_clear_error();
        return fail("es256 sig: not a DER ECDSA-Sig-Value");
    }
    if (cursor != bytes_of(der) + der.size()) return fail("es256 sig: trailing bytes after the DER value");
    unsigned char* reencoded = nullptr;
    const int length = i2d_ECDSA_SIG(sig.get(), &reencoded);
    // The order of tests matters: a failed encoding stops at the first, and equal sizes are
    // established before the view reads der.size() bytes from the new buffer.
    const bool canonical = length > 0 && static_cast<std::size_t>(length) == der.size() &&
                           std::string_view(reinterpret_cast<const char*>(reencoded), der.size()) == der;
    // Freed only after the comparison has read it; a null pointer is accepted.
    OPENSSL_free(reencoded);
    if (!canonical) return fail("es256 sig: not canonical DER");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s belong to sig, and order belongs to group, so none of them is freed here or may
    // outlive its owner.
    ECDSA_SIG_get0(sig.get(), &r, &s);
    const BIGNUM* order = EC_GROUP_get0_order(group);
    const auto in_range = [order](const BIGNUM* v) {
        return BN_is_negative(v) == 0 && BN_is_zero(v) == 0 && BN_cmp(v, order) < 0;
    };
    if (!in_range(r)) return fail("es256 sig: r out of range");
    if (!in_range(s)) return fail("es256 sig: s out of range");
    return std::monostate{};
}

Result<PkeyPtr> public_key_of(std::string_view point) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // OSSL_PARAM takes non-const pointers, hence the local array and the copy of the point. Both
    // must live until EVP_PKEY_fromdata returns. The size 0 makes the library measure the name
    // itself.
    char group_name[] = "prime256v1";
    std::string encoded(point);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* raw = nullptr;
    // The null test on ctx comes first, so the later calls run only with a real context. On
    // success raw is owned by the returned PkeyPtr.
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return fail("p256: " + library_reason("key import failed"));
    }
    return PkeyPtr(raw);
}

}  // namespace

Result<std::monostate> es256_verify(std::string_view point, std::string_view message, std::string_view der_signature) {
    // library_reason reports the oldest queued error, so one left by earlier library use on this
    // thread would be given as the reason.
    ERR_clear_error();
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!group) return fail("p256: " + library_reason("curve unavailable"));
    auto decoded = decode_point(group.get(), point);
    if (!decoded) return fail(decoded.error());
    auto shape = check_der_signature(group.get(), der_signature);
    if (!shape) return fail(shape.error());
    auto pkey = public_key_of(point);
    if (!pkey) return fail(pkey.error());
    MdCtxPtr md(EVP_MD_CTX_new());
    // The chain stops at the first failing step. EVP_DigestVerify returns 1 for a match, 0 for a
    // mismatch and may return a negative value on other errors, so only 1 counts.
    const bool valid = md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey->get()) == 1 &&
                       EVP_DigestVerify(md.get(), bytes_of(der_signature), der_signature.size(), bytes_of(message),
                                        message.size()) == 1;
    ERR_clear_error();
    if (!valid) return fail("ES256 signature INVALID");
    return std::monostate{};
}

}  // namespace vesk

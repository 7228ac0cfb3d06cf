/*
 * Turns the bytes of a COSE_Key into an algorithm id and a raw public key. The entry point decodes
 * one CBOR map, reads its key type and algorithm, and hands the map's pairs to the EC2 or the OKP
 * reader, which checks the curve and the sizes. The first check that fails ends the work with its
 * error text.
 */
#include "passkey/cose_key.hpp"

#include "passkey/cbor.hpp"

namespace vesk {

namespace {

constexpr std::int64_t kLabelKty = 1;
constexpr std::int64_t kLabelAlg = 3;
constexpr std::int64_t kLabelCrv = -1;
constexpr std::int64_t kLabelX = -2;
constexpr std::int64_t kLabelY = -3;
constexpr std::int64_t kKtyOkp = 1;
constexpr std::int64_t kKtyEc2 = 2;
constexpr std::int64_t kCrvP256 = 1;
constexpr std::int64_t kCrvEd25519 = 6;
constexpr std::int64_t kCoseRs256 = -257;

// An absent label fails with the caller's text, a value of the wrong type with cbor_as_int's own;
// when a label occurs twice, the first pair counts.
Result<std::int64_t> int_under(const std::vector<CborPair>& pairs, std::int64_t label, const char* missing) {
    const Cbor* value = cbor_map_int(pairs, label);
    if (value == nullptr) return fail(missing);
    return cbor_as_int(*value);
}

Result<std::string> bytes_under(const std::vector<CborPair>& pairs, std::int64_t label, const char* missing) {
    const Cbor* value = cbor_map_int(pairs, label);
    if (value == nullptr) return fail(missing);
    return cbor_as_bytes(*value);
}

Result<CoseKey> ec2_key(const std::vector<CborPair>& pairs) {
    auto crv = int_under(pairs, kLabelCrv, "cose: no crv");
    if (!crv) return fail(crv.error());
    if (*crv != kCrvP256) return fail("cose: unsupported crv " + std::to_string(*crv));
    auto x = bytes_under(pairs, kLabelX, "cose: no x");
    if (!x) return fail(x.error());
    auto y = bytes_under(pairs, kLabelY, "cose: no y");
    if (!y) return fail(y.error());
    // Checked one by one, because 31 and 33 bytes would also add up to 64 and shift the border
    // between x and y in the joined point.
    if (x->size() != 32 || y->size() != 32) return fail("cose: bad P-256 coordinate length");
    // Appended step by step: GCC 12 reads `std::string(1, c) + a + b` as writing
    // past the first temporary in some unity batches (-Warray-bounds).
    std::string point(1, '\x04');
    // The result is the uncompressed point form: the 0x04 marker, then x, then y, 1 + 32 + 32 = 65
    // bytes.
    point += *x;
    point += *y;
    return CoseKey{kCoseEs256, WaPubKey{WaPubKey::Kind::Es256, std::move(point)}};
}

Result<CoseKey> okp_key(const std::vector<CborPair>& pairs) {
    auto crv = int_under(pairs, kLabelCrv, "cose: no crv");
    if (!crv) return fail(crv.error());
    if (*crv != kCrvEd25519) return fail("cose: unsupported OKP crv " + std::to_string(*crv));
    auto x = bytes_under(pairs, kLabelX, "cose: no x");
    if (!x) return fail(x.error());
    if (x->size() != 32) return fail("cose: bad Ed25519 key length");
    return CoseKey{kCoseEdDsa, WaPubKey{WaPubKey::Kind::Ed25519, *x}};
}

}  // namespace

Result<CoseKey> cose_to_pubkey(std::string_view bytes) {
    auto read = cbor_read(bytes, 0, 0);
    if (!read) return fail(read.error());
    // The map must fill the input exactly; bytes after it are refused, not ignored.
    if (read->next != bytes.size()) return fail("cose key: trailing bytes");
    if (read->item.kind != Cbor::Kind::Map) return fail("cose key: expected map");
    const auto& pairs = read->item.pairs;
    auto kty = int_under(pairs, kLabelKty, "cose: no kty");
    if (!kty) return fail(kty.error());
    auto alg = int_under(pairs, kLabelAlg, "cose: no alg");
    if (!alg) return fail(alg.error());
    // Key type and algorithm must agree: an EC2 key that names EdDSA matches neither branch and
    // ends in the last error.
    if (*kty == kKtyEc2 && *alg == kCoseEs256) return ec2_key(pairs);
    if (*kty == kKtyOkp && *alg == kCoseEdDsa) return okp_key(pairs);
    // Looks at the algorithm alone, so RS256 gets this advice whatever key type stands beside it.
    if (*alg == kCoseRs256) {
        return fail("RS256 (-257) passkeys are not supported here — re-enroll with an ES256/EdDSA key (see README § v7)");
    }
    return fail("cose: unsupported kty " + std::to_string(*kty) + " / alg " + std::to_string(*alg));
}

}  // namespace vesk

// COSE_Key to public key: the two supported shapes and every refusal.
#include <gtest/gtest.h>

#include <string>

#include "passkey/cose_key.hpp"
#include "passkey_cbor_builder.hpp"

namespace vesk {
namespace {

using test::cbor_array;
using test::cbor_bytes;
using test::cbor_int;
using test::cbor_map;
using test::cbor_text;
using test::cose_ec2;
using test::cose_okp;
using test::hex_bytes;

// Feeds hand-built COSE keys to cose_to_pubkey and checks either the resulting algorithm, kind and
// key bytes, or the exact error text. Three tests cover accepted keys, and a table of labelled
// cases covers the refusals through one parameterised test. The keys come from the CBOR builder,
// whose optional curve argument and free choice of pairs make the broken shapes possible. The
// coordinates are filler bytes, so acceptance here depends on the key's structure and lengths and
// not on a real curve point.
const std::string kX(32, 'x');
// A different letter from kX, so swapped coordinates would be noticed.
const std::string kY(32, 'y');

TEST(CoseToPubkey, Es256KeyBecomesUncompressedPoint) {
    const auto key = cose_to_pubkey(cose_ec2(kX, kY));
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->alg, -7);
    EXPECT_EQ(key->key.kind, WaPubKey::Kind::Es256);
    // The prefix 0x04 marks an uncompressed point, giving 1 + 32 + 32 = 65 bytes.
    EXPECT_EQ(key->key.bytes, "\x04" + kX + kY);
}

TEST(CoseToPubkey, Ed25519KeyIsTheRawKey) {
    const auto key = cose_to_pubkey(cose_okp(kX));
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->alg, -8);
    EXPECT_EQ(key->key.kind, WaPubKey::Kind::Ed25519);
    EXPECT_EQ(key->key.bytes, kX);
}

// Label 1 appears twice, first as 2 and last as 1. Had the last one won, key type 1 with algorithm
// -7 would be refused as unsupported, so success shows that the first is used.
TEST(CoseToPubkey, LabelOrderDoesNotMatterAndFirstDuplicateWins) {
    const std::string shuffled = cbor_map({{cbor_int(-3), cbor_bytes(kY)},
                                           {cbor_int(-2), cbor_bytes(kX)},
                                           {cbor_int(-1), cbor_int(1)},
                                           {cbor_int(3), cbor_int(-7)},
                                           {cbor_int(1), cbor_int(2)},
                                           {cbor_int(1), cbor_int(1)}});
    const auto key = cose_to_pubkey(shuffled);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->alg, -7);
}

// One refused input; the label doubles as the source of the generated test name.
struct CoseCase {
    const char* label;
    std::string bytes;
    std::string error;
};

class CoseRejects : public ::testing::TestWithParam<CoseCase> {};

TEST_P(CoseRejects, WithItsMessage) {
    const auto key = cose_to_pubkey(GetParam().bytes);
    // Stops before error() is read from a result that succeeded.
    ASSERT_FALSE(key.ok()) << GetParam().label;
    EXPECT_EQ(key.error(), GetParam().error) << GetParam().label;
}

std::string map_of(std::initializer_list<std::pair<std::string, std::string>> pairs) { return cbor_map(pairs); }

// Cutting at 20 bytes leaves 10 bytes of map head, labels and length, then 10 of the 32 bytes of
// x, hence truncated bytes and not plain truncated. The 2^63 key type is raw hex because cbor_int
// takes a signed 64-bit value and cannot express it. Some rows also show precedence: the ES384 row
// has no curve yet reports the key type and algorithm pair, so that pair is judged before the
// curve, and -257 gets its own message even under key type 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CoseRejects,
    ::testing::Values(
        CoseCase{"empty", "", "cbor: truncated"},
        CoseCase{"cut short", cose_ec2(kX, kY).substr(0, 20), "cbor: truncated bytes"},
        CoseCase{"one extra byte", cose_ec2(kX, kY) + '\x00', "cose key: trailing bytes"},
        CoseCase{"array", cbor_array({cbor_int(1)}), "cose key: expected map"},
        CoseCase{"no kty", map_of({{cbor_int(3), cbor_int(-7)}}), "cose: no kty"},
        CoseCase{"no alg", map_of({{cbor_int(1), cbor_int(2)}}), "cose: no alg"},
        CoseCase{"kty as text", map_of({{cbor_int(1), cbor_text("EC2")}, {cbor_int(3), cbor_int(-7)}}), "cbor: expected int"},
        CoseCase{"kty 2^63", map_of({{cbor_int(1), hex_bytes("1b8000000000000000")}, {cbor_int(3), cbor_int(-7)}}),
                 "cbor: int overflow"},
        CoseCase{"alg as bytes", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_bytes("x")}}), "cbor: expected int"},
        CoseCase{"kty under a text label", map_of({{cbor_text("1"), cbor_int(2)}, {cbor_int(3), cbor_int(-7)}}), "cose: no kty"},
        CoseCase{"EC2 no crv", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_int(-7)}}), "cose: no crv"},
        CoseCase{"EC2 crv 2", cose_ec2(kX, kY, 2), "cose: unsupported crv 2"},
        CoseCase{"EC2 crv -5", cose_ec2(kX, kY, -5), "cose: unsupported crv -5"},
        CoseCase{"EC2 x 31 bytes", cose_ec2(kX.substr(1), kY), "cose: bad P-256 coordinate length"},
        CoseCase{"EC2 y 33 bytes", cose_ec2(kX, kY + "y"), "cose: bad P-256 coordinate length"},
        CoseCase{"EC2 no x", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_int(-7)}, {cbor_int(-1), cbor_int(1)},
                                     {cbor_int(-3), cbor_bytes(kY)}}),
                 "cose: no x"},
        CoseCase{"EC2 no y", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_int(-7)}, {cbor_int(-1), cbor_int(1)},
                                     {cbor_int(-2), cbor_bytes(kX)}}),
                 "cose: no y"},
        CoseCase{"EC2 x as text", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_int(-7)}, {cbor_int(-1), cbor_int(1)},
                                          {cbor_int(-2), cbor_text(kX)}, {cbor_int(-3), cbor_bytes(kY)}}),
                 "cbor: expected byte string"},
        CoseCase{"OKP crv 7", cose_okp(kX, 7), "cose: unsupported OKP crv 7"},
        CoseCase{"OKP no crv", map_of({{cbor_int(1), cbor_int(1)}, {cbor_int(3), cbor_int(-8)}}), "cose: no crv"},
        CoseCase{"OKP no x", map_of({{cbor_int(1), cbor_int(1)}, {cbor_int(3), cbor_int(-8)}, {cbor_int(-1), cbor_int(6)}}),
                 "cose: no x"},
        CoseCase{"OKP 31-byte key", cose_okp(kX.substr(1)), "cose: bad Ed25519 key length"},
        CoseCase{"RSA", map_of({{cbor_int(1), cbor_int(3)}, {cbor_int(3), cbor_int(-257)}}),
                 "RS256 (-257) passkeys are not supported here — re-enroll with an ES256/EdDSA key (see README § v7)"},
        CoseCase{"RS256 under EC2", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_int(-257)}}),
                 "RS256 (-257) passkeys are not supported here — re-enroll with an ES256/EdDSA key (see README § v7)"},
        CoseCase{"EC2 with ES384", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_int(-35)}}),
                 "cose: unsupported kty 2 / alg -35"},
        CoseCase{"OKP with ES256", map_of({{cbor_int(1), cbor_int(1)}, {cbor_int(3), cbor_int(-7)}}),
                 "cose: unsupported kty 1 / alg -7"},
        CoseCase{"EC2 with EdDSA", map_of({{cbor_int(1), cbor_int(2)}, {cbor_int(3), cbor_int(-8)}}),
                 "cose: unsupported kty 2 / alg -8"}),
    [](const auto& param_info) {
        // GoogleTest accepts letters, digits and underscores in parameter names, so other
        // characters become underscores: "EC2 crv -5" turns into EC2_crv__5. Names must also be
        // unique, so a new label may not differ from an existing one in punctuation alone.
        std::string name;
        // The cast matters because isalnum is undefined for negative char values, which non-ASCII
        // bytes can be.
        for (const char ch : std::string(param_info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

}  // namespace
}  // namespace vesk

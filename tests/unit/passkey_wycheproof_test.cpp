// The assertion signature check against Project Wycheproof's published
// vectors (ecdsa_secp256r1_sha256_test.json, ed25519_test.json): every
// "valid" vector must verify and every "invalid" one must be refused. The
// files carry no "acceptable" vectors; any that appear are refused here, the
// strict choice (BER signatures and malleable forms are not wanted).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/result.hpp"
#include "passkey/signature.hpp"
#include "passkey_cbor_builder.hpp"

namespace vesk {
namespace {

Json load_vectors(const char* name) {
    std::ifstream in(std::string(VESK_TESTDATA_DIR) + "/wycheproof/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

struct Tally {
    int valid_checked = 0;
    int invalid_checked = 0;
};

Tally run_vectors(const Json& file, WaPubKey::Kind kind, const char* key_member) {
    Tally tally;
    for (const auto& group : file.at("testGroups")) {
        WaPubKey key{kind, test::hex_bytes(group.at("publicKey").at(key_member).get<std::string>())};
        for (const auto& t : group.at("tests")) {
            const auto result = t.at("result").get<std::string>();
            const auto verdict = wa_verify_message(key, test::hex_bytes(t.at("msg").get<std::string>()),
                                                   test::hex_bytes(t.at("sig").get<std::string>()));
            const auto id = t.at("tcId").get<int>();
            if (result == "valid") {
                EXPECT_TRUE(verdict.ok()) << "tcId " << id << " (" << t.at("comment") << "): " << verdict.error();
                ++tally.valid_checked;
            } else {
                EXPECT_FALSE(verdict.ok()) << "tcId " << id << " (" << t.at("comment") << ") accepted, result " << result;
                ++tally.invalid_checked;
            }
        }
    }
    return tally;
}

TEST(WycheproofVectors, EcdsaP256Sha256) {
    const Json file = load_vectors("ecdsa_secp256r1_sha256_test.json");
    const Tally tally = run_vectors(file, WaPubKey::Kind::Es256, "uncompressed");
    EXPECT_EQ(tally.valid_checked + tally.invalid_checked, file.at("numberOfTests").get<int>());
    EXPECT_GT(tally.valid_checked, 100);
    EXPECT_GT(tally.invalid_checked, 100);
}

TEST(WycheproofVectors, Ed25519) {
    const Json file = load_vectors("ed25519_test.json");
    const Tally tally = run_vectors(file, WaPubKey::Kind::Ed25519, "pk");
    EXPECT_EQ(tally.valid_checked + tally.invalid_checked, file.at("numberOfTests").get<int>());
    EXPECT_GT(tally.valid_checked, 50);
    EXPECT_GT(tally.invalid_checked, 50);
}

}  // namespace
}  // namespace vesk

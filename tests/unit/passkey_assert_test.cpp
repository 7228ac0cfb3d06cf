// Assertions with a software authenticator: the freshness they grant, and
// every refusal leaving counter and freshness as they were.
#include <gtest/gtest.h>

#include "passkey/store.hpp"
#include "passkey_gate_fixture.hpp"

namespace vesk {
namespace {

using test::Assertion;
using test::Enrolment;
using test::kUp;
using test::kUv;
using test::PasskeyGateTest;
using test::SoftAlg;
using test::SoftAuthenticator;

// Joins the gate fixture with a test parameter, so that a TEST_P written once runs for each
// algorithm listed in the instantiation below.
class AssertEachAlg : public PasskeyGateTest, public ::testing::WithParamInterface<SoftAlg> {};

TEST_P(AssertEachAlg, VerifiedAssertionMakesTheGateFreshAndUpdatesTheStore) {
    SoftAuthenticator auth(GetParam());
    ASSERT_TRUE(enrol(auth, {.counter = 1}).ok());
    // Enrolment alone grants no freshness; that takes an assertion.
    EXPECT_FALSE(gate_.passkey_fresh());
    // Moves time on from the enrolment, so verified_at and last_used_ts can match the clock only
    // if they were taken at the assertion.
    clock_.advance(std::chrono::seconds(30));

    const auto result = assert_with(auth, {.counter = 2});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (Json{{"ok", true}, {"verified_at", clock_.unix_now()}, {"ttl_s", 120}}));
    EXPECT_TRUE(gate_.passkey_fresh());
    const WaStore store = wa_load(store_file()).value();
    ASSERT_EQ(store.credentials.size(), 1u);
    // The received counter replaces the enrolled 1 and becomes the value later assertions are
    // measured against.
    EXPECT_EQ(store.credentials[0].counter, 2u);
    EXPECT_EQ(store.credentials[0].last_used_ts, clock_.unix_now());
}

TEST_P(AssertEachAlg, ForgedSignatureIsRefused) {
    SoftAuthenticator auth(GetParam());
    // Given the id of the enrolled credential, so the lookup finds an entry and the refusal has to
    // come from checking the signature.
    SoftAuthenticator impostor(GetParam(), auth.raw_id());
    ASSERT_TRUE(enrol(auth).ok());
    const auto result = assert_with(impostor);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam() == SoftAlg::Es256 ? "ES256 signature INVALID" : "Ed25519 signature INVALID");
    EXPECT_FALSE(gate_.passkey_fresh());
}

INSTANTIATE_TEST_SUITE_P(Algs, AssertEachAlg, ::testing::Values(SoftAlg::Es256, SoftAlg::Ed25519));

// The stored counter is 5 and most rows send 6, which would be acceptable. That leaves the one
// altered field as the reason for refusal; a row with a stale counter as well could be refused for
// the wrong cause.
TEST_F(PasskeyGateTest, AssertionRefusalsLeaveCounterAndFreshnessAlone) {
    SoftAuthenticator auth(SoftAlg::Es256);
    ASSERT_TRUE(enrol(auth, {.counter = 5}).ok());
    // The text of the whole file is kept, not just the counter, so a change to any stored field
    // would show up at the end.
    const std::string stored = test::read_text(store_file());
    struct Case {
        const char* label;
        Assertion a;
        std::string error;
    };
    const Case cases[] = {
        {"create type sent to verify", {.type = "webauthn.create", .counter = 6},
         R"(clientDataJSON.type = "webauthn.create", expected "webauthn.get")"},
        {"origin with trailing slash", {.origin = test::kOrigin + "/", .counter = 6},
         R"(origin mismatch: pinned "http://localhost:8123", got "http://localhost:8123/")"},
        {"other port", {.origin = "http://localhost:9999", .counter = 6},
         R"(origin mismatch: pinned "http://localhost:8123", got "http://localhost:9999")"},
        {"UP clear", {.flags = kUv, .counter = 6}, "assertion refused: user-presence (UP) flag not set"},
        {"UV clear", {.flags = kUp, .counter = 6}, "assertion refused: user-verification (UV) flag not set"},
        {"rp id of another site", {.rp_id = "example.org", .counter = 6}, "rpIdHash mismatch"},
        {"counter equal to stored", {.counter = 5}, "signature counter not monotonic (stored 5, got 5) — cloned authenticator?"},
        {"counter below stored", {.counter = 4}, "signature counter not monotonic (stored 5, got 4) — cloned authenticator?"},
        {"raw 64-byte ECDSA signature", {.counter = 6, .signature = std::string(64, '\x11')}, "es256 sig: not a DER ECDSA-Sig-Value"},
        {"unknown challenge", {.challenge = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", .counter = 6},
         "challenge not recognized / expired — request a new one (webauthn_challenge)"},
        {"not enrolled", {.counter = 6, .credential_id = "bm9ib2R5"}, "credential not enrolled on this device"},
    };
    for (const auto& c : cases) {
        const auto result = assert_with(auth, c.a);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error(), c.error) << c.label;
        EXPECT_FALSE(gate_.passkey_fresh()) << c.label;
    }
    // One comparison after the loop covers all rows, because a write by any of them would remain
    // visible. The rows also rely on it: "stored 5" holds in the later ones only while the earlier
    // ones change nothing.
    EXPECT_EQ(test::read_text(store_file()), stored);
}

// Walks the stored counter through 5, 0 and 3. Zero on either side switches the comparison off, so
// falling from 5 to 0 is accepted and so is the 3 that follows.
TEST_F(PasskeyGateTest, CounterZeroMeansTheAuthenticatorKeepsNone) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    ASSERT_TRUE(enrol(auth, {.counter = 5}).ok());
    ASSERT_TRUE(assert_with(auth, {.counter = 0}).ok());  // 0 received: accepted, stored as 0
    EXPECT_EQ(wa_load(store_file())->credentials[0].counter, 0u);
    ASSERT_TRUE(assert_with(auth, {.counter = 3}).ok());  // stored 0, 3 received: accepted
    EXPECT_EQ(wa_load(store_file())->credentials[0].counter, 3u);
    // With 3 stored and 3 received neither side is zero, so the rule applies again and an equal
    // counter is refused.
    EXPECT_FALSE(assert_with(auth, {.counter = 3}).ok());
}

TEST_F(PasskeyGateTest, UnknownCredentialDoesNotSpendTheChallenge) {
    SoftAuthenticator auth(SoftAlg::Es256);
    ASSERT_TRUE(enrol(auth).ok());
    // A single challenge is used for all three attempts: the unknown credential leaves it valid,
    // the successful assertion spends it, and the third attempt finds it gone.
    const std::string challenge = new_challenge();
    ASSERT_EQ(assert_with(auth, {.challenge = challenge, .credential_id = "c23jKQ2yCH7fwBBp"}).error(),
              "credential not enrolled on this device");
    EXPECT_TRUE(assert_with(auth, {.challenge = challenge}).ok());
    EXPECT_EQ(assert_with(auth, {.challenge = challenge}).error(),
              "challenge not recognized / expired — request a new one (webauthn_challenge)");
}

TEST_F(PasskeyGateTest, FreshnessLastsJustUnder120Seconds) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    ASSERT_TRUE(enrol(auth).ok());
    ASSERT_TRUE(assert_with(auth).ok());
    // Steps to 119 s and then to 120 s after the assertion: the limit is exclusive, so at exactly
    // 120 s freshness is over.
    clock_.advance(std::chrono::seconds(119));
    EXPECT_TRUE(gate_.passkey_fresh());
    // state() must report the same answer as passkey_fresh() on both sides of the limit.
    EXPECT_TRUE((*gate_.state())["fresh_assertion"].get<bool>());
    clock_.advance(std::chrono::seconds(1));
    EXPECT_FALSE(gate_.passkey_fresh());
    EXPECT_FALSE((*gate_.state())["fresh_assertion"].get<bool>());
}

TEST_F(PasskeyGateTest, ClearingTheStampEndsFreshnessAtOnce) {
    SoftAuthenticator auth(SoftAlg::Es256);
    ASSERT_TRUE(enrol(auth).ok());
    ASSERT_TRUE(assert_with(auth).ok());
    EXPECT_TRUE(gate_.passkey_fresh());
    // The clock is not moved in this test, so the loss of freshness can come only from this call.
    gate_.clear_fresh_stamp();
    EXPECT_FALSE(gate_.passkey_fresh());
}

TEST_F(PasskeyGateTest, AssertionCountsEvenWhenTheStoreCannotBeRewritten) {
    SoftAuthenticator auth(SoftAlg::Es256);
    ASSERT_TRUE(enrol(auth, {.counter = 1}).ok());
    // A file name of 250 bytes reads fine, but its temporary sibling's name is
    // too long, so the rewrite fails whoever runs the test.
    const auto long_name = dir_ / std::string(250, 'w');
    // Copied after the enrolment, so the long-named file already holds the credential with counter
    // 1 when the override points to it.
    std::filesystem::copy_file(store_file(), long_name);
    store_override_ = long_name;
    const std::string stored = test::read_text(long_name);

    const auto result = assert_with(auth, {.counter = 2});
    ASSERT_TRUE(result.ok()) << result.error();
    // Freshness rests on the verified signature and not on the store being written: the assertion
    // succeeds while the file keeps its old text, counter included.
    EXPECT_TRUE(gate_.passkey_fresh());
    EXPECT_EQ(test::read_text(long_name), stored);
    // The next assertion compares against the older stored counter.
    EXPECT_TRUE(assert_with(auth, {.counter = 2}).ok());
}

}  // namespace
}  // namespace vesk

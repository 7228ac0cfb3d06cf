// State, challenges, the require flag and removal, and a damaged store.
#include <gtest/gtest.h>

#include <fstream>

#include "passkey/store.hpp"
#include "passkey_gate_fixture.hpp"

namespace vesk {
namespace {

using test::PasskeyGateTest;
using test::SoftAlg;
using test::SoftAuthenticator;

// Exercises the gate around enrolment: state reports, issuing and expiry of challenges, the
// require flag, removal, and the refusal of a password unlock. The store file is consulted anew on
// calls, so deleting, damaging or moving it changes the next answer, while pending challenges and
// the time of the last assertion live in the gate object. Protected calls need that assertion to
// be under 120 s old, so cases enrol, assert, then act, and step the fake clock by 120 s to make
// it stale. This text is the answer to a spent, expired or displaced challenge.
constexpr const char* kUnrecognised = "challenge not recognized / expired — request a new one (webauthn_challenge)";

TEST_F(PasskeyGateTest, StateWithoutStoreFile) {
    const auto state = gate_.state();
    ASSERT_TRUE(state.ok());
    // The report is compared as a whole object, so a member added to state() must be added here
    // too. A missing file yields the default values, not an error.
    EXPECT_EQ(*state, (Json{{"enrolled", false},
                            {"require_passkey", true},
                            {"fresh_assertion", false},
                            {"ttl_s", 120},
                            {"credentials", Json::array()},
                            {"path", store_file().string()},
                            {"note", "passkey = user-presence gate; the vault crypto root remains the app password + mnemonic"},
                            {"damaged", false}}));
    // Asking for the state must not create the file.
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(PasskeyGateTest, StateListsCredentialsWithPreviews) {
    // 24 bytes encode to 24 / 3 * 4 = 32 characters with no padding, long enough for the two ends
    // of the preview not to overlap.
    SoftAuthenticator long_id(SoftAlg::Es256, std::string(24, '\xfb'));  // "-_-_..." 32 chars
    SoftAuthenticator short_id(SoftAlg::Ed25519, "abcd");              // "YWJjZA", 6 chars
    ASSERT_TRUE(enrol(long_id, {.name = "Phone"}).ok());
    // Separates the two times of the first credential: it was created 5 s before its last use.
    clock_.advance(std::chrono::seconds(5));
    ASSERT_TRUE(assert_with(long_id).ok());  // a second passkey takes a fresh assertion
    ASSERT_TRUE(enrol(short_id).ok());
    const auto state = gate_.state();
    ASSERT_TRUE(state.ok());
    EXPECT_TRUE((*state)["enrolled"].get<bool>());
    const Json& creds = (*state)["credentials"];
    ASSERT_EQ(creds.size(), 2u);
    const std::string id = long_id.id_b64();
    // The preview joins the first 8 characters, an ellipsis and the last 6. Entries are listed in
    // the order of enrolment.
    EXPECT_EQ(creds[0], (Json{{"id", id}, {"id_preview", id.substr(0, 8) + "\u2026" + id.substr(id.size() - 6)}, {"name", "Phone"},
                              {"alg", -7}, {"created_ts", clock_.unix_now() - 5}, {"last_used_ts", clock_.unix_now()}}));
    // With only 6 characters, the first 8 and the last 6 are both the whole id, so it appears
    // twice.
    EXPECT_EQ(creds[1]["id_preview"], "YWJjZA\u2026YWJjZA");
    EXPECT_EQ(creds[1]["alg"], -8);
}

TEST_F(PasskeyGateTest, StateWithUnknownPathIsEmpty) {
    // This gate has its own path callback, which fails as if no home directory could be found.
    PasskeyGate gate(clock_, random_, [] { return Result<std::filesystem::path>(fail("veskchat home not found")); });
    const auto state = gate.state();
    ASSERT_TRUE(state.ok());
    // state() turns the path failure into an empty path and no passkeys instead of passing the
    // error on.
    EXPECT_EQ((*state)["path"], "");
    EXPECT_EQ((*state)["enrolled"], false);
    // Turning the flag off has to write the store, so the path error surfaces. Turning it on is
    // refused earlier, for want of a passkey.
    EXPECT_EQ(gate.set_require(false).error(), "veskchat home not found");
    EXPECT_EQ(gate.set_require(true).error(), "no passkey enrolled yet (Settings → Security → Add passkey)");
}

TEST_F(PasskeyGateTest, ChallengesAre32RandomBytesInBase64url) {
    const auto issued = gate_.challenge();
    ASSERT_TRUE(issued.ok());
    EXPECT_EQ((*issued)["ttl_s"], 120);
    const std::string text = (*issued)["challenge"];
    // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters: 42 carry 252 bits
    // and the last one carries the remaining 4. The usual "=" is left off.
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_EQ(b64url_decode(text)->size(), 32u);
}

TEST_F(PasskeyGateTest, RealRandomSourceGivesDistinctChallenges) {
    SystemRandomSource system_random;
    // Uses the system's random source in place of the fixture's counting one, whose bytes are
    // predictable.
    PasskeyGate gate(clock_, system_random, [this] { return Result<std::filesystem::path>(store_file()); });
    const std::string a = (*gate.challenge())["challenge"];
    const std::string b = (*gate.challenge())["challenge"];
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
}

TEST_F(PasskeyGateTest, RandomSourceFailureIsReported) {
    // A source that always fails; challenge() must hand its error text through unchanged.
    struct Broken final : RandomSource {
        Result<std::string> bytes(std::size_t) override { return fail("urandom: No such device"); }
    } broken;
    PasskeyGate gate(clock_, broken, [this] { return Result<std::filesystem::path>(store_file()); });
    EXPECT_EQ(gate.challenge().error(), "urandom: No such device");
}

TEST_F(PasskeyGateTest, ChallengeWorksOnceAndExpiresAt120Seconds) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    const std::string used = new_challenge();
    ASSERT_TRUE(enrol(auth, {.challenge = used}).ok());
    // No assertion has been made yet, and this id is already stored. Getting this error and not
    // the demand for presence shows that the challenge is checked first.
    EXPECT_EQ(enrol(auth, {.challenge = used}).error(), kUnrecognised);
    ASSERT_TRUE(assert_with(auth).ok());  // enrolling again takes presence, fresh for the next 120 s

    const std::string almost = new_challenge();
    // Two challenges are needed because accepting one at 119 s spends it. Both were issued at the
    // same instant as the assertion, so all three reach 120 s together.
    const std::string old = new_challenge();
    clock_.advance(std::chrono::seconds(119));
    EXPECT_TRUE(enrol(auth, {.challenge = almost}).ok());
    clock_.advance(std::chrono::seconds(1));
    EXPECT_EQ(enrol(auth, {.challenge = old}).error(), kUnrecognised);
}

TEST_F(PasskeyGateTest, AtMostSeventeenChallengesPending) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    prove_presence(auth);
    std::vector<std::string> issued;
    for (int k = 0; k < 17; ++k) issued.push_back(new_challenge());
    // Re-enrolling one id replaces its entry, so seventeen enrolments do not run into the limit of
    // four passkeys. One assertion covers them all because the clock stands still.
    for (const auto& c : issued) EXPECT_TRUE(enrol(auth, {.challenge = c}).ok());  // all seventeen accepted

    issued.clear();
    // The earlier seventeen are all spent, so this starts from none pending. The eighteenth pushes
    // out the oldest: index 0 is refused, 1 to 17 are accepted.
    for (int k = 0; k < 18; ++k) issued.push_back(new_challenge());
    EXPECT_EQ(enrol(auth, {.challenge = issued[0]}).error(), kUnrecognised);
    for (std::size_t k = 1; k < issued.size(); ++k) EXPECT_TRUE(enrol(auth, {.challenge = issued[k]}).ok()) << k;
}

TEST_F(PasskeyGateTest, ExpiredChallengesDoNotCountTowardsTheBound) {
    SoftAuthenticator auth(SoftAlg::Es256);
    for (int k = 0; k < 17; ++k) new_challenge();
    clock_.advance(std::chrono::seconds(120));
    // Presence is proved after the jump, since an assertion made before it would be stale by now.
    // The two challenges it draws are spent at once and take no room.
    prove_presence(auth);
    std::vector<std::string> fresh;
    for (int k = 0; k < 17; ++k) fresh.push_back(new_challenge());
    for (const auto& c : fresh) EXPECT_TRUE(enrol(auth, {.challenge = c}).ok());
}

TEST_F(PasskeyGateTest, PaddedOrStandardSpellingOfAChallengeMatches) {
    SoftAuthenticator auth(SoftAlg::Es256);
    std::string challenge = new_challenge();
    // Adds the padding that the gate leaves off, 43 characters becoming 44, and the loop swaps in
    // the standard base64 alphabet. The challenge must be recognised by its value, not its
    // spelling.
    std::string spelled = challenge + "=";
    for (char& c : spelled) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    EXPECT_TRUE(enrol(auth, {.challenge = spelled}).ok());
    // Both spellings stand for one pending challenge, so using one spends the other.
    EXPECT_EQ(enrol(auth, {.challenge = challenge}).error(), kUnrecognised);
}

TEST_F(PasskeyGateTest, RequireFlagNeedsAPasskeyToTurnOn) {
    EXPECT_EQ(gate_.set_require(true).error(), "no passkey enrolled yet (Settings → Security → Add passkey)");
    EXPECT_FALSE(std::filesystem::exists(store_file()));
    // Turning the flag off is allowed with no passkey and writes a store file that records it.
    const auto off = gate_.set_require(false);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(*off, (Json{{"ok", true}, {"require_passkey", false}}));
    EXPECT_FALSE(wa_load(store_file())->require_passkey);

    SoftAuthenticator auth(SoftAlg::Es256);
    // The store already exists with the flag off, and enrolling leaves it off. Enrolling without a
    // store file gives a flag that is on.
    ASSERT_TRUE(enrol(auth).ok());
    EXPECT_FALSE(gate_.gate_active());  // offered, not required
    ASSERT_TRUE(gate_.set_require(true).ok());  // turning it on needs no assertion
    EXPECT_TRUE(gate_.gate_active());
}

TEST_F(PasskeyGateTest, TurningRequireOffNeedsAFreshAssertion) {
    const std::string refused =
        "prove it's you first: run a passkey assertion (fresh within the last 120s) before turning the passkey "
        "requirement off";
    SoftAuthenticator auth(SoftAlg::Es256);
    ASSERT_TRUE(enrol(auth).ok());
    ASSERT_TRUE(gate_.gate_active());
    const std::string before = test::read_text(store_file());
    // Only switching off an active requirement is guarded; the refusal leaves the file bytes and
    // the gate as they were.
    EXPECT_EQ(gate_.set_require(false).error(), refused);
    EXPECT_EQ(test::read_text(store_file()), before);
    EXPECT_TRUE(gate_.gate_active());

    ASSERT_TRUE(assert_with(auth).ok());
    const auto off = gate_.set_require(false);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(*off, (Json{{"ok", true}, {"require_passkey", false}}));
    EXPECT_FALSE(gate_.gate_active());
    // Already off: nothing is switched off, so nothing needs proving.
    clock_.advance(std::chrono::seconds(120));
    EXPECT_TRUE(gate_.set_require(false).ok());

    // Back on, and the stale assertion no longer turns it off.
    ASSERT_TRUE(gate_.set_require(true).ok());
    // The only assertion is now 120 s old, and turning the flag back on did not renew it.
    EXPECT_EQ(gate_.set_require(false).error(), refused);
    EXPECT_TRUE(gate_.gate_active());
}

TEST_F(PasskeyGateTest, GateIsActiveOnlyWithRequireAndACredential) {
    EXPECT_FALSE(gate_.gate_active());  // no file
    SoftAuthenticator auth(SoftAlg::Ed25519);
    ASSERT_TRUE(enrol(auth).ok());
    EXPECT_TRUE(gate_.gate_active());  // a fresh enrolment starts required
    // The gate keeps no memory of the passkey: its answer follows the file.
    std::filesystem::remove(store_file());
    EXPECT_FALSE(gate_.gate_active());  // deleting the store restores password-only unlock
}

TEST_F(PasskeyGateTest, RemoveWithoutPasskeysSucceedsWithoutWriting) {
    // With nothing enrolled, any id is accepted and the call does nothing. With passkeys present,
    // an unknown id is an error instead.
    const auto result = gate_.remove("anything");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, (Json{{"ok", true}, {"enrolled", false}}));
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(PasskeyGateTest, RemoveNeedsAFreshAssertion) {
    SoftAuthenticator auth(SoftAlg::Es256);
    ASSERT_TRUE(enrol(auth).ok());
    EXPECT_EQ(gate_.remove(auth.id_b64()).error(),
              "prove it's you first: run a passkey assertion (fresh within the last 120s) before removing");
    ASSERT_TRUE(assert_with(auth).ok());
    // At exactly 120 s the assertion no longer counts, and the refusal is the same as with no
    // assertion at all.
    clock_.advance(std::chrono::seconds(120));
    EXPECT_EQ(gate_.remove(auth.id_b64()).error(),
              "prove it's you first: run a passkey assertion (fresh within the last 120s) before removing");
    EXPECT_EQ(wa_load(store_file())->credentials.size(), 1u);
}

TEST_F(PasskeyGateTest, OneAssertionRemovesSeveralAndTheLastRestoresRequire) {
    SoftAuthenticator first(SoftAlg::Es256);
    SoftAuthenticator second(SoftAlg::Ed25519);
    ASSERT_TRUE(enrol(first).ok());
    ASSERT_TRUE(assert_with(first).ok());
    ASSERT_TRUE(enrol(second).ok());
    ASSERT_TRUE(gate_.set_require(false).ok());
    // Proof of presence is not tied to one credential: this assertion, made with the second key,
    // also allows the first to be removed.
    ASSERT_TRUE(assert_with(second).ok());

    // A failed removal leaves the proof of presence usable for the calls that follow.
    EXPECT_EQ(gate_.remove("bm51RYBrzt4jcOCw").error(), "credential id not found");
    // Blanks around the id are stripped before the lookup.
    const auto one = gate_.remove(" " + first.id_b64() + " ");
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_EQ(*one, (Json{{"ok", true}, {"enrolled", true}}));
    // While one passkey remains, the flag keeps the value it was set to. Removing the last one
    // resets it to true, so the next enrolment starts out required.
    EXPECT_FALSE(wa_load(store_file())->require_passkey);
    const auto last = gate_.remove(second.id_b64());
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(*last, (Json{{"ok", true}, {"enrolled", false}}));
    const WaStore store = wa_load(store_file()).value();
    EXPECT_TRUE(store.credentials.empty());
    EXPECT_TRUE(store.require_passkey);
    EXPECT_TRUE(gate_.passkey_fresh());  // removing does not spend the stamp
}

// A store that exists but cannot be used keeps its keys and its gate: every
// command that would write refuses, the file stays byte for byte, and the
// password unlock is refused until the file is repaired or moved aside.
TEST_F(PasskeyGateTest, DamagedStoreIsReportedAndNeverOverwritten) {
    // The first file does not parse as JSON; the second parses but holds a time with a fraction.
    for (const char* name : {"webauthn-truncated.json", "webauthn-float-ts.json"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directories(store_file().parent_path());
        // Overwriting is needed in the second round, when the copy from the first is still in
        // place.
        std::filesystem::copy_file(test::store_fixture(name), store_file(), std::filesystem::copy_options::overwrite_existing);
        const std::string before = test::read_text(store_file());
        // The expected text comes from wa_load itself, so the gate must repeat it word for word in
        // each answer below.
        const std::string damage = wa_load(store_file()).error();
        ASSERT_NE(damage.find("is damaged ("), std::string::npos) << damage;

        const auto state = gate_.state();
        ASSERT_TRUE(state.ok());
        EXPECT_EQ((*state)["damaged"], true);
        EXPECT_EQ((*state)["error"], damage);
        EXPECT_EQ((*state)["path"], store_file().string());
        EXPECT_TRUE((*state)["enrolled"].is_null());  // unknown, not "none"
        EXPECT_TRUE((*state)["require_passkey"].is_null());
        EXPECT_EQ((*state)["credentials"], Json::array());

        SoftAuthenticator auth(SoftAlg::Es256);
        EXPECT_EQ(gate_.set_require(false).error(), damage);
        EXPECT_EQ(gate_.set_require(true).error(), damage);
        EXPECT_EQ(gate_.remove("q0ZsS2V5LW9uZS1pZA").error(), damage);
        // Drawing a challenge still works with a damaged store; it is the registration or
        // verification after it that refuses.
        EXPECT_EQ(enrol(auth).error(), damage);
        EXPECT_EQ(assert_with(auth).error(), damage);
        EXPECT_EQ(test::read_text(store_file()), before);

        // An unreadable store counts as an active gate, so damaging the file does not open the
        // password-only path.
        EXPECT_TRUE(gate_.gate_active());
        const auto refusal = gate_.password_unlock_refusal();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(*refusal, (Json{{"ok", false}, {"passkey_store_damaged", true}, {"error", damage}}));
    }
    // Moved aside: back to the default store and password-only unlock.
    std::filesystem::rename(store_file(), store_file().string() + ".damaged");
    EXPECT_FALSE(gate_.gate_active());
    EXPECT_FALSE(gate_.password_unlock_refusal().has_value());
    EXPECT_EQ((*gate_.state())["damaged"], false);
}

TEST_F(PasskeyGateTest, DamagedStoreRefusesUnlockEvenWithAFreshAssertion) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    ASSERT_TRUE(enrol(auth).ok());
    ASSERT_TRUE(assert_with(auth).ok());
    ASSERT_FALSE(gate_.password_unlock_refusal().has_value());  // fresh: the password may be tried
    // Appending a stray closing brace after the complete object leaves text that no longer parses.
    std::ofstream(store_file(), std::ios::binary | std::ios::app) << "\n}";  // no longer JSON
    const auto refusal = gate_.password_unlock_refusal();
    ASSERT_TRUE(refusal.has_value());
    // Damage is reported although the assertion is still fresh, so the state of the store outranks
    // presence.
    EXPECT_EQ((*refusal)["passkey_store_damaged"], true);
}

TEST_F(PasskeyGateTest, UnlockRefusalFollowsTheGate) {
    EXPECT_FALSE(gate_.password_unlock_refusal().has_value());  // no store
    SoftAuthenticator auth(SoftAlg::Es256);
    ASSERT_TRUE(enrol(auth).ok());
    // The refusal is optional: empty means the password may be tried, otherwise it holds the reply
    // to send.
    EXPECT_EQ(gate_.password_unlock_refusal(),
              (Json{{"ok", false},
                    {"passkey_required", true},
                    {"error", "passkey assertion required before password unlock (Settings → Security)"}}));
    ASSERT_TRUE(assert_with(auth).ok());
    EXPECT_FALSE(gate_.password_unlock_refusal().has_value());
}

TEST_F(PasskeyGateTest, StoreWithWholeFloatsKeepsItsGate) {
    std::filesystem::create_directories(store_file().parent_path());
    // Numbers such as 1767000100.0 have no fraction and are no damage, so the gate reports and
    // guards as usual.
    std::filesystem::copy_file(test::store_fixture("webauthn-whole-floats.json"), store_file());
    const auto state = gate_.state();
    ASSERT_TRUE(state.ok());
    EXPECT_EQ((*state)["enrolled"], true);
    EXPECT_EQ((*state)["credentials"][0]["last_used_ts"], 1767000100);
    EXPECT_EQ((*state)["credentials"][1]["created_ts"], 1500000000);
    EXPECT_TRUE(gate_.gate_active());
}

}  // namespace
}  // namespace vesk

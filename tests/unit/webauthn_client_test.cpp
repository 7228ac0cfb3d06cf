// The window's WebAuthn client against a software FIDO2 key spoken to over
// CTAPHID through libfido2, with the host's own passkey gate checking what
// it makes.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include <nlohmann/json.hpp>

#include "passkey/b64url.hpp"
#include "passkey_gate_fixture.hpp"
#include "soft_fido/soft_fido.hpp"
#include "webauthn/attestation.hpp"
#include "webauthn/webauthn_client.hpp"

namespace vesk::webauthn {
namespace {

using soft_fido::Behaviour;
using soft_fido::SoftKey;
using soft_fido::SoftKeyConfig;
using soft_fido::SoftKeySource;

const std::string kPin = "4321";
// The RP id is the host part of this origin; requests pairing the origin with an unrelated id end
// in SecurityError.
const std::string kPageOrigin = "vesk://app";
const std::string kPageRpId = "app";

/// Answers the PIN prompt from a script and records what it was told.
class ScriptedPin final : public PinPrompt {
public:
    explicit ScriptedPin(std::deque<std::optional<std::string>> answers = {}) : answers_(std::move(answers)) {}
    std::optional<std::string> ask(bool after_wrong_pin, int retries_left, Deadline deadline) override {
        // Recorded before the script is consulted, so a prompt that finds no answer left is
        // counted as well.
        asked.push_back({after_wrong_pin, retries_left, deadline});
        // An exhausted script behaves like a user who dismisses the prompt, so an unexpected extra
        // prompt ends the exchange instead of hanging the test.
        if (answers_.empty()) return std::nullopt;
        auto next = answers_.front();
        answers_.pop_front();
        return next;
    }
    struct Ask {
        bool after_wrong;
        int retries;
        Deadline deadline;
    };
    std::vector<Ask> asked;

private:
    std::deque<std::optional<std::string>> answers_;
};

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string b64(const Bytes& b) { return b64url_encode(to_string(b)); }

/// Names a table row after its `name` member.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
    return row.param.name;
}

// Returns a reference into the outcome, so a result passed as a temporary may be read only within
// the same expression. For a success it refers to a static error named "(none)", which lets a test
// compare names without first checking which alternative is held.
template <class T>
const DomError& error_of(const Outcome<T>& outcome) {
    static const DomError none{"(none)", "the request succeeded"};
    return std::holds_alternative<DomError>(outcome) ? std::get<DomError>(outcome) : none;
}

// Builds a new string of the form "NotAllowedError: text", which stays valid after the outcome is
// gone.
template <class T>
std::string describe(const Outcome<T>& outcome) {
    const DomError& e = error_of(outcome);
    return e.name + ": " + e.message;
}

/// The host's gate over a fake clock and a temporary store, with requests
/// shaped the way the page's enrol and unlock routines shape them.
class WebauthnClientTest : public test::PasskeyGateTest {
protected:
    // The gate issues the challenge in base64url and the client takes raw bytes, so it is decoded
    // here. The gate later accepts only a challenge it knows, which is why each request fetches
    // its own. A decoding failure yields empty bytes.
    Bytes gate_challenge() {
        auto decoded = b64url_decode(new_challenge());
        return decoded ? to_bytes(*decoded) : Bytes();
    }

    // A request the gate and an ordinary key with a PIN both accept; tests change single members
    // of the copy they get. Keep the returned object if its challenge or user id is to be compared
    // later.
    CreateRequest create_request() {
        CreateRequest r;
        r.origin = kPageOrigin;
        r.rp_id = kPageRpId;
        r.rp_name = "Vesk Wallet";
        r.user_id = Bytes(16, 0x5a);
        r.user_name = "veskwallet:alice";
        r.user_display_name = "Vesk Wallet \xe2\x80\x94 alice";
        r.challenge = gate_challenge();
        r.algorithms = {-7, -8};
        // With verification required, the key needs either a PIN or a built-in check. This is what
        // makes the PIN prompt appear in most tests.
        r.user_verification = "required";
        r.resident_key = "preferred";
        r.timeout_ms = 20000;
        return r;
    }

    // Allows exactly one credential, so a key that does not hold this id has nothing to offer.
    GetRequest get_request(const Bytes& credential_id) {
        GetRequest r;
        r.origin = kPageOrigin;
        r.rp_id = kPageRpId;
        r.challenge = gate_challenge();
        r.allow_ids = {credential_id};
        r.user_verification = "required";
        r.timeout_ms = 20000;
        return r;
    }

    // Hands the client's raw bytes to the gate in the base64url form it reads, as assertion_input
    // does for unlocking.
    CmdResult register_with_gate(const CreateResult& made) {
        return gate_.register_credential(RegistrationInput{b64(made.raw_id), b64(made.attestation_object),
                                                           b64(made.client_data_json), std::nullopt});
    }

    static AssertionInput assertion_input(const GetResult& got) {
        return AssertionInput{b64(got.raw_id), b64(got.authenticator_data), b64(got.client_data_json), b64(got.signature)};
    }

    /// Enrols on `key` with the PIN and returns the credential id.
    Bytes enrol(SoftKey& key) {
        // Uses its own source, prompt and cancel flag, so enrolling as a preparation leaves the
        // test's prompt record and cancel_ untouched.
        SoftKeySource source({&key});
        ScriptedPin pin({kPin});
        CancelFlag cancel;
        auto made = make_credential(create_request(), source, pin, cancel);
        EXPECT_TRUE(std::holds_alternative<CreateResult>(made)) << describe(made);
        // An EXPECT does not stop the helper, so it returns an empty id on failure and callers
        // that depend on the id assert that it is not empty.
        if (!std::holds_alternative<CreateResult>(made)) return {};
        // Registering with the gate as well is what lets a later assertion from this key be
        // verified there.
        auto registered = register_with_gate(std::get<CreateResult>(made));
        EXPECT_TRUE(registered.ok()) << registered.error();
        return std::get<CreateResult>(made).raw_id;
    }

    CancelFlag cancel_;
};

// ---------- enrolment and unlock through the host's own checks ----------

struct EnrolCase {
    const char* name;
    // The page's order decides among the algorithms both sides know: {-8, -7} against a key
    // listing {-7, -8} gives -8, while {-7, -8} against a key with only -8 falls through to -8.
    std::vector<int> page_algorithms;
    std::vector<int> key_algorithms;
    bool pin_set;
    bool builtin_uv;
    int expected_alg;
    // One when the PIN has to verify the user, zero when the key has its own check, even if a PIN
    // is set on it too.
    std::size_t expected_pin_prompts;  // per exchange
};

class EnrolThenUnlock : public WebauthnClientTest, public ::testing::WithParamInterface<EnrolCase> {};

// Runs a credential from the client through enrolment, registration, assertion and verification,
// so the bytes the client makes are judged by the gate's own parsing and signature checks and not
// only by the test.
TEST_P(EnrolThenUnlock, GateAcceptsTheCredentialAndReleasesUnlockOnce) {
    const EnrolCase& c = GetParam();
    SoftKeyConfig config;
    if (c.pin_set) config.pin = kPin;
    config.builtin_uv = c.builtin_uv;
    config.algorithms = c.key_algorithms;
    SoftKey key(config);
    SoftKeySource source({&key});

    CreateRequest create = create_request();
    create.algorithms = c.page_algorithms;
    // Holds one answer for one exchange; a second prompt would find the script empty and would
    // also show up in the count.
    ScriptedPin enrol_pin({kPin});
    auto made = make_credential(create, source, enrol_pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<CreateResult>(made)) << describe(made);
    const CreateResult& cred = std::get<CreateResult>(made);
    EXPECT_EQ(cred.algorithm, c.expected_alg);
    EXPECT_EQ(enrol_pin.asked.size(), c.expected_pin_prompts);

    auto registered = register_with_gate(cred);
    ASSERT_TRUE(registered.ok()) << registered.error();
    EXPECT_EQ((*registered)["alg"], c.expected_alg);
    EXPECT_EQ((*registered)["fmt"], "none");
    // Enrolling switches the gate on but does not count as presence, so the first unlock still
    // needs an assertion.
    EXPECT_TRUE(gate_.gate_active());
    EXPECT_FALSE(gate_.passkey_fresh());

    ScriptedPin unlock_pin({kPin});
    auto got = get_assertion(get_request(cred.raw_id), source, unlock_pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<GetResult>(got)) << describe(got);
    const GetResult& assertion = std::get<GetResult>(got);
    EXPECT_EQ(assertion.raw_id, cred.raw_id);
    // Compares with the user id sent at creation, which the key must have stored to be able to
    // return it.
    EXPECT_EQ(assertion.user_handle, create.user_id);  // kept on the key: it was asked to be resident

    auto verified = gate_.verify_assertion(assertion_input(assertion));
    ASSERT_TRUE(verified.ok()) << verified.error();
    EXPECT_TRUE(gate_.passkey_fresh());

    // A successful unlock spends the stamp; the same assertion cannot open it again.
    gate_.clear_fresh_stamp();
    // The first verification used up the challenge, so the identical bytes are now refused. With
    // the stamp cleared beforehand, a fresh stamp afterwards could only have come from this
    // replay.
    auto replayed = gate_.verify_assertion(assertion_input(assertion));
    ASSERT_FALSE(replayed.ok());
    EXPECT_NE(replayed.error().find("challenge not recognized"), std::string::npos) << replayed.error();
    EXPECT_FALSE(gate_.passkey_fresh());
}

// In COSE numbering -7 is ES256 and -8 is EdDSA. The rows vary the page's order, the key's list
// and the way the user is verified, and each one names the algorithm and prompt count that must
// follow.
INSTANTIATE_TEST_SUITE_P(
    Keys, EnrolThenUnlock,
    ::testing::Values(EnrolCase{"Es256WithPin", {-7, -8}, {-7, -8}, true, false, -7, 1},
                      EnrolCase{"EdDsaAskedFirst", {-8, -7}, {-7, -8}, true, false, -8, 1},
                      EnrolCase{"KeyListsOnlyEdDsa", {-7, -8}, {-8}, true, false, -8, 1},
                      EnrolCase{"BuiltInUvAsksNoPin", {-7}, {-7, -8}, false, true, -7, 0},
                      EnrolCase{"BuiltInUvWithPinSetStillAsksNoPin", {-8}, {-7, -8}, true, true, -8, 0}),
    CaseName<EnrolCase>);

// ---------- client data ----------

TEST_F(WebauthnClientTest, ClientDataHoldsThePagesOriginAndChallenge) {
    SoftKey key({.pin = kPin});
    SoftKeySource source({&key});
    // Two answers, because creating and asserting are separate exchanges and each asks for the PIN
    // once.
    ScriptedPin pin({kPin, kPin});
    CreateRequest create = create_request();
    auto made = make_credential(create, source, pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<CreateResult>(made)) << describe(made);
    GetRequest get = get_request(std::get<CreateResult>(made).raw_id);
    auto got = get_assertion(get, source, pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<GetResult>(got)) << describe(got);

    struct Seen {
        const char* type;
        Bytes json;
        Bytes challenge;
    };
    // Each request carries its own challenge, so pairing every client data with the challenge of
    // its own request would expose a mix-up between the two exchanges.
    for (const Seen& s : {Seen{"webauthn.create", std::get<CreateResult>(made).client_data_json, create.challenge},
                          Seen{"webauthn.get", std::get<GetResult>(got).client_data_json, get.challenge}}) {
        const auto parsed = nlohmann::json::parse(to_string(s.json));
        EXPECT_EQ(parsed["type"], s.type);
        EXPECT_EQ(parsed["challenge"], b64(s.challenge));
        EXPECT_EQ(parsed["origin"], kPageOrigin);
        EXPECT_EQ(parsed["crossOrigin"], false);
    }
}

// The origin holds a quote, a backslash, a newline and text that imitates a crossOrigin member.
// Pasted in without escaping, it would end its string early and could add or replace members.
TEST(WebauthnClientData, OddOriginTextStaysInsideItsMember) {
    const std::string origin = "vesk://a\"pp\\\n\",\"crossOrigin\":true";
    const auto parsed = nlohmann::json::parse(to_string(client_data_json("webauthn.get", Bytes{0xfb, 0xff}, origin)));
    EXPECT_EQ(parsed["origin"], origin);
    // The bytes fb ff split into the six-bit values 62, 63 and 60, which base64url writes as "-_8"
    // without padding. Plain base64 would give "+/8=".
    EXPECT_EQ(parsed["challenge"], "-_8");
    EXPECT_EQ(parsed["crossOrigin"], false);
    // Type, challenge, origin and crossOrigin, with nothing added by the origin text.
    EXPECT_EQ(parsed.size(), 4u);
}

// ---------- PIN ----------

TEST_F(WebauthnClientTest, WrongPinIsAskedAgainWithTheTriesLeft) {
    SoftKey key({.pin = kPin, .pin_retries = 8});
    SoftKeySource source({&key});
    ScriptedPin pin({"0000", "1111", kPin});
    auto made = make_credential(create_request(), source, pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<CreateResult>(made)) << describe(made);
    ASSERT_EQ(pin.asked.size(), 3u);
    EXPECT_FALSE(pin.asked[0].after_wrong);
    // The first prompt already shows the key's full count. Each wrong PIN then costs one try, so
    // the prompts report 8, 7 and 6.
    EXPECT_EQ(pin.asked[0].retries, 8);
    EXPECT_TRUE(pin.asked[1].after_wrong);
    EXPECT_EQ(pin.asked[1].retries, 7);
    EXPECT_EQ(pin.asked[2].retries, 6);
    EXPECT_EQ(key.pin_retries(), 8);  // a right PIN restores the count
}

// CTAP2 allows PINs of at least 4 characters and at most 63 bytes, so "123" and 64 sevens can be
// turned down before the key is asked. The count therefore stays at 8 for all three prompts,
// though the later ones still say that the previous entry was wrong.
TEST_F(WebauthnClientTest, PinOfAnImpossibleLengthIsAskedAgainWithoutSpendingATry) {
    SoftKey key({.pin = kPin, .pin_retries = 8});
    SoftKeySource source({&key});
    ScriptedPin pin({"123", std::string(64, '7'), kPin});
    auto made = make_credential(create_request(), source, pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<CreateResult>(made)) << describe(made);
    ASSERT_EQ(pin.asked.size(), 3u);
    for (std::size_t k = 0; k < pin.asked.size(); ++k) EXPECT_EQ(pin.asked[k].retries, 8) << "prompt " << k;
    EXPECT_TRUE(pin.asked[1].after_wrong);
    EXPECT_TRUE(pin.asked[2].after_wrong);
}

// One way for PIN entry to fail: the tries left at the start, the scripted answers, a fragment of
// the expected message and the tries left afterwards.
struct PinFailureCase {
    const char* name;
    int retries;
    std::deque<std::optional<std::string>> answers;
    const char* message_part;
    int retries_after;
};

class PinFailures : public WebauthnClientTest, public ::testing::WithParamInterface<PinFailureCase> {};

TEST_P(PinFailures, EndInNotAllowedWithoutQuotingThePin) {
    const PinFailureCase& c = GetParam();
    SoftKey key({.pin = kPin, .pin_retries = c.retries});
    SoftKeySource source({&key});
    ScriptedPin pin(c.answers);
    auto made = make_credential(create_request(), source, pin, cancel_);
    // Refers into made, which has to outlive the checks below.
    const DomError& e = error_of(made);
    EXPECT_EQ(e.name, "NotAllowedError") << describe(made);
    EXPECT_NE(e.message.find(c.message_part), std::string::npos) << e.message;
    // An empty answer stands for a dismissed prompt and has no text to look for; each PIN that was
    // scripted must be absent from the message.
    for (const auto& answer : c.answers)
        if (answer) {
            EXPECT_EQ(e.message.find(*answer), std::string::npos) << "the PIN appears in: " << e.message;
        }
    EXPECT_EQ(key.pin_retries(), c.retries_after);
    EXPECT_EQ(key.credential_count(), 0u);
}

// Three wrong PINs in a row take the count from 8 to 5 and end the exchange, so the fourth answer
// is never tried. With one try left, a wrong PIN blocks the key at 0 and the right PIN next in the
// script no longer helps.
INSTANTIATE_TEST_SUITE_P(
    Pins, PinFailures,
    ::testing::Values(PinFailureCase{"PromptCancelled", 8, {std::nullopt}, "cancelled", 8},
                      PinFailureCase{"ThreeWrongInARow", 8, {"9870", "9871", "9872", "9873"}, "unplug", 5},
                      PinFailureCase{"LastTryWrong", 1, {"9870", kPin}, "blocked", 0},
                      PinFailureCase{"AlreadyBlocked", 0, {kPin}, "blocked", 0}),
    CaseName<PinFailureCase>);

// Verification is required but this key has no means of doing it, so the request fails without a
// prompt: there is no PIN that could be typed in.
TEST_F(WebauthnClientTest, VerificationRequiredOnAKeyWithoutPinOrUvIsRefused) {
    SoftKey key;  // no PIN, no built-in check
    SoftKeySource source({&key});
    ScriptedPin pin;
    auto made = make_credential(create_request(), source, pin, cancel_);
    EXPECT_EQ(error_of(made).name, "NotAllowedError");
    EXPECT_NE(error_of(made).message.find("no PIN"), std::string::npos) << describe(made);
    EXPECT_TRUE(pin.asked.empty());
    EXPECT_EQ(key.credential_count(), 0u);
}

// ---------- keys that misbehave ----------

struct FaultCase {
    const char* name;
    Behaviour behaviour;
    // Long where the fault itself ends the exchange, and 250 ms where only the timeout can.
    int timeout_ms;
    const char* message_part;
};

class KeyFaults : public WebauthnClientTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(KeyFaults, EndInNotAllowedForCreateAndGet) {
    const FaultCase& c = GetParam();
    SoftKey key({.pin = kPin});
    // Enrolled while the key still behaves. This gives the later assertion a credential to ask
    // for, and the count of 1 after the failed creation shows that nothing was added.
    const Bytes id = enrol(key);
    ASSERT_FALSE(id.empty());
    key.set_behaviour(c.behaviour);
    SoftKeySource source({&key});

    ScriptedPin pin({kPin, kPin});
    CreateRequest create = create_request();
    create.timeout_ms = c.timeout_ms;
    auto made = make_credential(create, source, pin, cancel_);
    EXPECT_EQ(error_of(made).name, "NotAllowedError") << describe(made);
    EXPECT_NE(error_of(made).message.find(c.message_part), std::string::npos) << describe(made);
    EXPECT_EQ(key.credential_count(), 1u);

    // An unplugged key does not come back, so the assertion and the recovery check below apply
    // only to the other faults.
    if (c.behaviour == Behaviour::Unplugged || c.behaviour == Behaviour::UnpluggedAtPin) return;  // gone
    GetRequest get = get_request(id);
    get.timeout_ms = c.timeout_ms;
    ScriptedPin get_pin({kPin});
    auto got = get_assertion(get, source, get_pin, cancel_);
    EXPECT_EQ(error_of(got).name, "NotAllowedError") << describe(got);
    EXPECT_NE(error_of(got).message.find(c.message_part), std::string::npos) << describe(got);

    // The key answers normally again once it behaves.
    key.set_behaviour(Behaviour::Touched);
    ScriptedPin again_pin({kPin});
    auto again = get_assertion(get_request(id), source, again_pin, cancel_);
    EXPECT_TRUE(std::holds_alternative<GetResult>(again)) << describe(again);
}

// Refusals, unreadable answers, error reports and unplugging are noticed at once and have their
// own messages. An answer on another channel or one cut short never completes a reply for this
// client, so it ends like silence, at the timeout.
INSTANTIATE_TEST_SUITE_P(
    Faults, KeyFaults,
    ::testing::Values(FaultCase{"Refused", Behaviour::Refused, 20000, "refused"},
                      FaultCase{"NeverTouchedTimesOut", Behaviour::NeverTouched, 250, "not used in time"},
                      FaultCase{"SilentTimesOut", Behaviour::Silent, 250, "not used in time"},
                      FaultCase{"Garbage", Behaviour::Garbage, 20000, "could not be read"},
                      FaultCase{"WrongShape", Behaviour::WrongShape, 20000, "could not be read"},
                      FaultCase{"ErrorReport", Behaviour::ErrorFrame, 20000, "stopped answering"},
                      FaultCase{"AnswerOnAnotherChannel", Behaviour::ForeignChannel, 250, "not used in time"},
                      FaultCase{"TruncatedAnswer", Behaviour::Truncated, 250, "not used in time"},
                      FaultCase{"UnpluggedMidExchange", Behaviour::Unplugged, 20000, "stopped answering"},
                      FaultCase{"UnpluggedDuringPin", Behaviour::UnpluggedAtPin, 20000, "stopped answering"}),
    CaseName<FaultCase>);

// Cancels from a second thread while make_credential blocks in this one, and expects the cancel to
// reach the key as well as the caller.
TEST_F(WebauthnClientTest, CancelEndsAnExchangeWaitingForATouch) {
    SoftKey key({.pin = kPin});
    key.set_behaviour(Behaviour::NeverTouched);
    SoftKeySource source({&key});
    ScriptedPin pin({kPin});
    CreateRequest create = create_request();
    create.timeout_ms = 120000;  // only the cancel can end it in reasonable time

    // Waits until the key reports that it wants a touch; a flag raised earlier would end the
    // request before it got to the state under test.
    std::thread canceller([&] {
        while (!key.awaiting_touch()) std::this_thread::yield();
        cancel_.cancelled = true;
    });
    auto made = make_credential(create, source, pin, cancel_);
    canceller.join();
    EXPECT_EQ(error_of(made).name, "NotAllowedError") << describe(made);
    EXPECT_NE(error_of(made).message.find("cancelled"), std::string::npos) << describe(made);
    EXPECT_EQ(key.cancels_honoured(), 1);  // the key itself was told, not just the caller
    EXPECT_EQ(key.credential_count(), 0u);
}

// The flag is raised before the call, so not even the PIN prompt may appear.
TEST_F(WebauthnClientTest, AlreadyCancelledRequestNeverReachesTheKey) {
    SoftKey key({.pin = kPin});
    SoftKeySource source({&key});
    ScriptedPin pin({kPin});
    cancel_.cancelled = true;
    auto made = make_credential(create_request(), source, pin, cancel_);
    EXPECT_EQ(error_of(made).name, "NotAllowedError") << describe(made);
    EXPECT_TRUE(pin.asked.empty());
    EXPECT_EQ(key.credential_count(), 0u);
}

// ---------- which key, which credential ----------

TEST_F(WebauthnClientTest, ExcludedCredentialIsInvalidState) {
    SoftKey key({.pin = kPin});
    const Bytes id = enrol(key);
    SoftKeySource source({&key});
    ScriptedPin pin({kPin});
    CreateRequest create = create_request();
    // The list mixes an id the key has never seen with one it holds; a single match is enough to
    // refuse the creation.
    create.exclude_ids = {Bytes{1, 2, 3}, id};
    auto made = make_credential(create, source, pin, cancel_);
    EXPECT_EQ(error_of(made).name, "InvalidStateError") << describe(made);
    EXPECT_EQ(key.credential_count(), 1u);
}

struct NoKeyCase {
    const char* name;
    // Paths the source lists as devices but which fail to open.
    std::vector<std::string> dead_paths;
};

class NoUsableKey : public WebauthnClientTest, public ::testing::WithParamInterface<NoKeyCase> {};

TEST_P(NoUsableKey, IsNotAllowedForCreateAndGet) {
    // No working key in either row, so both operations must fail before anybody is asked for a
    // PIN.
    SoftKeySource source({}, GetParam().dead_paths);
    ScriptedPin pin({kPin});
    auto made = make_credential(create_request(), source, pin, cancel_);
    EXPECT_EQ(error_of(made).name, "NotAllowedError") << describe(made);
    auto got = get_assertion(get_request(Bytes{1, 2, 3}), source, pin, cancel_);
    EXPECT_EQ(error_of(got).name, "NotAllowedError") << describe(got);
    EXPECT_TRUE(pin.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, NoUsableKey,
                         ::testing::Values(NoKeyCase{"NoneAttached", {}},
                                           NoKeyCase{"OnlyKeysThatDoNotOpen", {"soft-fido:gone", "soft-fido:also-gone"}}),
                         CaseName<NoKeyCase>);

// One dead path next to a working key must not fail the request; the credential ends up on the key
// that opens.
TEST_F(WebauthnClientTest, KeyThatDoesNotOpenIsSkipped) {
    SoftKey key({.pin = kPin});
    SoftKeySource source({&key}, {"soft-fido:gone"});
    ScriptedPin pin({kPin});
    auto made = make_credential(create_request(), source, pin, cancel_);
    EXPECT_TRUE(std::holds_alternative<CreateResult>(made)) << describe(made);
    EXPECT_EQ(key.credential_count(), 1u);
}

// A prompt nobody answers: it gives up exactly when it is told to.
class UnansweredPin final : public PinPrompt {
public:
    // Notes the deadline it was given, then blocks until that moment and returns no answer, so a
    // caller that passes too late a deadline is held up for just as long.
    std::optional<std::string> ask(bool, int, Deadline deadline) override {
        given = deadline;
        std::this_thread::sleep_until(deadline);
        return std::nullopt;
    }
    std::optional<Deadline> given;
};

TEST_F(WebauthnClientTest, UnansweredPinPromptEndsTheExchangeAtItsTimeout) {
    SoftKey key({.pin = kPin});
    const Bytes id = enrol(key);
    ASSERT_FALSE(id.empty());
    SoftKeySource source({&key});
    // Asserting runs first and creating second on the same key, each with a new prompt so that a
    // recorded deadline cannot carry over.
    for (const bool creating : {false, true}) {
        SCOPED_TRACE(creating ? "create" : "get");
        UnansweredPin pin;
        // Taken before the request is built, so the request's own start is no earlier and its
        // deadline no less than 400 ms after this point.
        const auto started = std::chrono::steady_clock::now();
        std::string outcome;
        if (creating) {
            CreateRequest request = create_request();
            request.timeout_ms = 400;
            outcome = describe(make_credential(request, source, pin, cancel_));
        } else {
            GetRequest request = get_request(id);
            request.timeout_ms = 400;
            outcome = describe(get_assertion(request, source, pin, cancel_));
        }
        const auto finished = std::chrono::steady_clock::now();
        ASSERT_TRUE(pin.given.has_value()) << "the prompt was not asked";
        // The prompt's deadline is the request's own (400 ms from its start),
        // and the exchange ended when the prompt gave up at it.
        EXPECT_GE(*pin.given, started + std::chrono::milliseconds(400));
        // The prompt slept until its deadline, so the exchange cannot have finished before it. A
        // much longer deadline would fit these bounds too, but would show as a slow test.
        EXPECT_LE(*pin.given, finished);
        // The prompt returned no answer, just as a dismissed one does, yet the outcome must be the
        // timeout message and not the one for a cancelled prompt.
        EXPECT_EQ(outcome, "NotAllowedError: The security key was not used in time. Try again and touch the key when it blinks.");
    }
    // Only the credential enrolled at the start; the timed-out creation stored nothing.
    EXPECT_EQ(key.credential_count(), 1u);
}

// With two keys attached, asserting has to find the key that holds the credential, while creating
// takes the first in the list.
TEST_F(WebauthnClientTest, SeveralKeysEnrolOnTheFirstAndAssertWithTheOneHoldingTheCredential) {
    SoftKey first({.pin = kPin});
    SoftKey second({.pin = kPin});
    const Bytes on_second = enrol(second);
    ASSERT_FALSE(on_second.empty());

    SoftKeySource both({&first, &second});
    ScriptedPin pin({kPin});
    auto got = get_assertion(get_request(on_second), both, pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<GetResult>(got)) << describe(got);
    EXPECT_EQ(std::get<GetResult>(got).raw_id, on_second);
    // The first key lacks the credential and is passed over without a prompt, so the user types
    // one PIN and not one per key.
    EXPECT_EQ(pin.asked.size(), 1u);
    auto verified = gate_.verify_assertion(assertion_input(std::get<GetResult>(got)));
    EXPECT_TRUE(verified.ok()) << verified.error();

    ScriptedPin enrol_pin({kPin});
    auto made = make_credential(create_request(), both, enrol_pin, cancel_);
    ASSERT_TRUE(std::holds_alternative<CreateResult>(made)) << describe(made);
    // The first key had none before and now holds the new credential, while the second still has
    // only the one enrolled earlier.
    EXPECT_EQ(first.credential_count(), 1u);
    EXPECT_EQ(second.credential_count(), 1u);
}

// Algorithm lists for the page and the key that share no entry.
struct AlgorithmCase {
    const char* name;
    std::vector<int> page;
    std::vector<int> key;
};

class NoCommonAlgorithm : public WebauthnClientTest, public ::testing::WithParamInterface<AlgorithmCase> {};

TEST_P(NoCommonAlgorithm, IsNotSupported) {
    SoftKey key({.pin = kPin, .algorithms = GetParam().key});
    SoftKeySource source({&key});
    ScriptedPin pin({kPin});
    CreateRequest create = create_request();
    create.algorithms = GetParam().page;
    auto made = make_credential(create, source, pin, cancel_);
    // A mismatch has its own error name, which keeps it apart from the NotAllowedError of
    // refusals, timeouts and missing keys.
    EXPECT_EQ(error_of(made).name, "NotSupportedError") << describe(made);
    EXPECT_EQ(key.credential_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, NoCommonAlgorithm,
                         ::testing::Values(AlgorithmCase{"PageAsksOnlyRs256", {-257}, {-7, -8}},
                                           AlgorithmCase{"KeyLacksThePagesType", {-8}, {-7}}),
                         CaseName<AlgorithmCase>);

TEST_F(WebauthnClientTest, AssertionForACredentialTheKeyLacksIsNotAllowed) {
    SoftKey key({.pin = kPin});
    // The key does hold a credential for this site, so the failure below comes from the id and not
    // from an empty key.
    enrol(key);
    SoftKeySource source({&key});
    ScriptedPin pin({kPin});
    auto got = get_assertion(get_request(Bytes(16, 0x01)), source, pin, cancel_);
    EXPECT_EQ(error_of(got).name, "NotAllowedError") << describe(got);
    EXPECT_NE(error_of(got).message.find("no passkey"), std::string::npos) << describe(got);
}

// The id must equal the origin's host or be a parent of it at a dot. Port and path do not count,
// so wallet.example.com:8443/x may use example.com. "pp" ends "app" and "example.com" ends
// "badexample.com", but neither match starts at a label, so both are refused, as are an empty id
// and an origin without a scheme.
TEST_F(WebauthnClientTest, RelyingPartyMustBeThePagesHostOrAParentDomain) {
    struct Case {
        std::string origin;
        std::string rp_id;
        const char* expected;  // with no key attached, a request that passes ends in NotAllowedError
    };
    const std::vector<Case> cases = {
        {"vesk://app", "app", "NotAllowedError"},
        {"https://wallet.example.com:8443/x", "example.com", "NotAllowedError"},
        {"https://wallet.example.com", "wallet.example.com", "NotAllowedError"},
        {"vesk://app", "evil.example", "SecurityError"},
        {"vesk://app", "pp", "SecurityError"},
        {"https://badexample.com", "example.com", "SecurityError"},
        {"vesk://app", "", "SecurityError"},
        {"app", "app", "SecurityError"},
    };
    // With no key to find, NotAllowedError means the id was accepted and the search for a key came
    // up empty. SecurityError means the request was stopped before that.
    SoftKeySource no_keys({});
    ScriptedPin pin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin + " / " + c.rp_id);
        CreateRequest create = create_request();
        create.origin = c.origin;
        create.rp_id = c.rp_id;
        EXPECT_EQ(error_of(make_credential(create, no_keys, pin, cancel_)).name, c.expected);
        GetRequest get = get_request(Bytes{1});
        get.origin = c.origin;
        get.rp_id = c.rp_id;
        EXPECT_EQ(error_of(get_assertion(get, no_keys, pin, cancel_)).name, c.expected);
    }
}

// ---------- byte layouts ----------

TEST(WebauthnAttestation, UnwrapsOnlyAByteStringThatFillsItsInput) {
    struct Case {
        const char* name;
        Bytes cbor;
        std::optional<Bytes> expected;
    };
    const Bytes long_payload(300, 0xab);
    // The initial byte 0x59 marks a byte string whose length follows in two bytes: 01 2c is 256 +
    // 44 = 300, the size of the payload appended next.
    Bytes long_cbor{0x59, 0x01, 0x2c};
    long_cbor.insert(long_cbor.end(), long_payload.begin(), long_payload.end());
    // The top three bits of the first byte give the type and the low five the length: 0x43 is
    // three bytes and 0x63 is text. 0x44 promises four bytes where three follow, and 0x42 leaves
    // one over. Both are refused, as is the indefinite form 0x5f.
    const std::vector<Case> cases = {
        {"short form", {0x43, 1, 2, 3}, Bytes{1, 2, 3}},
        {"two-byte length", long_cbor, long_payload},
        {"empty", {0x40}, Bytes{}},
        {"text, not bytes", {0x63, 'a', 'b', 'c'}, std::nullopt},
        {"length beyond the input", {0x44, 1, 2, 3}, std::nullopt},
        {"trailing byte", {0x42, 1, 2, 3}, std::nullopt},
        {"truncated length", {0x59, 0x01}, std::nullopt},
        {"indefinite length", {0x5f, 0x41, 1, 0xff}, std::nullopt},
    };
    for (const Case& c : cases) {
        // An empty byte string unwraps to an empty value, which has to stay distinct from the
        // nullopt of a refusal.
        EXPECT_EQ(unwrap_cbor_bytes(c.cbor.data(), c.cbor.size()), c.expected) << c.name;
    }
    // No input at all is refused as well, and the null pointer must not be read.
    EXPECT_EQ(unwrap_cbor_bytes(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace vesk::webauthn

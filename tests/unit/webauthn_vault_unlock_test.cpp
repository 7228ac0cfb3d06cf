// End to end through the host commands the page calls: the client enrols and
// asserts with a software security key, the host's passkey gate checks the
// results, and vault_unlock opens once per verified assertion.
#include <gtest/gtest.h>

#include "../fixtures/vault/scripted_tools.hpp"
#include "passkey/b64url.hpp"
#include "passkey/gate.hpp"
#include "soft_fido/soft_fido.hpp"
#include "webauthn/webauthn_client.hpp"

namespace vesk::webauthn {
namespace {

using soft_fido::SoftKey;
using soft_fido::SoftKeySource;
using testing::SiblingMachine;

// Shared by the software key and the prompt, so the PIN typed matches the one the key expects.
const std::string kPin = "246810";

class EnterPin final : public PinPrompt {
public:
    // Answers at once and ignores its arguments, so no test waits for a person or a deadline.
    std::optional<std::string> ask(bool, int, Deadline) override { return kPin; }
};

std::string b64(const Bytes& b) { return b64url_encode(std::string(b.begin(), b.end())); }

// The host issues the challenge as base64url text, while the client requests take raw bytes. Gives
// empty Bytes when the command fails or the text does not decode, so the caller gets no error of
// its own here.
Bytes host_challenge() {
    const auto issued = SiblingMachine::call("webauthn_challenge");
    if (!issued) return {};
    const auto bytes = b64url_decode((*issued)["challenge"].get<std::string>());
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes();
}

// A gated unlock is a command that succeeds but carries passkey_required. An error result, or a
// reply without that member, does not count as gated.
bool gated(const CmdResult& unlock) { return unlock.ok() && (*unlock).value("passkey_required", false); }

// The parameter is the COSE algorithm number, so the whole sequence runs once for ES256 (-7) and
// once for EdDSA (-8).
class WebauthnVaultUnlock : public ::testing::TestWithParam<int> {
protected:
    // The stamp lives outside the fixture, so it is cleared on both sides of a test to keep one
    // run's state from reaching the next.
    void SetUp() override { wa_clear_fresh_stamp(); }
    void TearDown() override { wa_clear_fresh_stamp(); }

    SiblingMachine machine;
    // Built from machine, so it must stay declared after it: members are initialised in
    // declaration order.
    testing::ScriptedTool vault = machine.vault_tool();
};

TEST_P(WebauthnVaultUnlock, OneAssertionOpensOneUnlockAndCannotBeReplayed) {
    SoftKey key({.pin = kPin});
    SoftKeySource source({&key});
    EnterPin pin;
    CancelFlag cancel;
    vault.answer("{\"ok\":true}\n");

    CreateRequest create;
    create.origin = "vesk://app";
    create.rp_id = "app";
    create.rp_name = "Vesk Wallet";
    create.user_id = Bytes(16, 7);
    create.user_name = "veskwallet:local";
    create.challenge = host_challenge();
    // A single algorithm is offered, which is why the registered one can be compared with the
    // parameter below.
    create.algorithms = {GetParam()};
    create.user_verification = "required";
    create.resident_key = "preferred";
    auto made = make_credential(create, source, pin, cancel);
    // gtest evaluates the streamed message only on failure; on success std::get<DomError> would
    // throw.
    ASSERT_TRUE(std::holds_alternative<CreateResult>(made)) << std::get<DomError>(made).message;
    const CreateResult& cred = std::get<CreateResult>(made);
    const auto registered = SiblingMachine::call("webauthn_register", {{"credentialId", b64(cred.raw_id)},
                                                                      {"attestationObject", b64(cred.attestation_object)},
                                                                      {"clientDataJson", b64(cred.client_data_json)},
                                                                      {"name", nullptr}});
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ((*registered)["alg"], GetParam());
    // Once a passkey is registered, the password alone no longer opens the vault.
    EXPECT_TRUE(gated(SiblingMachine::call("vault_unlock", {{"password", "correct horse"}})));

    GetRequest get;
    get.origin = create.origin;
    get.rp_id = create.rp_id;
    // A fresh challenge, separate from the one used for enrolment.
    get.challenge = host_challenge();
    get.allow_ids = {cred.raw_id};
    get.user_verification = "required";
    auto got = get_assertion(get, source, pin, cancel);
    ASSERT_TRUE(std::holds_alternative<GetResult>(got)) << std::get<DomError>(got).message;
    const GetResult& assertion = std::get<GetResult>(got);
    // Kept in a variable because the replay below sends exactly the same values again.
    const Json verify_args{{"credentialId", b64(assertion.raw_id)},
                           {"authenticatorData", b64(assertion.authenticator_data)},
                           {"clientDataJson", b64(assertion.client_data_json)},
                           {"signature", b64(assertion.signature)}};
    const auto verified = SiblingMachine::call("webauthn_verify", verify_args);
    ASSERT_TRUE(verified) << verified.error();

    const auto unlocked = SiblingMachine::call("vault_unlock", {{"password", "correct horse"}});
    ASSERT_TRUE(unlocked) << unlocked.error();
    EXPECT_EQ(*unlocked, (Json{{"ok", true}}));
    // The gated attempt before the assertion never reached the vault tool; only this unlock did.
    EXPECT_EQ(vault.calls().size(), 1u);
    EXPECT_TRUE(gated(SiblingMachine::call("vault_unlock", {{"password", "correct horse"}})));

    // Nothing differs from the first verification except that its challenge has already been used,
    // so the refusal must name the challenge.
    const auto replayed = SiblingMachine::call("webauthn_verify", verify_args);
    ASSERT_FALSE(replayed);
    EXPECT_NE(replayed.error().find("challenge not recognized"), std::string::npos) << replayed.error();
    EXPECT_TRUE(gated(SiblingMachine::call("vault_unlock", {{"password", "correct horse"}})));
    // Of four vault_unlock calls, three were gated and one ran the tool.
    EXPECT_EQ(vault.calls().size(), 1u);
}

// Test names may not contain a minus sign, so the numbers are mapped to words. Any value other
// than -7 is labelled EdDsa, so a third algorithm needs its own name to avoid a duplicate.
INSTANTIATE_TEST_SUITE_P(KeyTypes, WebauthnVaultUnlock, ::testing::Values(-7, -8),
                         [](const ::testing::TestParamInfo<int>& row) { return row.param == -7 ? "Es256" : "EdDsa"; });

}  // namespace
}  // namespace vesk::webauthn

// The webauthn commands and the vault's predicates share one process-wide
// gate: an enrolment through the command bodies turns the gate on, an
// assertion opens it, clearing the stamp closes it again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bridge/args.hpp"
#include "commands/passkey/passkey.hpp"
#include "passkey/gate.hpp"
#include "passkey_gate_fixture.hpp"

namespace vesk {
namespace {

using test::SoftAlg;
using test::SoftAuthenticator;

// Runs the command bodies with JSON arguments and checks their effect through the free wa_
// functions the vault uses. Since the gate outlives a test, the fixture points VESKCHAT_DIR at a
// temporary directory and afterwards clears the freshness stamp and restores the variable. The one
// test follows the required order: fetch a challenge, register, fetch another challenge, verify.
class PasskeyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir();
        // Remembers whether the variable was set at all, because TearDown must unset it rather
        // than restore an empty value when it was not.
        if (const char* v = std::getenv("VESKCHAT_DIR")) saved_ = v;
        ::setenv("VESKCHAT_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // Freshness lives in the process-wide gate, so without this it could leak into the next
        // test that runs in the same process.
        wa_clear_fresh_stamp();
        if (saved_) ::setenv("VESKCHAT_DIR", saved_->c_str(), 1);
        else ::unsetenv("VESKCHAT_DIR");
        std::filesystem::remove_all(dir_);
    }
    static CmdResult call(CmdResult (*body)(const Args&), const Json& args) { return body(Args(args)); }
    static std::string challenge() { return (*call(cmd_webauthn_challenge, Json::object()))["challenge"]; }

    std::filesystem::path dir_;
    std::optional<std::string> saved_;
};

TEST_F(PasskeyCommands, EnrolAssertUnlockCycle) {
    const auto state = call(cmd_webauthn_state, Json::object());
    ASSERT_TRUE(state.ok());
    EXPECT_EQ((*state)["path"], (dir_ / "webauthn.json").string());
    EXPECT_FALSE(wa_gate_active());

    SoftAuthenticator auth(SoftAlg::Es256);
    // The challenge has to be issued first, since it is embedded in the client data that is then
    // sent back.
    const std::string create = test::client_data_text("webauthn.create", challenge(), test::kOrigin);
    // 0x45 is user present (0x01), user verified (0x04) and attested credential data (0x40); the
    // counter starts at 0.
    const std::string att = test::attestation_object("none", auth.auth_data("localhost", 0x45, 0));
    const auto enrolled = call(cmd_webauthn_register, {{"credentialId", auth.id_b64()},
                                                       {"attestationObject", b64url_encode(att)},
                                                       {"clientDataJson", b64url_encode(create)},
                                                       {"name", nullptr}});
    ASSERT_TRUE(enrolled.ok()) << enrolled.error();
    EXPECT_TRUE(wa_gate_active());
    // Enrolling activates the gate but does not count as proof of presence, so the removal that
    // follows is refused.
    EXPECT_FALSE(wa_passkey_fresh());
    EXPECT_EQ(call(cmd_webauthn_remove, {{"credentialId", auth.id_b64()}}).error(),
              "prove it's you first: run a passkey assertion (fresh within the last 120s) before removing");

    const std::string get = test::client_data_text("webauthn.get", challenge(), test::kOrigin);
    // 0x05 is the same flags without 0x40, since an assertion carries no attested key.
    const std::string data = auth.auth_data("localhost", 0x05, 1);
    // The signature covers exactly the data and client text sent beside it; building either one
    // anew for the request could break verification.
    const auto verified = call(cmd_webauthn_verify, {{"credentialId", auth.id_b64()},
                                                     {"authenticatorData", b64url_encode(data)},
                                                     {"clientDataJson", b64url_encode(get)},
                                                     {"signature", b64url_encode(auth.sign_assertion(data, get))}});
    ASSERT_TRUE(verified.ok()) << verified.error();
    EXPECT_TRUE(wa_passkey_fresh());
    EXPECT_TRUE((*call(cmd_webauthn_state, Json::object()))["fresh_assertion"].get<bool>());

    wa_clear_fresh_stamp();  // what a successful unlock does
    EXPECT_FALSE(wa_passkey_fresh());
    EXPECT_TRUE(wa_gate_active());

    // Switching the gate off takes a fresh assertion, as removing does.
    EXPECT_EQ(call(cmd_webauthn_set_require, {{"require", false}}).error(),
              "prove it's you first: run a passkey assertion (fresh within the last 120s) before turning the "
              "passkey requirement off");
    // The refused call must have left the requirement switched on.
    EXPECT_TRUE(wa_gate_active());
}

}  // namespace
}  // namespace vesk

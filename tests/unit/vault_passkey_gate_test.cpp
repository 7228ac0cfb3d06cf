// The passkey gate in front of password unlock, through the real passkey
// store file and a real ES256 assertion verified by the host.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "../fixtures/vault/scripted_tools.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/vault/vault.hpp"
#include "core/codec.hpp"
#include "passkey/b64url.hpp"
#include "passkey/gate.hpp"

namespace vesk {
namespace {

using testing::ScriptedTool;
using testing::SiblingMachine;

// The stored credential and the signed client data both take their origin from this constant, so
// the two agree in these tests.
constexpr const char* kOrigin = "http://localhost:8765";
constexpr const char* kRpId = "localhost";
constexpr const char* kCredentialId = "Y3JlZC1vbmU";

// Compared as a whole object, so a change to the error wording or an extra field in the reply
// fails the tests.
const Json kGated{{"ok", false},
                  {"passkey_required", true},
                  {"error", "passkey assertion required before password unlock (Settings \u2192 Security)"}};

Json store(bool require, const std::vector<Json>& credentials) {
    return Json{{"version", 1}, {"require_passkey", require}, {"credentials", credentials}};
}

// The counter starts at 0, and the assertions below carry 1, so they count as newer than the
// stored one. The COSE text is only put to use when an assertion is verified, which is why the
// table test can pass the stub "a5".
Json credential(const std::string& cose_hex) {
    return Json{{"id", kCredentialId}, {"name", "test key"},  {"alg", -7},         {"cose_hex", cose_hex},
                {"counter", 0},        {"created_ts", 1},     {"last_used_ts", 0}, {"origin", kOrigin},
                {"rp_id", kRpId}};
}

// Lets unique_ptr release the OpenSSL key through its own free function, since plain delete would
// be wrong for it.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A P-256 authenticator: its COSE key for the store, and assertion signatures.
class TestAuthenticator {
public:
    TestAuthenticator() : key_(EVP_EC_gen("P-256")) {}

    // Key generation yields null on failure and a constructor cannot use ASSERT, so each test
    // checks this before asking for the key or a signature.
    [[nodiscard]] bool ready() const { return key_ != nullptr; }

    // Exports the public key as an uncompressed point of 1 + 32 + 32 = 65 bytes, then wraps both
    // coordinates in a COSE map. The result is 10 + 32 + 3 + 32 = 77 bytes, or 154 hex digits.
    [[nodiscard]] std::string cose_hex() const {
        unsigned char point[65];
        std::size_t len = 0;
        EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
        const std::string raw(reinterpret_cast<const char*>(point), len);  // 04 || x || y
        // {1: 2, 3: -7, -1: 1, -2: x, -3: y}
        std::string cose("\xa5\x01\x02\x03\x26\x20\x01\x21\x58\x20", 10);
        // Offset 0 holds the 04 marker, so x is bytes 1 to 32 and y is bytes 33 to 64.
        cose += raw.substr(1, 32);
        cose += std::string("\x22\x58\x20", 3) + raw.substr(33, 32);
        return hex_encode(cose);
    }

    // Takes the unhashed message, because the digest-sign call applies SHA-256 itself. The first
    // EVP_DigestSign has no output buffer and only reports the size needed, and the second writes
    // the signature.
    [[nodiscard]] std::string sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
        std::size_t len = 0;
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get());
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        std::string signature(len, '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        // The size reported first is an upper limit. A DER-encoded ECDSA signature varies in
        // length, so unused bytes at the end must be cut off.
        signature.resize(len);
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

class VaultPasskeyGate : public ::testing::Test {
protected:
    // The freshness stamp lives outside the fixture and would outlast a test. Clearing it before
    // and after keeps one test's assertion from opening another test's gate.
    void SetUp() override { wa_clear_fresh_stamp(); }
    void TearDown() override { wa_clear_fresh_stamp(); }

    void write_store(const Json& value) const {
        testing::write_file(machine.chat_home() / "data" / "webauthn.json", value.dump(2));
    }

    // Asks the host for a challenge and answers it as the authenticator would.
    CmdResult assert_presence(const TestAuthenticator& authenticator, std::uint32_t counter) const {
        // A failed challenge call is returned as it is, so the caller's ASSERT prints the host's
        // own error.
        const auto challenge = SiblingMachine::call("webauthn_challenge");
        if (!challenge) return challenge;
        // This exact string is both hashed into the signed message and sent to the host.
        // Serialising it a second time in another form would break the signature.
        const std::string client_data =
            Json{{"type", "webauthn.get"}, {"challenge", (*challenge)["challenge"]}, {"origin", kOrigin}}.dump();
        // Authenticator data is the relying party hash (32 bytes), one flag byte and a four-byte
        // counter, 37 bytes in all.
        std::string auth_data = sha256(kRpId);
        auth_data += static_cast<char>(0x05);  // UP | UV
        // The counter goes out most significant byte first: 1 becomes 00 00 00 01.
        for (int shift = 24; shift >= 0; shift -= 8) auth_data += static_cast<char>((counter >> shift) & 0xFFU);
        // WebAuthn signs the authenticator data followed by the hash of the client data, not the
        // client data itself.
        const std::string signature = authenticator.sign(auth_data + sha256(client_data));
        return SiblingMachine::call("webauthn_verify", {{"credentialId", kCredentialId},
                                                        {"authenticatorData", b64url_encode(auth_data)},
                                                        {"clientDataJson", b64url_encode(client_data)},
                                                        {"signature", b64url_encode(signature)}});
    }

    // Must stay declared before the tool, because members are initialised in this order and the
    // tool is made from the machine.
    SiblingMachine machine;
    ScriptedTool vault = machine.vault_tool();
};

TEST_F(VaultPasskeyGate, StoreDecidesWhetherUnlockIsGated) {
    enum class Outcome { runs, gated, damaged };
    struct Case {
        const char* name;
        std::string store_text;  // empty: no store file
        Outcome outcome;
    };
    const std::vector<Case> cases{
        {"required with one passkey", store(true, {credential("a5")}).dump(), Outcome::gated},
        {"not required", store(false, {credential("a5")}).dump(), Outcome::runs},
        {"required but none enrolled", store(true, {}).dump(), Outcome::runs},
        {"no store file", "", Outcome::runs},
        // A store that cannot be read may hold enrolled keys: never taken for none.
        {"store that is not JSON", "{ nope", Outcome::damaged},
    };
    // Set once for the whole table: each case that reaches the tool gets this same reply.
    vault.answer("{\"ok\":true}\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without a store, so the one with empty text does not inherit the file
        // of the case before it.
        std::filesystem::remove(machine.chat_home() / "data" / "webauthn.json");
        if (!c.store_text.empty()) testing::write_file(machine.chat_home() / "data" / "webauthn.json", c.store_text);
        // Recorded calls add up over the loop, so each case compares with its own starting count.
        // The three cases that run take it from 0 to 3, and the damaged store must leave it at 3.
        const auto before = vault.calls().size();
        const auto result = SiblingMachine::call("vault_unlock", {{"password", "correct horse"}});
        // A refusal by the gate is still a successful command whose reply says ok is false, so
        // this holds for all outcomes.
        ASSERT_TRUE(result) << result.error();
        switch (c.outcome) {
            case Outcome::gated:
                EXPECT_EQ(*result, kGated);
                EXPECT_EQ(vault.calls().size(), before);
                break;
            case Outcome::damaged:
                EXPECT_EQ((*result)["ok"], false);
                EXPECT_EQ((*result)["passkey_store_damaged"], true);
                EXPECT_NE((*result)["error"].get<std::string>().find("move webauthn.json aside"), std::string::npos);
                EXPECT_EQ(vault.calls().size(), before);
                break;
            case Outcome::runs:
                EXPECT_EQ(*result, (Json{{"ok", true}}));
                EXPECT_EQ(vault.calls().size(), before + 1);
                break;
        }
    }
}

TEST_F(VaultPasskeyGate, OneVerifiedAssertionOpensOneSuccessfulUnlock) {
    const TestAuthenticator authenticator;
    ASSERT_TRUE(authenticator.ready());
    write_store(store(true, {credential(authenticator.cose_hex())}));

    const auto verified = assert_presence(authenticator, 1);
    ASSERT_TRUE(verified) << verified.error();

    // A wrong password is the tool's verdict and leaves the assertion usable.
    vault.answer("{\"ok\":false,\"bad_password\":true,\"attempts_remaining\":4}\n");
    // The stamp is checked after each attempt, so the test shows which one uses it up.
    const auto wrong = SiblingMachine::call("vault_unlock", {{"password", "wrong one"}});
    ASSERT_TRUE(wrong) << wrong.error();
    EXPECT_EQ((*wrong)["bad_password"], true);
    EXPECT_TRUE(wa_passkey_fresh());

    // A tool that exits 0 without a verdict has confirmed nothing: not an
    // unlock, and the assertion is not spent on it.
    vault.answer("unsealed, probably\n", 0);
    const auto silent = SiblingMachine::call("vault_unlock", {{"password", "correct horse"}});
    ASSERT_TRUE(silent) << silent.error();
    EXPECT_EQ((*silent)["ok"], false);
    EXPECT_EQ((*silent)["error"], "vault.py unlock returned no JSON verdict");
    EXPECT_TRUE(wa_passkey_fresh());

    vault.answer("{\"ok\":true}\n");
    const auto right = SiblingMachine::call("vault_unlock", {{"password", "correct horse"}});
    ASSERT_TRUE(right) << right.error();
    EXPECT_EQ(*right, (Json{{"ok", true}}));
    // Three runs so far: the wrong password, the silent tool and the successful unlock.
    EXPECT_EQ(vault.calls().size(), 3U);

    // Spent: the next unlock needs a new assertion.
    const auto again = SiblingMachine::call("vault_unlock", {{"password", "correct horse"}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, kGated);
    // The count stays at 3, so the refusal came without running the tool.
    EXPECT_EQ(vault.calls().size(), 3U);
}

// An unlock run that stopped at its limit or lost its output confirmed
// nothing: the assertion is not spent on it, and the next unlock may use it.
TEST_F(VaultPasskeyGate, AnUnlockRunThatFailedLeavesTheAssertionUsable) {
    const TestAuthenticator authenticator;
    ASSERT_TRUE(authenticator.ready());
    write_store(store(true, {credential(authenticator.cose_hex())}));
    const auto verified = assert_presence(authenticator, 1);
    ASSERT_TRUE(verified) << verified.error();

    const Json args{{"password", "correct horse"}};
    for (const Failure& fault : {fail(FailureKind::timeout, "/usr/bin/python3 unlock timed out after 120s"),
                                 fail(FailureKind::tool_failed, "wait failed: No child processes")}) {
        SCOPED_TRACE(fault.message);
        // Calls the command directly with a scripted runner, so that the run itself can fail. The
        // failure must come back with its kind unchanged, unlike a tool that ran without a
        // verdict, which gives an ordinary reply.
        const auto got = vault_unlock(Args(args), testing::ScriptedToolRunner{fault});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error_kind(), fault.kind);
        EXPECT_TRUE(wa_passkey_fresh());
    }
    // Uses the same assertion that outlived both faults, with no new challenge in between.
    const auto opened = vault_unlock(Args(args), testing::ScriptedToolRunner{testing::run_record(0, "{\"ok\":true}\n")});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, (Json{{"ok", true}}));
    EXPECT_FALSE(wa_passkey_fresh());
    // The runner passed in handled every attempt, so the fixture's own tool saw none.
    EXPECT_TRUE(vault.calls().empty());
}

}  // namespace
}  // namespace vesk

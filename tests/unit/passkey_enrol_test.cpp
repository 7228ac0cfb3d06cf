// Enrolment with a software authenticator: what is stored, and every refusal
// in the order the checks run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "passkey/store.hpp"
#include "passkey_gate_fixture.hpp"

namespace vesk {
namespace {

using test::attestation_object;
using test::cbor_text;
using test::client_data_text;
using test::Enrolment;
using test::kAt;
using test::kOrigin;
using test::kUp;
using test::kUv;
using test::PasskeyGateTest;
using test::SoftAlg;
using test::SoftAuthenticator;

// Drives enrolment end to end: a software authenticator supplies the key and authenticator data,
// the fixture's enrol() wraps them as a browser would, and the cases compare the gate's answer and
// often the store file read back from disk. enrol() draws a new challenge unless the case passes
// one, so cases about spent or unknown challenges supply their own. Once the store holds a key,
// another enrolment needs an assertion younger than 120 s, which is why assert_with runs between
// enrolments. The parameter on this class is the key algorithm, so one body covers both kinds.
class EnrolEachAlg : public test::PasskeyGateTest, public ::testing::WithParamInterface<SoftAlg> {};

TEST_P(EnrolEachAlg, StoresTheKeyAndReportsIt) {
    SoftAuthenticator auth(GetParam());
    // The counter is 7 rather than the default 0, so the stored value below can only have come
    // from the authenticator data.
    const auto result = enrol(auth, {.counter = 7});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (Json{{"ok", true}, {"alg", auth.alg()}, {"fmt", "none"}, {"enrolled", true}, {"require_passkey", true}}));

    // Reading the file again checks what was persisted, not what the gate answered.
    const WaStore store = wa_load(store_file()).value();
    ASSERT_EQ(store.credentials.size(), 1u);
    const WaCred& c = store.credentials[0];
    EXPECT_EQ(c.id, auth.id_b64());
    // No name was passed to enrol(), so the gate fills in this default.
    EXPECT_EQ(c.name, "platform authenticator");
    EXPECT_EQ(c.alg, auth.alg());
    EXPECT_EQ(c.cose_hex, hex_encode(auth.cose_key()));
    EXPECT_EQ(c.counter, 7u);
    // Exact equality holds because the fake clock moves only through advance().
    EXPECT_EQ(c.created_ts, clock_.unix_now());
    // Enrolling does not count as a use; the field stays 0 until an assertion sets it.
    EXPECT_EQ(c.last_used_ts, 0u);
    EXPECT_EQ(c.origin, kOrigin);
    EXPECT_EQ(c.rp_id, "localhost");

    struct stat info {};
    ASSERT_EQ(::stat(store_file().c_str(), &info), 0);
    // The mask keeps the nine permission bits and drops the file type bits that st_mode also
    // carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The parameterised body runs only for the values listed here, so a further algorithm must be
// added to this list.
INSTANTIATE_TEST_SUITE_P(Algs, EnrolEachAlg, ::testing::Values(SoftAlg::Es256, SoftAlg::Ed25519));

TEST_F(PasskeyGateTest, EnrolmentKeepsNameFormatAndExtensionsAfterTheKey) {
    SoftAuthenticator auth(SoftAlg::Es256);
    // Extensions (a CBOR map) after the COSE_Key are not part of the key.
    const std::string cose = auth.cose_key();
    // The flags add up to 0xC5: 0x01 + 0x04 + 0x40, plus 0x80, which announces extension data. The
    // cose override carries key and extension map back to back, so the gate has to find where the
    // key ends by parsing it.
    const auto result = enrol(auth, {.flags = kUp | kUv | kAt | 0x80, .fmt = "packed", .name = "Laptop",
                                     .cose = cose + test::cbor_map({{cbor_text("credProtect"), test::cbor_int(1)}})});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["fmt"], "packed");
    const WaStore store = wa_load(store_file()).value();
    ASSERT_EQ(store.credentials.size(), 1u);
    EXPECT_EQ(store.credentials[0].name, "Laptop");
    // Compared with the key alone: storing the whole tail would add the hex of the credProtect map
    // and fail here.
    EXPECT_EQ(store.credentials[0].cose_hex, hex_encode(cose));
}

TEST_F(PasskeyGateTest, ReEnrollingTheSameCredentialKeepsOneNewerEntry) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    ASSERT_TRUE(enrol(auth, {.name = "first"}).ok());
    // Moving the clock makes the second created_ts differ from the first. The assertion comes
    // after the move, so it is still fresh for the second enrolment.
    clock_.advance(std::chrono::seconds(50));
    ASSERT_TRUE(assert_with(auth).ok());
    ASSERT_TRUE(enrol(auth, {.name = "second"}).ok());
    const WaStore store = wa_load(store_file()).value();
    // The credential id is the identity of an entry, so the same id replaces the old entry instead
    // of taking a second slot.
    ASSERT_EQ(store.credentials.size(), 1u);
    EXPECT_EQ(store.credentials[0].name, "second");
    EXPECT_EQ(store.credentials[0].created_ts, clock_.unix_now());
}

TEST_F(PasskeyGateTest, FifthPasskeyIsRefusedAndFourAreKept) {
    for (int k = 0; k < 4; ++k) {
        // Algorithms alternate: k = 0 and 2 give Ed25519, k = 1 and 3 give ES256, so a store of
        // mixed keys is filled.
        SoftAuthenticator auth(k % 2 ? SoftAlg::Es256 : SoftAlg::Ed25519);
        ASSERT_TRUE(enrol(auth).ok());
        if (k == 0) {
            ASSERT_TRUE(assert_with(auth).ok());  // one proof of presence adds the rest
        }
    }
    const std::string before = test::read_text(store_file());
    // The clock has not moved since the assertion at k = 0, so presence is still fresh and the
    // slot limit is what refuses the fifth key.
    SoftAuthenticator fifth(SoftAlg::Es256);
    const auto result = enrol(fifth);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "passkey slot limit reached (4) — remove one first");
    EXPECT_EQ(test::read_text(store_file()), before);
    EXPECT_EQ(wa_load(store_file())->credentials.size(), 4u);
}

// One refusal per case, in check order; the store must stay unwritten.
TEST_F(PasskeyGateTest, RefusalsWriteNothingAndNameTheFault) {
    SoftAuthenticator auth(SoftAlg::Es256);
    // COSE labels 1 and 3 are key type and algorithm: 3 is RSA and -257 is RS256. The modulus is
    // 256 filler bytes, because the algorithm is the ground for refusal.
    const std::string rsa_cose = test::cbor_map({{test::cbor_int(1), test::cbor_int(3)}, {test::cbor_int(3), test::cbor_int(-257)},
                                                 {test::cbor_int(-1), test::cbor_bytes(std::string(256, 'n'))},
                                                 {test::cbor_int(-2), test::cbor_bytes("\x01\x00\x01")}});
    // The label identifies the failing row, and the error is compared as a whole text.
    struct Case {
        const char* label;
        Enrolment e;
        std::string error;
    };
    // Each row overrides one field of an otherwise valid enrolment, so the check named in its
    // error is the one that answers. Rows without a challenge get a newly issued one from enrol().
    const Case cases[] = {
        {"get type sent to register", {.type = "webauthn.get"}, R"(clientDataJSON.type = "webauthn.get", expected "webauthn.create")"},
        {"cross-origin", {.cross_origin = Json(true)}, "clientDataJSON: crossOrigin assertion refused"},
        {"origin without scheme", {.origin = "localhost:8123"}, R"(origin "localhost:8123": no scheme)"},
        {"tpm format", {.fmt = "tpm"}, R"(attestation fmt "tpm" not accepted (local, key-based verification))"},
        {"UP clear", {.flags = kUv | kAt}, "registration refused: user-presence (UP) flag not set"},
        {"UV clear", {.flags = kUp | kAt}, "registration refused: user-verification (UV) flag not set"},
        {"no attested credential", {.flags = kUp | kUv}, "authData: no attested credential"},
        {"rawId differs", {.credential_id = "AAAA"}, "credential id mismatch between response.rawId and authData"},
        {"rp id of another site", {.rp_id = "evil.example"}, R"(rpIdHash mismatch for rp.id = "localhost")"},
        {"RSA key", {.cose = rsa_cose},
         "RS256 (-257) passkeys are not supported here — re-enroll with an ES256/EdDSA key (see README § v7)"},
        {"unknown challenge", {.challenge = "bm90LWlzc3VlZA"}, "challenge not recognized / expired — request a new one (webauthn_challenge)"},
    };
    for (const auto& c : cases) {
        // One authenticator serves all rows: since none succeeds, the store stays empty and no row
        // needs an assertion first.
        const auto result = enrol(auth, c.e);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error(), c.error) << c.label;
    }
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

// Attestation objects that are not what a browser sends.
TEST_F(PasskeyGateTest, MalformedAttestationObjects) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    // Valid authenticator data, which the rows below cut short or wrap wrongly.
    const std::string good_auth = auth.auth_data("localhost", kUp | kUv | kAt, 0);
    struct Case {
        const char* label;
        std::string attestation;
        std::string error;
    };
    // The cut points follow the authenticator data layout: 32 bytes of hash, 1 of flags and 4 of
    // counter make 37, so 36 is one short. Another 16 for the AAGUID and 2 for the id length make
    // 55, so 60 leaves five bytes of the id. Dropping the last 3 bytes cuts into the key.
    const Case cases[] = {
        {"extra byte after the map", attestation_object("none", good_auth) + '\x00', "attestationObject: trailing bytes"},
        {"array instead of map", test::cbor_array({cbor_text("none")}), "attestationObject: expected map"},
        {"no fmt", test::cbor_map({{cbor_text("authData"), test::cbor_bytes(good_auth)}}), "attestationObject: no fmt"},
        {"fmt not text", test::cbor_map({{cbor_text("fmt"), test::cbor_int(0)}, {cbor_text("authData"), test::cbor_bytes(good_auth)}}),
         "attestationObject: no fmt"},
        {"no authData", test::cbor_map({{cbor_text("fmt"), cbor_text("none")}}), "attestationObject: no authData"},
        {"authData as text", test::cbor_map({{cbor_text("fmt"), cbor_text("none")}, {cbor_text("authData"), cbor_text("x")}}),
         "cbor: expected byte string"},
        {"authData of 36 bytes", attestation_object("none", good_auth.substr(0, 36)), "authData too short (36)"},
        {"credential id cut", attestation_object("none", good_auth.substr(0, 60)), "authData: credential id truncated"},
        {"key cut", attestation_object("none", good_auth.substr(0, good_auth.size() - 3)), "cbor: truncated bytes"},
        {"cbor truncated", std::string("\xa3\x63" "fmt", 5), "cbor: truncated"},
        {"empty", "", "cbor: truncated"},
    };
    for (const auto& c : cases) {
        const std::string client = client_data_text("webauthn.create", new_challenge(), test::kOrigin);
        // The gate is called directly because enrol() builds a well-formed attestation object
        // itself. Client data and challenge are valid in each round, leaving the attestation as
        // the only fault.
        const auto result = gate_.register_credential(
            RegistrationInput{auth.id_b64(), b64url_encode(c.attestation), b64url_encode(client), std::nullopt});
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error(), c.error) << c.label;
    }
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(PasskeyGateTest, ChallengeIsSpentEvenWhenRegistrationFailsLater) {
    SoftAuthenticator auth(SoftAlg::Es256);
    // Drawn by hand so that both attempts can present the same challenge.
    const std::string challenge = new_challenge();
    ASSERT_EQ(enrol(auth, {.challenge = challenge, .fmt = "tpm"}).error(),
              R"(attestation fmt "tpm" not accepted (local, key-based verification))");
    // This attempt is valid apart from the reused challenge: the first one spent it although it
    // was refused for its format.
    EXPECT_EQ(enrol(auth, {.challenge = challenge}).error(),
              "challenge not recognized / expired — request a new one (webauthn_challenge)");
}

TEST_F(PasskeyGateTest, CrossOriginFalseOrOddValuesPass) {
    SoftAuthenticator auth(SoftAlg::Ed25519);
    EXPECT_TRUE(enrol(auth, {.cross_origin = Json(false)}).ok());
    ASSERT_TRUE(assert_with(auth).ok());
    // Only the JSON value true is refused; the text "true" is not a boolean and passes. The
    // assertion above is needed because this enrols an id that is already stored.
    EXPECT_TRUE(enrol(auth, {.cross_origin = Json("true")}).ok());
}

TEST_F(PasskeyGateTest, AddingAnotherPasskeyNeedsAFreshAssertion) {
    const std::string refused =
        "prove it's you first: run a passkey assertion (fresh within the last 120s) before adding another passkey";
    SoftAuthenticator first(SoftAlg::Es256);
    SoftAuthenticator second(SoftAlg::Ed25519);
    SoftAuthenticator third(SoftAlg::Es256);
    ASSERT_TRUE(enrol(first).ok());  // the first needs no proof
    const std::string before = test::read_text(store_file());
    EXPECT_EQ(enrol(second).error(), refused);
    EXPECT_EQ(enrol(first, {.name = "replaced"}).error(), refused) << "re-enrolling an enrolled id replaces its key";
    EXPECT_EQ(test::read_text(store_file()), before);

    ASSERT_TRUE(assert_with(first).ok());
    const auto added = enrol(second);
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(wa_load(store_file())->credentials.size(), 2u);
    // The window excludes its end: an assertion exactly 120 s old is already stale. A third
    // authenticator is used next, so the attempt is a plain addition.
    clock_.advance(std::chrono::seconds(120));
    EXPECT_EQ(enrol(third).error(), refused);
    EXPECT_EQ(wa_load(store_file())->credentials.size(), 2u);
}

TEST_F(PasskeyGateTest, AfterTheLastIsRemovedTheNextEnrolmentIsAFirstOne) {
    SoftAuthenticator first(SoftAlg::Ed25519);
    SoftAuthenticator next(SoftAlg::Es256);
    ASSERT_TRUE(enrol(first).ok());
    ASSERT_TRUE(assert_with(first).ok());
    ASSERT_TRUE(gate_.remove(first.id_b64()).ok());
    // Ages the assertion that the removal needed, so the success below can only come from the
    // store being empty again.
    clock_.advance(std::chrono::seconds(120));
    const auto again = enrol(next);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ((*again)["require_passkey"], true);
}

TEST_F(PasskeyGateTest, RawIdIsComparedTrimmed) {
    SoftAuthenticator auth(SoftAlg::Es256);
    // The id sent by the page may carry surrounding blanks or a newline; they are stripped before
    // it is compared with the id inside the authenticator data.
    EXPECT_TRUE(enrol(auth, {.credential_id = "  " + auth.id_b64() + "\n"}).ok());
}

}  // namespace
}  // namespace vesk

// The pieces under the passkey commands: base64url, clientDataJSON, origin
// host, authenticator data and the signature checks' refusals.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "passkey/authdata.hpp"
#include "passkey/b64url.hpp"
#include "passkey/client_data.hpp"
#include "passkey/signature.hpp"
#include "passkey_soft_authenticator.hpp"

namespace vesk {
namespace {

using test::hex_bytes;

// These tests call the parsing and checking functions directly, with no gate, clock or store. They
// follow the order in which a browser's reply is taken apart: base64url text to bytes,
// clientDataJSON to challenge and origin, origin to host, authenticator data to its fields, and at
// last key and signature. Valid input comes from the software authenticator and the CBOR helpers,
// and the refusal cases then damage a single piece of it. Refusals are compared by exact text
// where the code words them itself, and by prefix where a library's message follows. No state is
// shared between tests.
TEST(Base64url, EncodesWithoutPaddingInTheUrlAlphabet) {
    EXPECT_EQ(b64url_encode(""), "");
    EXPECT_EQ(b64url_encode("f"), "Zg");
    EXPECT_EQ(b64url_encode("fo"), "Zm8");
    EXPECT_EQ(b64url_encode("foo"), "Zm9v");
    // The bits 11111011 11111111 split into 62, 63 and a last group 1111 filled up to 60, giving
    // "-", "_" and "8". This reaches both symbols that differ from standard base64.
    EXPECT_EQ(b64url_encode(hex_bytes("fbff")), "-_8");
}

TEST(Base64url, DecodesEverySpellingOfTheSameBytes) {
    const std::string bytes = hex_bytes("fbffbf00");
    // The spellings cover both alphabets, even mixed in one text, padding at the end or in the
    // middle, and white space around the text. White space inside it is refused, as the next test
    // shows.
    for (const char* spelling : {"-_-_AA", "+/+/AA", "-_-_AA==", " \t-_-_AA\n", "-_=-_A=A", "+_-/AA"}) {
        const auto decoded = b64url_decode(spelling);
        ASSERT_TRUE(decoded.ok()) << spelling << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes) << spelling;
    }
    // "Z" and "h" are 011001 and 100001. The first eight bits are 0x66, "f", and the remaining
    // 0001 is dropped, so "Zh" equals the canonical "Zg". Different texts can thus mean the same
    // bytes.
    EXPECT_EQ(*b64url_decode("Zh"), "f");  // leftover low bits ignored
    EXPECT_EQ(*b64url_decode(""), "");
}

TEST(Base64url, RefusesBadLengthAndCharacters) {
    // Five characters leave one over after a group of four, and its six bits cannot fill a byte.
    EXPECT_EQ(b64url_decode("Zm9vY").error(), "invalid base64url length");
    EXPECT_EQ(b64url_decode("A").error(), "invalid base64url length");
    EXPECT_EQ(b64url_decode("Zm*v").error(), "invalid base64url char '*'");
    EXPECT_EQ(b64url_decode("Zm 9vA").error(), "invalid base64url char ' '");
    // The length is checked before the characters. Five characters fail on length though "." is
    // also invalid; with a sixth, in the next case, the bad character is reported.
    EXPECT_EQ(b64url_decode("Zm9v.").error(), "invalid base64url length");
    EXPECT_EQ(b64url_decode("Zm9v.A").error(), "invalid base64url char '.'");
    // The length counts bytes, not characters: these five characters are six bytes in UTF-8 and so
    // pass the length check. The message must then quote both bytes of the letter, or it would not
    // be valid UTF-8.
    EXPECT_EQ(b64url_decode("Zm\u00e99v").error(), "invalid base64url char '\u00e9'");  // the whole character
    EXPECT_EQ(b64url_decode("Zm\u20ac9").error(), "invalid base64url char '\u20ac'");
}

// Takes raw text and not a Json value, so that cases can hold broken JSON or bytes that are not
// UTF-8.
std::string encoded_json(const std::string& text) { return b64url_encode(text); }

// An explicit crossOrigin of false is accepted and the unknown member "x" is ignored.
TEST(ClientData, ReturnsChallengeBytesAndOrigin) {
    const auto parsed = client_data(
        encoded_json(R"({"type":"webauthn.get","challenge":"AAEC","origin":"http://localhost:1","crossOrigin":false,"x":1})"),
        "webauthn.get");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // The explicit length is needed because the expected bytes begin with a zero, which would end
    // a plain C string at once.
    EXPECT_EQ(parsed->challenge, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(parsed->origin, "http://localhost:1");
}

// The checks run as decoding, UTF-8, JSON, type, challenge, origin, crossOrigin, and the cases
// follow that order. A type that is missing, not a string, or sought in something other than an
// object is reported as an empty string.
TEST(ClientData, RefusalsInCheckOrder) {
    struct Case {
        std::string encoded;
        // Empty means that only the "clientDataJSON: " prefix is compared, because the rest is the
        // JSON parser's own wording.
        std::string error;
    };
    const Case cases[] = {
        {"@@", "invalid base64url char '@'"},
        {encoded_json("{\"type\":\"\xff\"}"), "clientDataJSON: not utf8"},
        {encoded_json(R"({"type":"webauthn.get","challenge":"AAEC","origin":"o")"), ""},  // parser message, prefix checked below
        {encoded_json(R"({"challenge":"AAEC","origin":"o"})"), R"(clientDataJSON.type = "", expected "webauthn.get")"},
        {encoded_json(R"({"type":7,"challenge":"AAEC","origin":"o"})"), R"(clientDataJSON.type = "", expected "webauthn.get")"},
        {encoded_json(R"(["webauthn.get"])"), R"(clientDataJSON.type = "", expected "webauthn.get")"},
        {encoded_json(R"({"type":"webauthn.get\"x","origin":"o"})"), R"(clientDataJSON.type = "webauthn.get\"x", expected "webauthn.get")"},
        {encoded_json(R"({"type":"webauthn.get","origin":"o"})"), "clientDataJSON: no challenge"},
        {encoded_json(R"({"type":"webauthn.get","challenge":5,"origin":"o"})"), "clientDataJSON: no challenge"},
        {encoded_json(R"({"type":"webauthn.get","challenge":"A","origin":"o"})"), "invalid base64url length"},
        {encoded_json(R"({"type":"webauthn.get","challenge":"AAEC"})"), "clientDataJSON: no origin"},
        {encoded_json(R"({"type":"webauthn.get","challenge":"AAEC","origin":null})"), "clientDataJSON: no origin"},
        {encoded_json(R"({"type":"webauthn.get","challenge":"AAEC","origin":"o","crossOrigin":true})"),
         "clientDataJSON: crossOrigin assertion refused"},
    };
    for (const auto& c : cases) {
        const auto parsed = client_data(c.encoded, "webauthn.get");
        ASSERT_FALSE(parsed.ok()) << c.error;
        if (c.error.empty()) EXPECT_EQ(parsed.error().rfind("clientDataJSON: ", 0), 0u) << parsed.error();
        else EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST(OriginHost, CutsSchemePathAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://localhost:8123", "localhost"},
        {"https://wallet.example/index.html", "wallet.example"},
        {"https://wallet.example", "wallet.example"},
        {"vesk://app", "app"},
        {"a://b://c", "b"},
        {"http://user@host:1/p", "user@host"},
    };
    for (const auto& [origin, host] : cases) {
        const auto got = origin_host(origin);
        ASSERT_TRUE(got.ok()) << origin << ": " << got.error();
        EXPECT_EQ(*got, host) << origin;
    }
    EXPECT_EQ(origin_host("localhost").error(), R"(origin "localhost": no scheme)");
    EXPECT_EQ(origin_host("").error(), R"(origin "": no scheme)");
    // Here a scheme is present but nothing is left after the cuts, which has its own message. An
    // empty host must not be returned as a success.
    EXPECT_EQ(origin_host("http://").error(), R"(origin "http://": no host)");
    EXPECT_EQ(origin_host("http://:8080").error(), R"(origin "http://:8080": no host)");
    EXPECT_EQ(origin_host("http:///x").error(), R"(origin "http:///x": no host)");
}

// The length field is passed apart from the id so that a case can make it lie. Before the id come
// 32 + 1 + 4 + 16 + 2 = 55 bytes; the refusal cases cut at offsets counted from this.
std::string attested_auth_data(std::uint16_t id_length, const std::string& id, const std::string& tail) {
    std::string out(32, 'h');
    out += '\x45';  // UP | UV | AT
    // The counter is big-endian: 0x00000102 is 258.
    out += std::string("\x00\x00\x01\x02", 4);
    out += std::string(16, 'g');
    out += static_cast<char>(id_length >> 8);
    out += static_cast<char>(id_length & 0xff);
    return out + id + tail;
}

TEST(AuthData, ParsesFixedPartAndAttestedCredential) {
    const std::string cose = test::cose_okp(std::string(32, 'k'));
    // An extension map follows the key. The parser must find where the first CBOR item ends, since
    // taking all remaining bytes as the key would include the map.
    const auto parsed = authdata_parse_full(attested_auth_data(3, "abc", cose + test::cbor_map({{test::cbor_text("ext"), test::cbor_int(1)}})));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->rp_id_hash, std::string(32, 'h'));
    EXPECT_EQ(parsed->flags, 0x45u);
    EXPECT_EQ(parsed->counter, 258u);
    EXPECT_EQ(parsed->credential_id, "abc");
    EXPECT_EQ(parsed->cose_key, cose);
}

// Without flag 0x40 the data ends after 37 bytes for the parser. What follows is neither read nor
// refused.
TEST(AuthData, WithoutAttestedFlagHasNoCredential) {
    std::string data(32, 'h');
    data += '\x05';
    data += std::string("\xff\xff\xff\xff", 4);
    const auto parsed = authdata_parse_full(data + "ignored trailing bytes");
    ASSERT_TRUE(parsed.ok());
    // Four ff bytes must give the largest unsigned value; sign extension of a byte would spoil it.
    EXPECT_EQ(parsed->counter, 0xffffffffu);
    EXPECT_FALSE(parsed->credential_id.has_value());
    EXPECT_FALSE(parsed->cose_key.has_value());
}

TEST(AuthData, Refusals) {
    const std::string full = attested_auth_data(3, "abc", test::cose_okp(std::string(32, 'k')));
    // 36 is one byte less than the fixed part of 37.
    EXPECT_EQ(authdata_parse_full(std::string(36, 'x')).error(), "authData too short (36)");
    EXPECT_EQ(authdata_parse_full("").error(), "authData too short (0)");
    // 54 bytes stop inside the two-byte id length, one short of the 55 that come before the id.
    EXPECT_EQ(authdata_parse_full(full.substr(0, 54)).error(), "authData: attested data truncated");
    EXPECT_EQ(authdata_parse_full(attested_auth_data(0xffff, "abc", "")).error(), "authData: credential id truncated");
    // 55 + 3 = 58 keeps the whole id and leaves nothing for the key, so the error now comes from
    // the CBOR reader.
    EXPECT_EQ(authdata_parse_full(full.substr(0, 58)).error(), "cbor: truncated");
    // An id of length zero passes the parser, which goes on to the key. The byte 0x1f is an
    // integer head with additional info 31, which has no meaning for integers.
    EXPECT_EQ(authdata_parse_full(attested_auth_data(0, "", "\x1f")).error(), "cbor: unsupported additional info 31");
}

TEST(SignatureCheck, Es256RefusesMalformedPointsAndSignatures) {
    test::SoftAuthenticator auth(test::SoftAlg::Es256);
    const std::string message = "signed bytes";
    const std::string der = auth.sign(message);
    auto key = cose_to_pubkey(auth.cose_key());
    ASSERT_TRUE(key.ok());
    // The unchanged key and signature must verify first, or the refusals below would prove
    // nothing.
    ASSERT_TRUE(wa_verify_message(key->key, message, der).ok());

    WaPubKey compressed = key->key;
    // The first byte marks the point form: 4 for uncompressed, 2 or 3 for compressed. Only the
    // uncompressed form is taken, even when the length is right.
    compressed.bytes[0] = '\x02';
    EXPECT_EQ(wa_verify_message(compressed, message, der).error(), "p256: bad point");
    EXPECT_EQ(wa_verify_message(WaPubKey{WaPubKey::Kind::Es256, key->key.bytes.substr(0, 64)}, message, der).error(), "p256: bad point");
    WaPubKey off_curve = key->key;
    // Byte 64 is the last of Y. The point keeps a correct form but leaves the curve, so it passes
    // the first check and must be stopped by a later one with another message.
    off_curve.bytes[64] = static_cast<char>(off_curve.bytes[64] ^ 1);
    const auto off = wa_verify_message(off_curve, message, der);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error().rfind("p256: ", 0), 0u);
    EXPECT_NE(off.error(), "p256: bad point");

    EXPECT_EQ(wa_verify_message(key->key, message, der + '\x00').error().rfind("es256 sig: ", 0), 0u);
    // 64 bytes is the size of a bare r and s pair. Only DER is accepted, and 0x22 does not start a
    // DER sequence.
    EXPECT_EQ(wa_verify_message(key->key, message, std::string(64, '\x22')).error().rfind("es256 sig: ", 0), 0u);
    // r = 0 and s = 1, well-formed DER.
    EXPECT_EQ(wa_verify_message(key->key, message, hex_bytes("3006020100020101")).error(), "es256 sig: r out of range");
    // Everything is well-formed here and only the message differs, so the verdict is "INVALID" and
    // not a parsing error.
    EXPECT_EQ(wa_verify_message(key->key, message + "!", der).error(), "ES256 signature INVALID");
}

TEST(SignatureCheck, Ed25519RefusesSmallOrderKeysAndBadLengths) {
    test::SoftAuthenticator auth(test::SoftAlg::Ed25519);
    const std::string message = "signed bytes";
    const std::string sig = auth.sign(message);
    auto key = cose_to_pubkey(auth.cose_key());
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(wa_verify_message(key->key, message, sig).ok());

    // This encodes y = 1, the neutral element of the curve. The key is refused before the
    // signature is looked at.
    const std::string identity_point = hex_bytes("0100000000000000000000000000000000000000000000000000000000000000");
    EXPECT_EQ(wa_verify_message(WaPubKey{WaPubKey::Kind::Ed25519, identity_point}, message, sig).error().rfind("ed25519 key: ", 0), 0u);
    EXPECT_EQ(wa_verify_message(key->key, message, sig.substr(0, 63)).error().rfind("ed25519 sig: ", 0), 0u);
    // S + L: the same signature in a non-canonical form.
    std::string malleated = sig;
    // The group order L, lowest byte first. The second half of the signature is S in the same byte
    // order, so the carry below runs upwards from byte 32. S is less than L, so the sum stays
    // below 2L, fits in 32 bytes and leaves no final carry.
    const std::string order = hex_bytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (std::size_t k = 0; k < 32; ++k) {
        const unsigned sum = static_cast<unsigned char>(malleated[32 + k]) + static_cast<unsigned char>(order[k]) + carry;
        malleated[32 + k] = static_cast<char>(sum & 0xff);
        carry = sum >> 8;
    }
    // Adding L does not change the verification equation, so only a check that S is below L can
    // refuse this. Without it, one signature would have a second valid form.
    EXPECT_EQ(wa_verify_message(key->key, message, malleated).error(), "Ed25519 signature INVALID");
}

TEST(SignatureCheck, WebAuthnMessageIsAuthDataAndClientDataHash) {
    test::SoftAuthenticator auth(test::SoftAlg::Es256);
    auto key = cose_to_pubkey(auth.cose_key());
    ASSERT_TRUE(key.ok());
    // The content is plain filler: the signature check treats authenticator data as bytes and does
    // not parse it.
    const std::string auth_data(37, 'a');
    const std::string client = R"({"type":"webauthn.get"})";
    const std::string sig = auth.sign_assertion(auth_data, client);
    EXPECT_TRUE(wa_verify_signature(key->key, auth_data, client, sig).ok());
    // One added space changes the hash, so callers must pass the client data exactly as received
    // and not as re-serialised JSON.
    EXPECT_FALSE(wa_verify_signature(key->key, auth_data, client + " ", sig).ok());
    EXPECT_FALSE(wa_verify_signature(key->key, auth_data + "x", client, sig).ok());
}

}  // namespace
}  // namespace vesk

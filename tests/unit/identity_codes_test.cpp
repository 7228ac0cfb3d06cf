/*
 * Checks base32 encoding, fingerprints and id codes against fixed expected strings. Handle and two
 * key texts are joined with a prefix and hashed, and the start of the digest is encoded and cut
 * into both display forms. The later tests cover unusual inputs and then compare the two forms
 * with each other over many handles.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/identity/identity_codes.hpp"
#include "core/codec.hpp"

namespace vesk {
namespace {

struct B32Case {
    // Held as std::string because some inputs contain zero bytes, which would end a C string
    // early.
    std::string bytes;
    const char* expected;
};

// Expected values from RFC 4648 base32 as produced by Python's base64.b32encode.
TEST(IdentityCodes, Base32OfTenBytesMatchesRfc4648) {
    const B32Case cases[] = {
        {std::string(10, '\0'), "AAAAAAAAAAAAAAAA"},
        {std::string(10, '\xff'), "7777777777777777"},
        {"foobarbaz!", "MZXW6YTBOJRGC6RB"},
        {std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10), "AAAQEAYEAUDAOCAJ"},
    };
    for (const auto& c : cases) EXPECT_EQ(b32_10bytes(c.bytes), c.expected) << c.expected;
}

TEST(IdentityCodes, WorkedExampleAliceXE) {
    // Ten bytes are 80 bits, exactly sixteen 5-bit characters, so no padding appears. The
    // fingerprint shows the first ten characters grouped 4-4-2, and the code shows the first six.
    EXPECT_EQ(b32_10bytes(sha256("veskchat-fp-v1|alice|x|e").substr(0, 10)), "PBE2J6VAAFRKQVPO");
    EXPECT_EQ(fingerprint("alice", "x", "e"), "PBE2-J6VA-AF");
    EXPECT_EQ(id_code("alice", "x", "e"), "plim-pbe2-j6");
}

struct CodeCase {
    const char* handle;
    const char* x25519_pub;
    const char* ed25519_pub;
    const char* fingerprint;
    const char* code;
};

TEST(IdentityCodes, KeysAreOpaqueTextHashedAsUtf8) {
    const CodeCase cases[] = {
        // Non-ASCII handle and keys hash as their UTF-8 bytes.
        {"zo\xc3\xab", "cl\xc3\xa9", "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87", "LPKY-S6EP-XS", "plim-lpky-s6"},
        // Empty keys still yield a code (contacts whose file lacks keys).
        {"bob", "", "", "UQZL-PFY2-ZQ", "plim-uqzl-pf"},
        // No case folding: Alice and alice differ.
        {"Alice", "X1", "E1", "WSPP-Y3TA-HM", "plim-wspp-y3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fingerprint(c.handle, c.x25519_pub, c.ed25519_pub), c.fingerprint) << c.handle;
        EXPECT_EQ(id_code(c.handle, c.x25519_pub, c.ed25519_pub), c.code) << c.handle;
    }
    EXPECT_NE(fingerprint("alice", "x", "e"), fingerprint("alice", "x ", "e")) << "keys must not be trimmed";
}

TEST(IdentityCodes, CodeIsLowerCasedStartOfFingerprint) {
    for (int i = 0; i < 200; ++i) {
        const std::string handle = "user" + std::to_string(i);
        const std::string fp = fingerprint(handle, "x" + std::to_string(i * 7), "e");
        const std::string code = id_code(handle, "x" + std::to_string(i * 7), "e");
        ASSERT_EQ(fp.size(), 12U);
        ASSERT_EQ(code.size(), 12U);
        // Offset 5 skips the dash at index 4: "PBE2-J6VA-AF" gives "PBE2" and "J6".
        std::string expected = "plim-" + fp.substr(0, 4) + "-" + fp.substr(5, 2);
        // The cast matters because std::tolower is undefined for negative char values.
        for (char& ch : expected) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(code, expected) << handle;
        EXPECT_EQ(fp.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567-"), std::string::npos) << fp;
    }
}

}  // namespace
}  // namespace vesk

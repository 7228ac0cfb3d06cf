// hmac_sig against published vectors and the openssl command line, and the
// canonical text of signed bodies.
#include <gtest/gtest.h>

#include <string>

#include "../fixtures/net/openssl_hmac.hpp"
#include "core/json_text.hpp"
#include "net/hmac_sig.hpp"
#include "net/signed_post.hpp"

namespace vesk {
namespace {

// RFC 4231 test cases 1, 2, 4 and 6 (6 uses a 131-byte key, longer than the block).
TEST(HmacSig, MatchesRfc4231Vectors) {
    // Key and data are std::string because they hold arbitrary bytes with a length; the expected
    // code is lower-case hex text.
    struct Vector {
        std::string key;
        std::string data;
        const char* mac;
    };
    // Builds the 25 bytes 0x01 to 0x19 in ascending order.
    std::string key4;
    for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<char>(i));
    // The keys are 20, 4, 25 and 131 bytes long. Those up to SHA-256's 64-byte block are padded
    // with zeros, while the 131-byte key is hashed first, which is a separate path in HMAC.
    const Vector vectors[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {key4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Vector& v : vectors) EXPECT_EQ(hmac_sig(v.key, v.data), v.mac) << v.data;
}

TEST(HmacSig, AgreesWithOpensslOnUtf8BodiesAndKeys) {
    // The literal is split because escapes are not processed inside a raw string; the middle part
    // adds the two UTF-8 bytes.
    const std::string body = R"({"agent_id":"ag_1","cents":250,"memo":"caf)" "\xC3\xA9" R"(","to_agent_id":"ag_2"})";
    // The 100-byte key is longer than the block, and the last one consists of hex digits but is
    // used as plain text.
    for (const std::string& key : {std::string("s3cr3t-api"), std::string("k"), std::string(100, 'q'), std::string("6f1a9e0c22d4")}) {
        const std::string ours = hmac_sig(key, body);
        // SHA-256 yields 32 bytes, written as two hex digits each.
        EXPECT_EQ(ours.size(), 64u);
        EXPECT_EQ(ours, fake::openssl_hmac(key, body)) << key;
    }
}

TEST(HmacSig, AnyChangedByteOfTheBodyChangesTheSignature) {
    const std::string secret = "s3cr3t";
    const std::string body = R"({"agent_id":"a","cents":5})";
    const std::string base = hmac_sig(secret, body);
    EXPECT_EQ(hmac_sig(secret, body), base);
    // The first two variants mean the same JSON as the original, with keys swapped or one blank
    // added, and still sign differently. A signature therefore holds just for the exact text that
    // is sent.
    for (const char* other : {R"({"cents":5,"agent_id":"a"})", R"({"agent_id":"a", "cents":5})",
                              R"({"agent_id":"a","cents":6})"}) {
        EXPECT_NE(hmac_sig(secret, other), base) << other;
    }
    // The key is the secret's own bytes, not a hex decoding of them.
    EXPECT_NE(hmac_sig("6f1a", body), hmac_sig(std::string("\x6f\x1a", 2), body));
}

TEST(SignedBody, IsCompactWithKeysAscendingAtEveryLevelAndUtf8Kept) {
    // Keys are assigned out of order so that insertion order cannot produce the expected text by
    // accident.
    Json body;
    body["to_agent_id"] = "ag_bob";
    body["memo"] = "caf\xC3\xA9 \xE2\x98\x95";
    body["cents"] = 250;
    body["agent_id"] = "ag_alice";
    // Places an object inside an array inside an object, to show that sorting also reaches through
    // arrays.
    body["nested"] = Json{{"z", 1}, {"a", Json::array({Json{{"y", true}, {"b", nullptr}}})}};
    EXPECT_EQ(signed_body_text(body),
              "{\"agent_id\":\"ag_alice\",\"cents\":250,\"memo\":\"caf\xC3\xA9 \xE2\x98\x95\","
              "\"nested\":{\"a\":[{\"b\":null,\"y\":true}],\"z\":1},\"to_agent_id\":\"ag_bob\"}");
}

}  // namespace
}  // namespace vesk

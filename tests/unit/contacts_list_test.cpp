#include <gtest/gtest.h>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "commands/contacts/contacts.hpp"
#include "commands/identity/identity_codes.hpp"

namespace vesk {
namespace {

using testing::call;
using testing::fixture;
using testing::ToolSandbox;

TEST(ContactsList, MergesPinFilesWithIdentityPins) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.copy_fixture(fixture("identity/pins"), "data");
    const auto result = call(cmd_list_contacts, {{"me", "ALICE"}});
    ASSERT_TRUE(result.ok()) << result.error();
    // bob: the pin file wins over the first-contact pin and keeps its stored fingerprint.
    // carol, dan: identity pins (source defaults to "tofu", relay is "—").
    // erin: a pin file without fingerprint, source, relay or accepted_at.
    // truncated.json, gina.txt and the non-object pin of mallory are left out.
    const Json expected = Json::parse(R"([
      {"handle": "bob", "fingerprint": "STOR-EDFP-XX", "id_code": "plim-usod-ib", "source": "invite",
       "since_ts": 1765000000000, "relay": "http://127.0.0.1:8830"},
      {"handle": "carol", "fingerprint": "FCLB-FJOB-GP", "id_code": "plim-fclb-fj", "source": "tofu",
       "since_ts": 1700000000000, "relay": "—"},
      {"handle": "dan", "fingerprint": "UYMH-LYSW-AW", "id_code": "plim-uymh-ly", "source": "relay",
       "since_ts": 0, "relay": "—"},
      {"handle": "erin", "fingerprint": "SBYV-XBUA-NE", "id_code": "plim-sbyv-xb", "source": "invite",
       "since_ts": 0, "relay": "—"}
    ])");
    EXPECT_EQ(*result, expected);
}

TEST(ContactsList, NothingPinnedGivesEmptyList) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.write("data/identities/alice.json", R"({"handle": "alice"})");
    const auto result = call(cmd_list_contacts, {{"me", "alice"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, Json::array());
}

TEST(ContactsList, PinFileMembersOfAnyTypeAreCopied) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.write("data/pinned/alice/one.json",
             R"({"handle": "zoe", "x25519_pub": 7, "source": null, "accepted_at": "yesterday", "relay": 3})");
    const auto result = call(cmd_list_contacts, {{"me", "alice"}});
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->size(), 1U);
    const Json& zoe = (*result)[0];
    EXPECT_EQ(zoe["source"], nullptr);
    EXPECT_EQ(zoe["since_ts"], "yesterday");
    EXPECT_EQ(zoe["relay"], 3);
    // A non-string key counts as the empty text.
    EXPECT_EQ(zoe["id_code"], id_code("zoe", "", ""));
}

TEST(ContactsList, HandleThatLeavesThePinnedFolderListsNothing) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.write("data/pinned/evil.json", R"({"handle": "evil", "x25519_pub": "x", "ed25519_pub": "e"})");
    for (const char* me : {"..", ".", "alice/..", ""}) {
        const auto result = call(cmd_list_contacts, {{"me", me}});
        ASSERT_TRUE(result.ok()) << me;
        EXPECT_EQ(*result, Json::array()) << me;
    }
}

}  // namespace
}  // namespace vesk

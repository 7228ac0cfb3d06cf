/*
 * Checks three commands that read the identity folder of a veskchat home: the handle listing, the
 * map from agent id to handle, and the identity code. Each test builds a ToolSandbox, puts files
 * below it, runs a command through call() and compares the JSON value or the error text. The
 * sandbox has to exist before the call, since the commands look for their files in its home. The
 * listing goes by file names and the agent map by file contents, so one file can count for one and
 * not the other.
 */
#include <gtest/gtest.h>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "commands/identity/identity.hpp"
#include "core/json_text.hpp"

namespace vesk {
namespace {

using testing::call;
using testing::fixture;
using testing::ToolSandbox;

TEST(IdentityCommands, ListsOnlyJsonHandlesInByteOrder) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.copy_fixture(fixture("identity/listing"), "data/identities");
    // A folder with the right ending counts too; its kind does not matter.
    std::filesystem::create_directories(vc.home() / "data/identities/a.b.json");
    const auto result = call(cmd_list_identities);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, Json::parse(R"(["a.b", "alice", "bob"])"));
}

TEST(IdentityCommands, NonUtf8FileNameIsNotListedButItsAgentCounts) {
    ToolSandbox vc{testing::kIdleChatTool};
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the d
    // would become part of the escape. The byte 0xff cannot occur in UTF-8, so this name has no
    // valid JSON string form.
    vc.write("data/identities/b\xff" "d.json", R"({"handle": "bad", "tallyd": {"agent_id": "ag_bad"}})");
    const auto listed = call(cmd_list_identities);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, Json::array());
    const auto agents = call(cmd_owned_agent_ids);
    ASSERT_TRUE(agents.ok()) << agents.error();
    // The extra parentheses are for the macro: braces do not group for the preprocessor, so the
    // comma inside would split the argument.
    EXPECT_EQ(*agents, (Json{{"ag_bad", "bad"}}));
}

TEST(IdentityCommands, MissingIdentityFolderIsEmptyNotAnError) {
    ToolSandbox vc{testing::kIdleChatTool};
    const auto listed = call(cmd_list_identities);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, Json::array());
    const auto agents = call(cmd_owned_agent_ids);
    ASSERT_TRUE(agents.ok()) << agents.error();
    EXPECT_EQ(*agents, Json::object());
}

TEST(IdentityCommands, NoHomeFailsWithDiscoveryError) {
    ToolSandbox vc{testing::kIdleChatTool};  // restores the environment afterwards
    testing::ScopedEnv home("VESKCHAT_HOME", (vc.root() / "nowhere").string());
    testing::ScopedEnv user_home("HOME", vc.root().string());
    const auto cwd = std::filesystem::current_path();
    // Deep enough that none of the working-directory candidates reaches the temporary home.
    std::filesystem::create_directories(vc.root() / "a/b/c");
    std::filesystem::current_path(vc.root() / "a/b/c");
    const auto listed = call(cmd_list_identities);
    const auto code = call(cmd_my_id_code, {{"me", "alice"}});
    // The working directory belongs to the whole process, so it is put back before the skip and
    // the assertions, which can leave the test early.
    std::filesystem::current_path(cwd);
    // Only meaningful when no veskchat checkout sits beside the test binary.
    if (listed.ok()) GTEST_SKIP() << "a veskchat home is reachable from the test binary";
    EXPECT_EQ(listed.error(), "veskchat home not found — set VESKCHAT_HOME to the dir containing veskchat.py");
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.error(), listed.error());
}

TEST(IdentityCommands, OwnedAgentIdsKeepsOnlyStringAgentsWithHandles) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.copy_fixture(fixture("identity/agents"), "data/identities");
    const auto result = call(cmd_owned_agent_ids);
    ASSERT_TRUE(result.ok()) << result.error();
    // numeric agent id, missing handle, truncated file and the .JSON spelling contribute nothing;
    // the handle member wins over the file name.
    EXPECT_EQ(*result, Json::parse(R"({"ag_alice": "alice", "ag_zed": "zed"})"));
    EXPECT_EQ(compact(*result).find("s3cret"), std::string::npos);
}

TEST(IdentityCommands, MyIdCodeReadsLowerCasedFileAndKeepsGivenSpelling) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.write("data/identities/alice.json", R"({"x25519_pub": "x", "ed25519_pub": "e"})");
    const auto lower = call(cmd_my_id_code, {{"me", "alice"}});
    ASSERT_TRUE(lower.ok()) << lower.error();
    // The code ends in the first six fingerprint characters in lower case: PBE2-J6VA-AF gives
    // pbe2-j6.
    EXPECT_EQ(*lower, Json::parse(R"({"handle": "alice", "code": "plim-pbe2-j6", "fingerprint": "PBE2-J6VA-AF"})"));

    // No handle member: the handle is `me` as given, and the code is computed over that spelling.
    const auto upper = call(cmd_my_id_code, {{"me", "Alice"}});
    ASSERT_TRUE(upper.ok()) << upper.error();
    EXPECT_EQ((*upper)["handle"], "Alice");
    // The keys are the same as above, so only the capital A can account for a different code.
    EXPECT_NE((*upper)["code"], "plim-pbe2-j6");
}

TEST(IdentityCommands, MyIdCodeUsesHandleMemberWhenPresent) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.write("data/identities/nick.json", R"({"handle": "alice", "x25519_pub": "x", "ed25519_pub": "e"})");
    const auto result = call(cmd_my_id_code, {{"me", "NICK"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["handle"], "alice");
    // Same code as for alice.json with these keys: neither the file name nor the spelling NICK
    // enters it, only the handle member.
    EXPECT_EQ((*result)["code"], "plim-pbe2-j6");
}

struct FailureCase {
    const char* name;
    const char* file_text;  // nullptr: no file
    const char* me;
    const char* expected_prefix;
};

TEST(IdentityCommands, MyIdCodeFailures) {
    const FailureCase cases[] = {
        {"missing file", nullptr, "ghost", "no local identity \"ghost\""},
        {"quote in handle", nullptr, "gh\"ost", "no local identity \"gh\\\"ost\""},
        {"malformed JSON", "{\"handle\": ", "alice", "identity JSON: "},
        {"empty ed25519", R"({"x25519_pub": "x", "ed25519_pub": ""})", "alice", "identity \"alice\" has no public keys"},
        {"numeric key", R"({"x25519_pub": 5, "ed25519_pub": "e"})", "alice", "identity \"alice\" has no public keys"},
        {"not an object", R"(["x", "e"])", "alice", "identity \"alice\" has no public keys"},
        // A handle that would read outside the identity folder is not a local identity.
        {"path in handle", nullptr, "../../data/identities/alice", "no local identity \"../../data/identities/alice\""},
    };
    // A new sandbox for each case, so a file written for one cannot answer for the next.
    for (const auto& c : cases) {
        ToolSandbox vc{testing::kIdleChatTool};
        if (c.file_text != nullptr) vc.write("data/identities/alice.json", c.file_text);
        vc.write("data/outside.json", R"({"x25519_pub": "x", "ed25519_pub": "e"})");
        const auto result = call(cmd_my_id_code, {{"me", c.me}});
        ASSERT_FALSE(result.ok()) << c.name;
        // With position 0, rfind can match only at the start, which makes this a prefix test;
        // whatever detail follows the prefix is left open.
        EXPECT_EQ(result.error().rfind(c.expected_prefix, 0), 0U) << c.name << ": " << result.error();
    }
}

}  // namespace
}  // namespace vesk

// Group and invite commands against a recording fake chat tool.
#include <gtest/gtest.h>

#include <regex>
#include <system_error>

#include "../fixtures/tools/chat_calls.hpp"
#include "commands/groups/groups.hpp"
#include "core/codec.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::FakeChatTool;
using testing::write_file;

// Takes the arguments by value, so the caller's object stays as it was. update would replace a
// relay or tallyd already given.
Json with_services(Json args) {
    args.update(Json{{"relay", "http://r"}, {"tallyd", "http://t"}});
    return args;
}

// The arguments expected at the end of a run. me must be given in the lower-cased form the tool
// receives. Braces around plain strings build a JSON array, since an object would need key and
// value pairs.
Json tail_as(const std::string& me) { return Json{"--relay", "http://r", "--tallyd", "http://t", "--as", me}; }

// Appends item by item, because pushing b as a whole would nest it as a single array element.
Json concat(Json a, const Json& b) {
    for (const auto& item : b) a.push_back(item);
    return a;
}

TEST(VeskchatGroups, ParsesTheListWhenTheToolSucceeds) {
    FakeChatTool tool;
    tool.reply("grp_0123456789ab  Night Owls creator=alice members=alice,bob\n");
    const auto got = call(cmd_veskchat_groups, with_services({{"me", "Alice"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["ok"], true);
    ASSERT_EQ((*got)["groups"].size(), 1U);
    EXPECT_EQ((*got)["groups"][0]["member_count"], 2);
    EXPECT_EQ(tool.only_argv(), concat({"groups"}, tail_as("alice")));
}

TEST(VeskchatGroups, FailingToolIsAnErrorEvenWithGroupLines) {
    FakeChatTool tool;
    // Exit code 1 outweighs the readable group line on standard output. The error is taken from
    // standard error, which is empty here, so the error text is empty too.
    tool.reply("grp_0123456789ab x\n", "", 1);
    auto got = call(cmd_veskchat_groups, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "");

    // Standard error is trimmed and its line breaks become blanks before the cut. The words up to
    // and including "log " take 30 characters, so 190 of the 300 x's fit in the 220 kept, followed
    // by an ellipsis.
    tool.reply("", "  identity store broken\nsee log\n" + std::string(300, 'x'), 2);
    got = call(cmd_veskchat_groups, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ("identity store broken see log " + std::string(300, 'x')).substr(0, 220) + "\u2026");
}

TEST(VeskchatGsend, ChecksIdThenTextBeforeRunning) {
    FakeChatTool tool;
    // Both the id and the text are bad here; the answer names the id, which shows that it is
    // checked first.
    auto got = call(cmd_veskchat_gsend, with_services({{"me", "a"}, {"groupId", "grp-1"}, {"text", ""}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "bad group id");
    // The id now passes, and the text is refused because trimming leaves it empty.
    got = call(cmd_veskchat_gsend, with_services({{"me", "a"}, {"groupId", "grp_1"}, {"text", "  "}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "message must be 1..4000 chars");
    EXPECT_TRUE(tool.calls().empty());
}

TEST(VeskchatGsend, SendsTheCheckedIdAndTrimmedText) {
    FakeChatTool tool;
    // Unlike the group list, a send that exits with a failure code still returns a value, so the
    // caller can read the code.
    tool.reply("", "KEY SUBSTITUTION DETECTED for pinned peer 'bob'\n", 4);
    const auto got =
        call(cmd_veskchat_gsend, with_services({{"me", "Alice"}, {"groupId", " GRP_AB "}, {"text", "  hi all \n"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["code"], 4);
    EXPECT_EQ(tool.only_argv(), concat({"gsend", "grp_ab", "hi all"}, tail_as("alice")));
}

TEST(VeskchatGrecv, ReturnsNotesAndTheWholeTranscriptEvenOnExitThree) {
    FakeChatTool tool;
    tool.reply("fetched 2\n \u00b7 bob invited carol\n", "envelope failed verification\n", 3);
    // The file name uses the checked forms, so "  Alice " and "GRP_AB" in the call below must lead
    // to alice and grp_ab here.
    write_file(tool.home() / "data" / "history" / "alice" / "group_grp_ab.jsonl",
               "{\"from\":\"bob\",\"text\":\"one\",\"ts\":1}\n7\n{\"from\":\"alice\",\"text\":\"two\",\"ts\":2}\n");
    const auto got = call(cmd_veskchat_grecv, with_services({{"me", "  Alice "}, {"groupId", "GRP_AB"}}));
    ASSERT_TRUE(got) << got.error();
    // The line holding 7 is valid JSON but not an object, so it becomes a message of defaults
    // instead of being dropped. The note is trimmed, and "fetched 2" is left out because it does
    // not begin with the middle dot.
    EXPECT_EQ(*got, (Json{{"ok", false},
                          {"code", 3},
                          {"stdout", "fetched 2\n \u00b7 bob invited carol\n"},
                          {"notes", {"\u00b7 bob invited carol"}},
                          {"group_id", "grp_ab"},
                          {"msgs",
                           {{{"from", "bob"}, {"text", "one"}, {"ts", 1}},
                            {{"from", "?"}, {"text", ""}, {"ts", 0}},
                            {{"from", "alice"}, {"text", "two"}, {"ts", 2}}}}}));
    EXPECT_EQ(tool.only_argv(), concat({"grecv", "grp_ab"}, tail_as("alice")));
}

TEST(VeskchatGrecv, NoTranscriptYetIsNoMessages) {
    FakeChatTool tool;
    const auto got = call(cmd_veskchat_grecv, with_services({{"me", "alice"}, {"groupId", "grp_ab"}}));
    ASSERT_TRUE(got) << got.error();
    // Without a transcript or any output, both members are still present as empty arrays, so a
    // reader can loop over them without a null check.
    EXPECT_EQ((*got)["msgs"], Json::array());
    EXPECT_EQ((*got)["notes"], Json::array());
    EXPECT_EQ((*got)["code"], 0);
}

TEST(VeskchatGrecv, BadIdRunsNothing) {
    FakeChatTool tool;
    // One byte over the 64 that an id may have.
    const auto got = call(cmd_veskchat_grecv, with_services({{"me", "alice"}, {"groupId", std::string(65, 'a')}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "bad group id");
    EXPECT_TRUE(tool.calls().empty());
}

TEST(VeskchatGroupLeave, RunsGroupLeaveWithTheCheckedId) {
    FakeChatTool tool;
    const auto got = call(cmd_veskchat_group_leave, with_services({{"me", "Bob"}, {"groupId", "Grp_X"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(tool.only_argv(), concat({"group-leave", "grp_x"}, tail_as("bob")));
}

TEST(InviteAccept, ForceAddsTheFlag) {
    for (const bool force : {false, true}) {
        // Each round gets its own recorder, so only_argv sees a single call.
        FakeChatTool tool;
        tool.reply("fingerprint: ABCD\n");
        const auto got = call(cmd_invite_accept, with_services({{"me", "Alice"}, {"uri", " vesk://i?x=1 "}, {"force", force}}));
        ASSERT_TRUE(got) << got.error();
        // The URI goes through with its outer blanks, unlike handles and group ids, which are
        // trimmed. The flag stands between the URI and the common tail.
        Json expected = force ? Json{"accept", " vesk://i?x=1 ", "--force"} : Json{"accept", " vesk://i?x=1 "};
        EXPECT_EQ(tool.only_argv(), concat(expected, tail_as("alice")));
    }
}

class InviteCreate : public ::testing::Test {
protected:
    FakeChatTool tool;
    // The lengths are passed explicitly because the second piece starts with a zero byte, at which
    // a plain C string would end. That byte and the ones above 0x7f show that the image is encoded
    // as binary data, not as text.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\xff image", 8);

    void SetUp() override { write_file(tool.home() / "reply.png", png); }
};

TEST_F(InviteCreate, ReturnsUriFingerprintAndTheImageAsADataUrl) {
    // The fingerprint line is indented and has more words, of which the result keeps the first,
    // ABCD.
    tool.reply("invite-uri: vesk-invite://alice#k\n  fingerprint: ABCD EFGH IJ (plim-abcd-ef)\n");
    const auto got = call(cmd_invite_create, with_services({{"me", "Alice"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (Json{{"uri", "vesk-invite://alice#k"},
                          {"fingerprint", "ABCD"},
                          {"qr_data_url", "data:image/png;base64," + base64_encode(png)}}));
    const Json argv = tool.only_argv();
    // Four arguments of the command's own, then the six of the common tail.
    ASSERT_EQ(argv.size(), 10U);
    EXPECT_EQ(argv[0], "invite");
    EXPECT_EQ(argv[1], "--out");
    const fs::path out = argv[2].get<std::string>();
    // The home is resolved before comparing, because a temporary folder may be reached through a
    // symbolic link and the two spellings would then differ.
    EXPECT_EQ(out.parent_path(), fs::canonical(tool.home()) / "data" / "invite_qr");
    EXPECT_TRUE(std::regex_match(out.filename().string(), std::regex("alice-[0-9]{13,}\\.png")));
    EXPECT_TRUE(fs::exists(out)) << "the image stays on disk";
    EXPECT_EQ(argv[3], "--no-qr");
    EXPECT_EQ(Json(std::vector<Json>(argv.begin() + 4, argv.end())), tail_as("alice"));
}

TEST_F(InviteCreate, FailingToolReportsItsStandardError) {
    // The URI line does not rescue a run that exits with 1. Standard error is quoted as printed,
    // its final line break included.
    tool.reply("invite-uri: x\n", "no identity alice\n", 1);
    const auto got = call(cmd_invite_create, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invite failed: no identity alice\n");
}

TEST_F(InviteCreate, OutputWithoutUriLineIsAnError) {
    tool.reply("fingerprint: ABCD\n");
    const auto got = call(cmd_invite_create, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invite output had no invite-uri line");
}

TEST_F(InviteCreate, MissingImageIsAnError) {
    // The run itself succeeds and prints a URI, so the error comes from reading the image
    // afterwards. The expected wording is taken from the system category because it differs
    // between platforms.
    fs::remove(tool.home() / "reply.png");
    tool.reply("invite-uri: vesk://x\n");
    const auto got = call(cmd_invite_create, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "read QR png: " + std::system_category().message(ENOENT));
}

TEST_F(InviteCreate, FolderThatCannotBeCreatedIsAnError) {
    // A regular file occupies the folder's path, so creating the folder fails. That step comes
    // before the tool is started, hence the empty call list. Just the prefix is compared, since
    // the rest is not fixed here.
    write_file(tool.home() / "data" / "invite_qr", "a file in the way");
    const auto got = call(cmd_invite_create, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind("mkdir: ", 0), 0U) << got.error();
    EXPECT_TRUE(tool.calls().empty());
}

}  // namespace
}  // namespace vesk

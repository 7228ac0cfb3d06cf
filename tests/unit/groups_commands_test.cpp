// Group and invite commands against a recording fake chat tool.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <system_error>

#include "../fixtures/tools/chat_calls.hpp"
#include "../support/chat_run_faults.hpp"
#include "commands/chat/chat.hpp"
#include "commands/groups/group_pages.hpp"
#include "commands/groups/groups.hpp"
#include "commands/groups/groups_lines.hpp"
#include "core/codec.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::FakeChatTool;
using testing::write_file;

// The services go in last and update() overwrites, so a "relay" or "tallyd" already in args is
// replaced. The argument is a copy, which lets a test reuse its own object.
Json with_services(Json args) {
    args.update(Json{{"relay", "http://r"}, {"tallyd", "http://t"}});
    return args;
}

// The six arguments the tests expect at the end of a chat run. They match the addresses set by
// with_services, so the two must change together. Callers pass me in lower case, because the
// commands lower the handle before running the tool.
Json tail_as(const std::string& me) { return Json{"--relay", "http://r", "--tallyd", "http://t", "--as", me}; }

// Appends item by item: pushing b as a whole would nest it as one array element, and the result
// would never equal a flat argv.
Json concat(Json a, const Json& b) {
    for (const auto& item : b) a.push_back(item);
    return a;
}

// The handle goes in as "Alice" and must reach the tool as "alice". member_count comes from the
// comma-separated members field, here alice,bob and so 2.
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

// The exit code decides, not the output: a readable group line with exit 1 is still a failure.
// With nothing on standard error the error text is empty, not a made-up message.
TEST(VeskchatGroups, FailingToolIsAnErrorEvenWithGroupLines) {
    FakeChatTool tool;
    tool.reply("grp_0123456789ab x\n", "", 1);
    auto got = call(cmd_veskchat_groups, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "");

    // Standard error is trimmed and its line breaks become spaces, then it is cut to 220
    // characters and an ellipsis is added. The words up to "log " take 30 characters, so 190 of
    // the 300 x's remain.
    tool.reply("", "  identity store broken\nsee log\n" + std::string(300, 'x'), 2);
    got = call(cmd_veskchat_groups, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ("identity store broken see log " + std::string(300, 'x')).substr(0, 220) + "\u2026");
}

// The first call is wrong in both id and text, so its error shows which check comes first. In the
// second the id passes and the text is blank once trimmed. Neither may start the tool.
TEST(VeskchatGsend, ChecksIdThenTextBeforeRunning) {
    FakeChatTool tool;
    auto got = call(cmd_veskchat_gsend, with_services({{"me", "a"}, {"groupId", "grp-1"}, {"text", ""}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "bad group id");
    got = call(cmd_veskchat_gsend, with_services({{"me", "a"}, {"groupId", "grp_1"}, {"text", "  "}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "message must be 1..4000 chars");
    EXPECT_TRUE(tool.calls().empty());
}

// Exit 4 still gives a value here, with the exit code in "code", whereas the group list turns a
// non-zero exit into an error. The id is trimmed and lowered, while the text is only trimmed at
// its ends.
TEST(VeskchatGsend, SendsTheCheckedIdAndTrimmedText) {
    FakeChatTool tool;
    tool.reply("", "KEY SUBSTITUTION DETECTED for pinned peer 'bob'\n", 4);
    const auto got =
        call(cmd_veskchat_gsend, with_services({{"me", "Alice"}, {"groupId", " GRP_AB "}, {"text", "  hi all \n"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["code"], 4);
    EXPECT_EQ(tool.only_argv(), concat({"gsend", "grp_ab", "hi all"}, tail_as("alice")));
}

// Exit 3 sets ok to false but keeps the output, the notes and the messages. "fetched 2" is no
// note; the line with the dot is one, without its leading space. The whole object is compared, so
// an added member would fail the test too.
TEST(VeskchatGrecv, ReturnsNotesAndTheWholeTranscriptEvenOnExitThree) {
    FakeChatTool tool;
    tool.reply("fetched 2\n \u00b7 bob invited carol\n", "envelope failed verification\n", 3);
    // The path uses the cleaned handle and id, although the call passes "  Alice " and "GRP_AB".
    // The bare 7 is valid JSON but no object: it becomes a message with "?", an empty text and 0,
    // which keeps the later messages at their positions.
    write_file(tool.home() / "data" / "history" / "alice" / "group_grp_ab.jsonl",
               "{\"from\":\"bob\",\"text\":\"one\",\"ts\":1}\n7\n{\"from\":\"alice\",\"text\":\"two\",\"ts\":2}\n");
    const auto got = call(cmd_veskchat_grecv, with_services({{"me", "  Alice "}, {"groupId", "GRP_AB"}}));
    ASSERT_TRUE(got) << got.error();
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

// A missing transcript is no failure: msgs and notes must be present as empty arrays, not null or
// left out, so the page can loop over them without a check.
TEST(VeskchatGrecv, NoTranscriptYetIsNoMessages) {
    FakeChatTool tool;
    const auto got = call(cmd_veskchat_grecv, with_services({{"me", "alice"}, {"groupId", "grp_ab"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["msgs"], Json::array());
    EXPECT_EQ((*got)["notes"], Json::array());
    EXPECT_EQ((*got)["code"], 0);
}

// The refusal has to come before the run, since receiving would already have contacted the
// services by the time a bad id was noticed.
TEST(VeskchatGrecv, BadIdRunsNothing) {
    FakeChatTool tool;
    const auto got = call(cmd_veskchat_grecv, with_services({{"me", "alice"}, {"groupId", std::string(65, 'a')}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "bad group id");
    EXPECT_TRUE(tool.calls().empty());
}

// Leaving uses the same cleaning as sending: "Grp_X" runs as "grp_x" and "Bob" as "bob".
TEST(VeskchatGroupLeave, RunsGroupLeaveWithTheCheckedId) {
    FakeChatTool tool;
    const auto got = call(cmd_veskchat_group_leave, with_services({{"me", "Bob"}, {"groupId", "Grp_X"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(tool.only_argv(), concat({"group-leave", "grp_x"}, tail_as("bob")));
}

// Each round builds its own fake, so only_argv() finds a single recorded run. The uri keeps its
// surrounding spaces in the expected arguments: unlike group ids and message texts it is handed on
// exactly as given.
TEST(InviteAccept, ForceAddsTheFlag) {
    for (const bool force : {false, true}) {
        FakeChatTool tool;
        tool.reply("fingerprint: ABCD\n");
        const auto got = call(cmd_invite_accept, with_services({{"me", "Alice"}, {"uri", " vesk://i?x=1 "}, {"force", force}}));
        ASSERT_TRUE(got) << got.error();
        Json expected = force ? Json{"accept", " vesk://i?x=1 ", "--force"} : Json{"accept", " vesk://i?x=1 "};
        EXPECT_EQ(tool.only_argv(), concat(expected, tail_as("alice")));
    }
}

class InviteCreate : public ::testing::Test {
protected:
    FakeChatTool tool;
    // Both literals need an explicit length. The second begins with a NUL byte, so without its 8
    // it would be read as an empty string. The NUL and the 0xff also show that the image is
    // encoded as bytes, not treated as text.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\xff image", 8);

    // The fake tool takes the image it writes to the --out path from reply.png in its home. A test
    // that wants a run without an image removes this file first.
    void SetUp() override { write_file(tool.home() / "reply.png", png); }
};

// Only the first word after "fingerprint:" is returned, so "ABCD EFGH IJ (plim-abcd-ef)" gives
// "ABCD". The indent before that line does not hide it.
TEST_F(InviteCreate, ReturnsUriFingerprintAndTheImageAsADataUrl) {
    tool.reply("invite-uri: vesk-invite://alice#k\n  fingerprint: ABCD EFGH IJ (plim-abcd-ef)\n");
    const auto got = call(cmd_invite_create, with_services({{"me", "Alice"}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (Json{{"uri", "vesk-invite://alice#k"},
                          {"fingerprint", "ABCD"},
                          {"qr_data_url", "data:image/png;base64," + base64_encode(png)}}));
    const Json argv = tool.only_argv();
    // Four arguments of the invite itself (invite, --out, the path, --no-qr) and the six of the
    // tail.
    ASSERT_EQ(argv.size(), 10U);
    EXPECT_EQ(argv[0], "invite");
    EXPECT_EQ(argv[1], "--out");
    const fs::path out = argv[2].get<std::string>();
    // The command passes a path with symbolic links resolved, so the expected folder has to be
    // made canonical too; otherwise the test would fail wherever the temporary folder lies behind
    // a link.
    EXPECT_EQ(out.parent_path(), fs::canonical(tool.home()) / "data" / "invite_qr");
    EXPECT_TRUE(std::regex_match(out.filename().string(), std::regex("alice-[0-9]{13,}\\.png")));
    EXPECT_TRUE(fs::exists(out)) << "the image stays on disk";
    EXPECT_EQ(argv[3], "--no-qr");
    EXPECT_EQ(Json(std::vector<Json>(argv.begin() + 4, argv.end())), tail_as("alice"));
}

// Output that holds an invite-uri line does not rescue a failed run. Here standard error is quoted
// as it is, final line break included, while the group list trims and folds it.
TEST_F(InviteCreate, FailingToolReportsItsStandardError) {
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

// The run succeeds but leaves no image, so the failure comes from reading the file afterwards. The
// expected text is built from the system's own ENOENT message, which spares the test from fixing
// its wording.
TEST_F(InviteCreate, MissingImageIsAnError) {
    fs::remove(tool.home() / "reply.png");
    tool.reply("invite-uri: vesk://x\n");
    const auto got = call(cmd_invite_create, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "read QR png: " + std::system_category().message(ENOENT));
}

// A regular file holds the folder's name, so creating the folder fails whatever the user's rights.
// Only the "mkdir: " prefix is checked, as the rest is the system's text. No run is recorded: the
// folder is made before the tool starts.
TEST_F(InviteCreate, FolderThatCannotBeCreatedIsAnError) {
    write_file(tool.home() / "data" / "invite_qr", "a file in the way");
    const auto got = call(cmd_invite_create, with_services({{"me", "alice"}}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind("mkdir: ", 0), 0U) << got.error();
    EXPECT_TRUE(tool.calls().empty());
}

// Pages of a group transcript: the same messages as the whole read, a grown
// file laid out from where it ended, a rewritten one laid out again, and the
// read_history and veskchat_grecv forms that ask for them.
namespace pages {

using testing::ToolSandbox;

// Message number i differs from its neighbours in sender, text and time, so a page shifted by one
// message cannot compare equal. For i = 7 the line holds "m1", "msg 7" and 1700000000007.
std::string line(int i) {
    return "{\"from\":\"m" + std::to_string(i % 3) + "\",\"text\":\"msg " + std::to_string(i) + "\",\"ts\":" +
           std::to_string(1700000000000LL + i) + "}\n";
}

// The range is half open: transcript(0, 4) gives messages 0 to 3, and transcript(4, 10) carries on
// from there without a gap or a repeat.
std::string transcript(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += line(i);
    return out;
}

// Append mode keeps the same file and its earlier bytes, which is what a growing transcript looks
// like. The stream closes on return, so the bytes are in the file before the next read.
void append(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << bytes;
}

// The slice [start, end) of the whole read, as a page must answer it.
Json expected(const fs::path& file, std::int64_t start, std::int64_t end) {
    // The whole read is the yardstick for the pages, so these tests check that both agree rather
    // than repeat the rules for odd lines. start and end must lie within its length, as the loop
    // indexes without a check.
    const Json whole = read_group_transcript(file);
    Json msgs = Json::array();
    for (std::int64_t i = start; i < end; ++i) msgs.push_back(whole[static_cast<std::size_t>(i)]);
    return Json{{"msgs", msgs}, {"total", whole.size()}, {"start", start}};
}

// limit and before are what is asked; start and end are the half-open slice that must come back.
// An empty before asks for the tail.
struct PageCase {
    const char* name;
    std::int64_t limit;
    std::optional<std::int64_t> before;
    std::int64_t start;
    std::int64_t end;
};

class GroupPage : public ::testing::TestWithParam<PageCase> {};

// Blank, malformed and non-object lines mixed in: a page counts exactly as the whole read does.
TEST_P(GroupPage, IsTheSliceOfTheWholeTranscript) {
    ToolSandbox box;
    const fs::path file = box.root() / "group_grp_a.jsonl";
    // The generated lines make 4 + 6 + 2 = 12 messages, and the bare 7 is the thirteenth, as a
    // placeholder. The empty line, the blank one, "not json" and the object with a byte that is
    // not valid UTF-8 add nothing.
    write_file(file, transcript(0, 4) + "\n   \nnot json\n7\r\n" + transcript(4, 10) + "{\"from\":\"b\xe9\"}\n" +
                         transcript(10, 12));
    ASSERT_EQ(read_group_transcript(file).size(), 13U);
    GroupTranscriptPages pages;
    const auto& c = GetParam();
    EXPECT_EQ(pages.read_page(file, ThreadPage{c.limit, c.before}), expected(file, c.start, c.end));
    // Read again from what was laid out: the same answer.
    EXPECT_EQ(pages.read_page(file, ThreadPage{c.limit, c.before}), expected(file, c.start, c.end));
}

// A page ends at before, or at the length 13 if before is absent or larger, and starts limit
// messages earlier but not below 0. Tail gives 13 - 5 = 8, BeforeAnIndex 6 - 4 = 2, and
// BeforeNearTheStart stops at 0 with two messages. BeforeZero is an empty page whose total is
// still 13.
INSTANTIATE_TEST_SUITE_P(Cases, GroupPage,
                         ::testing::Values(PageCase{"Tail", 5, std::nullopt, 8, 13},
                                           PageCase{"LimitAboveLength", 1000, std::nullopt, 0, 13},
                                           PageCase{"BeforeAnIndex", 4, 6, 2, 6},
                                           PageCase{"BeforeNearTheStart", 4, 2, 0, 2},
                                           PageCase{"BeforeZero", 4, 0, 0, 0},
                                           PageCase{"BeforePastTheEndIsTheTail", 3, 500, 10, 13}),
                         [](const auto& test) { return std::string(test.param.name); });

// One pages object serves all the reads, so each later one meets a layout made for a shorter file.
// The last check asks for an old page, 98 to 100, to show that growth leaves the earlier messages
// where they were.
TEST(GroupPages, AGrownFileGivesItsNewTailAndAnUnfinishedLineCountsOnceWhole) {
    ToolSandbox box;
    const fs::path file = box.root() / "group_grp_a.jsonl";
    write_file(file, transcript(0, 200));
    GroupTranscriptPages pages;
    EXPECT_EQ(pages.read_page(file, ThreadPage{3, {}}), expected(file, 197, 200));
    append(file, transcript(200, 202));
    EXPECT_EQ(pages.read_page(file, ThreadPage{3, {}}), expected(file, 199, 202));
    // The tool is half way through writing a line: it is no message yet...
    const std::string next = line(202);
    // These ten bytes end inside the sender's name, with no line break, so the total has to stay
    // at 202.
    append(file, next.substr(0, 10));
    EXPECT_EQ(pages.read_page(file, ThreadPage{3, {}})["total"], 202);
    // ...and once ended, one message, not two.
    append(file, next.substr(10));
    EXPECT_EQ(pages.read_page(file, ThreadPage{3, {}}), expected(file, 200, 203));
    EXPECT_EQ(pages.read_page(file, ThreadPage{2, 100}), expected(file, 98, 100));
}

// A plain function pointer is enough because the rewrites are lambdas without captures; one that
// captures something would not convert.
struct RewriteCase {
    const char* name;
    void (*rewrite)(const fs::path& file);
};

class GroupRewrite : public ::testing::TestWithParam<RewriteCase> {};

// A file rewritten between two reads is laid out again, whether trusted by its settled stamp or not.
TEST_P(GroupRewrite, IsLaidOutAgain) {
    // Both settle values must give the same answers. Each round takes a new sandbox and a new
    // pages object, so nothing laid out in the first can help the second.
    for (const auto settle : {std::chrono::nanoseconds(0), HistoryCache::kSettle}) {
        ToolSandbox box;
        const fs::path file = box.root() / "group_grp_a.jsonl";
        write_file(file, transcript(0, 50));
        GroupTranscriptPages pages(settle);
        // This read lays out the old content. Without it the read after the rewrite would be the
        // first one, and the test would pass without having met a stale layout.
        ASSERT_EQ(pages.read_page(file, ThreadPage{5, {}}), expected(file, 45, 50));
        GetParam().rewrite(file);
        // The bounds come from the rewritten file itself: 60, 20 and 80 messages in the three
        // cases, so the tails are 55 to 60, 15 to 20 and 75 to 80.
        EXPECT_EQ(pages.read_page(file, ThreadPage{5, {}}), expected(file, std::max<std::int64_t>(0, read_group_transcript(file).size() - 5), read_group_transcript(file).size()));
        // Messages 6 to 10 lie where the old file had lines of its own, so keeping the old layout
        // and reading only the new end would show here.
        EXPECT_EQ(pages.read_page(file, ThreadPage{4, 10}), expected(file, 6, 10));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupRewrite,
    ::testing::Values(
        RewriteCase{"RenamedOver",
                    [](const fs::path& file) {
                        // The new file is written beside the old one and takes its name in one
                        // step. It has 60 messages against 50, so by length alone it would look
                        // like growth; but it is a different file, since both existed at once.
                        write_file(file.string() + ".new", transcript(100, 160));
                        fs::rename(file.string() + ".new", file);
                    }},
        RewriteCase{"CutShorter", [](const fs::path& file) { write_file(file, transcript(300, 320)); }},
        RewriteCase{"SameInodeLongerOtherLines",
                    [](const fs::path& file) {
                        // Truncating in place keeps the inode, and 80 longer lines make the file
                        // bigger than before. Neither the inode nor a larger size can therefore
                        // tell this rewrite from an append.
                        std::ofstream out(file, std::ios::binary | std::ios::trunc);
                        out << transcript(1000, 1080);
                    }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GroupPages, AFileThatCannotBeReadHasNoMessages) {
    ToolSandbox box;
    GroupTranscriptPages pages;
    const Json none{{"msgs", Json::array()}, {"total", 0}, {"start", 0}};
    EXPECT_EQ(pages.read_page(box.root() / "absent.jsonl", ThreadPage{5, {}}), none);
    // The path exists but is a folder, and it gets the same empty answer as an absent file.
    EXPECT_EQ(pages.read_page(box.root(), ThreadPage{5, {}}), none);
    // Gone after a read: nothing of what was laid out is answered.
    const fs::path file = box.root() / "group_grp_a.jsonl";
    write_file(file, transcript(0, 5));
    ASSERT_EQ(pages.read_page(file, ThreadPage{5, {}})["total"], 5);
    fs::remove(file);
    EXPECT_EQ(pages.read_page(file, ThreadPage{5, {}}), none);
}

// Three more files than kFileBound go through one pages object, twice. The second round writes
// nothing and only reads again, so a transcript dropped in between must come back right. File g
// holds g + 1 messages, and its last two are g - 1 and g; file 0 has just one.
TEST(GroupPages, ManyTranscriptsStayRightPastTheBound) {
    ToolSandbox box;
    GroupTranscriptPages pages;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t g = 0; g < GroupTranscriptPages::kFileBound + 3; ++g) {
            const fs::path file = box.root() / ("group_grp_" + std::to_string(g) + ".jsonl");
            if (round == 0) write_file(file, transcript(0, static_cast<int>(g) + 1));
            EXPECT_EQ(pages.read_page(file, ThreadPage{2, {}}),
                      expected(file, std::max<std::int64_t>(0, static_cast<std::int64_t>(g) - 1), static_cast<std::int64_t>(g) + 1));
        }
    }
}

// Works from the file alone, so the history can be shown without a run. The answer is the page
// plus the cleaned "group_id"; with 30 messages and a limit of 3 it starts at 27.
TEST(ReadGroupHistory, PagesTheIdentitysTranscriptWithoutRunningTheTool) {
    FakeChatTool tool;
    const fs::path file = tool.home() / "data" / "history" / "alice" / "group_grp_ab.jsonl";
    write_file(file, transcript(0, 30));
    auto got = call(cmd_read_history, Json{{"me", "Alice"}, {"groupId", " GRP_AB "}, {"limit", 4}, {"before", 10}});
    ASSERT_TRUE(got) << got.error();
    Json want = expected(file, 6, 10);
    want["group_id"] = "grp_ab";
    EXPECT_EQ(*got, want);
    got = call(cmd_read_history, Json{{"me", "alice"}, {"groupId", "grp_ab"}, {"limit", 3}});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["start"], 27);
    EXPECT_EQ((*got)["total"], 30);
    // A handle that would leave the history folder has no transcript.
    got = call(cmd_read_history, Json{{"me", ".."}, {"groupId", "grp_ab"}, {"limit", 3}});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["total"], 0);
    EXPECT_TRUE(tool.calls().empty());
}

struct Refused {
    const char* name;
    Json args;
    const char* error;
};

class ReadGroupHistoryRefuses : public ::testing::TestWithParam<Refused> {};

// The transcript exists and holds messages, so a refusal can only come from the arguments. "me" is
// filled in here for all cases, which leaves each of them wrong in its own way only.
TEST_P(ReadGroupHistoryRefuses, HostileArguments) {
    FakeChatTool tool;
    write_file(tool.home() / "data" / "history" / "alice" / "group_grp_ab.jsonl", transcript(0, 3));
    Json args = GetParam().args;
    args["me"] = "alice";
    const auto got = call(cmd_read_history, args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), GetParam().error);
    EXPECT_EQ(got.error_kind(), FailureKind::bad_input);
}

// The limit may be 1 to 1000, both included; the huge one does not even fit in 32 bits. A before
// without a limit gets its own message instead of the one for a missing limit. The id becomes part
// of a file name, so one with a path in it is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadGroupHistoryRefuses,
    ::testing::Values(Refused{"NoLimit", {{"groupId", "grp_ab"}}, "a group's history is read in pages: give a limit"},
                      Refused{"ZeroLimit", {{"groupId", "grp_ab"}, {"limit", 0}}, "limit must be 1 to 1000"},
                      Refused{"HugeLimit", {{"groupId", "grp_ab"}, {"limit", 1000000000000LL}}, "limit must be 1 to 1000"},
                      Refused{"NegativeBefore", {{"groupId", "grp_ab"}, {"limit", 5}, {"before", -1}}, "before must not be negative"},
                      Refused{"BeforeWithoutLimit", {{"groupId", "grp_ab"}, {"before", 2}}, "before needs a limit"},
                      Refused{"PathInTheId", {{"groupId", "../grp_ab"}, {"limit", 5}}, "bad group id"}),
    [](const auto& test) { return std::string(test.param.name); });

// With a limit, receiving still runs the tool once but answers only the last messages, 497 to 500,
// along with total and start. A limit of 1001 is one too many, and the count of runs stays at 1.
TEST(VeskchatGrecvTail, AskedForALimitAnswersTheTailAndTheLength) {
    FakeChatTool tool;
    tool.reply("fetched 1\n", "", 0);
    const fs::path file = tool.home() / "data" / "history" / "alice" / "group_grp_ab.jsonl";
    write_file(file, transcript(0, 500));
    const Json args{{"me", "alice"}, {"groupId", "grp_ab"}, {"limit", 3}, {"relay", "http://r"}, {"tallyd", "http://t"}};
    auto got = call(cmd_veskchat_grecv, args);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["msgs"], expected(file, 497, 500)["msgs"]);
    EXPECT_EQ((*got)["total"], 500);
    EXPECT_EQ((*got)["start"], 497);
    EXPECT_EQ(tool.calls().size(), 1U);
    Json bad = args;
    bad["limit"] = 1001;
    got = call(cmd_veskchat_grecv, bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error_kind(), FailureKind::bad_input);
    EXPECT_EQ(tool.calls().size(), 1U);  // refused before the tool runs
}

}  // namespace pages

// ---- the runner passed in: a run's fault without a process ----

struct GroupRunFaultCase {
    const char* name;
    // The form that takes its runner as an argument, unlike the cmd_ functions used above, so a
    // test can hand in a run that fails.
    CmdResult (*command)(const Args&, const ToolRunner&);
    Json args;                           // with "me" Alice and the services added
    std::vector<std::string> tool_args;  // the run's arguments before the tail
};

// A group run that stopped at its limit, lost its output or never started
// fails with the runner's text and kind, once: a group message moves no
// value, so a send cut short stays a timeout, and nothing is run again.
TEST(GroupsRunner, ARunThatFailedKeepsItsTextAndKind) {
    const GroupRunFaultCase cases[] = {
        {"list", veskchat_groups, Json::object(), {"groups"}},
        {"send", veskchat_gsend, {{"groupId", " GRP_AB "}, {"text", " hi all "}}, {"gsend", "grp_ab", "hi all"}},
        {"receive", veskchat_grecv, {{"groupId", "grp_ab"}}, {"grecv", "grp_ab"}},
        {"receive a page", veskchat_grecv, {{"groupId", "grp_ab"}, {"limit", 5}}, {"grecv", "grp_ab"}},
        {"leave", veskchat_group_leave, {{"groupId", "Grp_X"}}, {"group-leave", "grp_x"}},
        {"accept", invite_accept, {{"uri", "vesk://i?x=1"}, {"force", true}}, {"accept", "vesk://i?x=1", "--force"}},
    };
    // The same six arguments as tail_as("alice"), as strings, because this check compares with a
    // runner's arguments and not with JSON.
    const std::vector<std::string> tail{"--relay", "http://r", "--tallyd", "http://t", "--as", "alice"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json args = with_services(c.args);
        args["me"] = "Alice";
        // The expected run is made of the cleaned arguments, the tail and a limit of 30 seconds.
        // "Alice" goes in and the tail says "alice", so the cleaning is checked on this path as
        // well.
        testing::expect_chat_faults_kept(c.command, args, {c.tool_args, tail, std::chrono::seconds(30)});
    }
}

// The list tells a failing run from an empty list whichever runner ran it.
TEST(GroupsRunner, AListRunThatExitsNonZeroIsAnErrorWithItsStandardError) {
    // The records are handed out in order, one for each run. The second has a well-formed group
    // line beside its exit code 2, so a command that looked only at the output would report a
    // group.
    const testing::ScriptedToolRunner tools{
        testing::run_record(0, ""),
        testing::run_record(2, "grp_0123456789ab  Night Owls creator=alice members=alice\n", "identity store broken\n")};
    const Json args = with_services({{"me", "alice"}});
    const auto empty = veskchat_groups(Args(args), tools);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, (Json{{"ok", true}, {"groups", Json::array()}}));
    const auto broken = veskchat_groups(Args(args), tools);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "identity store broken");
    // Two calls, two runs: the failed list is not tried again.
    EXPECT_EQ(tools.chat_runs.size(), 2U);
}

}  // namespace
}  // namespace vesk

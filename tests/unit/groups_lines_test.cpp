// Group id and text checks, and reading the chat tool's group and invite lines.
#include <gtest/gtest.h>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "commands/groups/groups_lines.hpp"

namespace vesk {
namespace {

using testing::write_file;

// accepted holds the id expected back, or nullopt when raw must be refused.
struct IdCase {
    const char* name;
    std::string raw;
    std::optional<std::string> accepted;
};

class GroupId : public ::testing::TestWithParam<IdCase> {};

TEST_P(GroupId, IsTrimmedLowerCasedAndChecked) {
    const auto got = checked_group_id(GetParam().raw);
    if (GetParam().accepted) {
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, *GetParam().accepted);
    } else {
        ASSERT_FALSE(got) << *got;
        EXPECT_EQ(got.error(), "bad group id");
    }
}

// The name becomes part of the test's name, where GoogleTest takes ASCII letters, digits and
// underscores and wants no duplicates. The two long ids mark the limit: 64 bytes pass, 65 do not.
// The id becomes part of a transcript's file name, which is why a slash or dots must not get
// through.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupId,
    ::testing::Values(IdCase{"ToolForm", "grp_0123456789ab", "grp_0123456789ab"},
                      IdCase{"CapitalsWithBlanks", "  GRP_00AA11BB22CC \t", "grp_00aa11bb22cc"},
                      IdCase{"SixtyFourBytes", std::string(64, 'g'), std::string(64, 'g')},
                      IdCase{"SixtyFiveBytes", std::string(65, 'g'), std::nullopt},
                      IdCase{"Hyphen", "grp-1", std::nullopt},
                      IdCase{"Empty", "", std::nullopt},
                      IdCase{"BlanksOnly", "   ", std::nullopt},
                      IdCase{"InnerBlank", "grp 1", std::nullopt},
                      IdCase{"NonAscii", "grp_\u00e9", std::nullopt},
                      IdCase{"PathClimb", "../grp", std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GroupText, IsTrimmedAndLimitedTo4000Bytes) {
    EXPECT_EQ(*checked_group_text("  hello there \n"), "hello there");
    EXPECT_TRUE(checked_group_text(std::string(4000, 'a')));
    // 1,333 three-byte characters and one letter: exactly 4,000 bytes.
    std::string euros;
    for (int i = 0; i < 1333; ++i) euros += "\u20ac";
    EXPECT_TRUE(checked_group_text(euros + "a"));
    // The first text has 1,334 characters but 3,999 + 3 = 4,002 bytes, so it is refused although
    // the error speaks of chars. The blank one is trimmed to nothing and fails like the empty one.
    for (const std::string& bad : {euros + "\u20ac", std::string(4001, 'a'), std::string("   \t\n "), std::string()}) {
        const auto got = checked_group_text(bad);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "message must be 1..4000 chars");
    }
}

// Builds one expected entry. The count is derived from members, so the two cannot disagree, and an
// empty vector gives an empty array.
Json group(const std::string& id, const std::string& name, const std::string& creator,
           const std::vector<std::string>& members) {
    return Json{{"group_id", id}, {"name", name}, {"creator", creator}, {"members", members},
                {"member_count", members.size()}};
}

TEST(GroupLines, NameCreatorAndMembers) {
    // Each line tries one rule. Repeated blanks in a name shrink to one and the comma after bob
    // adds no member. Words after a filled creator stay out of the name. A line without fields is
    // all name. Of two members fields the last wins, giving c and not a and b, and the carriage
    // return is dropped. Lines that do not begin with a group id, such as the heading, are
    // skipped.
    const std::string out =
        "your groups:\n"
        "  grp_0123456789ab  Night  Owls creator=alice members=alice,bob,\n"
        "grp_aaaaaaaaaaaa Book club creator=bob trailing words members=bob\n"
        "grp_bbbbbbbbbbbb just a name\n"
        "grp_cccccccccccc x members=a,,b members=c\r\n"
        "not grp_dddddddddddd\n";
    EXPECT_EQ(parse_group_lines(out),
              Json::array({group("grp_0123456789ab", "Night Owls", "alice", {"alice", "bob"}),
                           group("grp_aaaaaaaaaaaa", "Book club", "bob", {"bob"}),
                           group("grp_bbbbbbbbbbbb", "just a name", "", {}),
                           group("grp_cccccccccccc", "x", "", {"c"})}));
}

TEST(GroupLines, NoGroupsIsAnEmptyList) {
    EXPECT_EQ(parse_group_lines("no groups\n"), Json::array());
    EXPECT_EQ(parse_group_lines(""), Json::array());
}

TEST(GroupLines, EmptyCreatorLetsLaterWordsIntoTheName) {
    // A filled creator ends the name, but an empty one does not, so b still joins a and the name
    // becomes "a b".
    EXPECT_EQ(parse_group_lines("grp_1 a creator= b\n"), Json::array({group("grp_1", "a b", "", {})}));
}

TEST(NoticeLines, TrimmedLinesStartingWithAMiddleDot) {
    // The dot has to come first after trimming; an ordinary full stop does not count.
    EXPECT_EQ(notice_lines("\u00b7 bob joined\nhello\n   \u00b7 carol left  \n.not this\n"),
              Json::array({"\u00b7 bob joined", "\u00b7 carol left"}));
}

TEST(GroupTranscript, OneMessagePerParsableLineWithDefaults) {
    testing::ToolSandbox box;
    const auto file = box.root() / "group_grp_1.jsonl";
    // Seven lines give four messages. The blank line, the cut-off object and the one with an
    // invalid UTF-8 byte do not parse and are dropped. 42 parses but has no members, so it gets
    // every default. A default replaces a missing member, not a null one, so the last sender stays
    // null. The timestamp 2.5 is kept as a fraction, and the last line counts without a line
    // break.
    write_file(file,
               "{\"from\":\"bob\",\"text\":\"hi\",\"ts\":1700000000000,\"extra\":1}\n"
               "\n"
               "42\n"
               "{\"from\":\"carol\"\n"
               "{\"text\":\"no sender\"}\r\n"
               "{\"from\":\"b\xe9\",\"text\":\"damaged\"}\n"
               "{\"from\":null,\"text\":\"x\",\"ts\":2.5}");
    EXPECT_EQ(read_group_transcript(file),
              Json::array({{{"from", "bob"}, {"text", "hi"}, {"ts", 1700000000000LL}},
                           {{"from", "?"}, {"text", ""}, {"ts", 0}},
                           {{"from", "?"}, {"text", "no sender"}, {"ts", 0}},
                           {{"from", nullptr}, {"text", "x"}, {"ts", 2.5}}}));
}

TEST(GroupTranscript, MissingOrUnreadableFileGivesNoMessages) {
    testing::ToolSandbox box;
    EXPECT_EQ(read_group_transcript(box.root() / "absent.jsonl"), Json::array());
    // The path is a folder, which exists but cannot be read as a file; the result is the same as
    // for a missing one.
    EXPECT_EQ(read_group_transcript(box.root()), Json::array());
}

TEST(InviteLines, UriLineAsPrintedAndFirstFingerprintWord) {
    // The first line of each kind wins. The URI keeps its trailing blanks, while the fingerprint
    // line may be indented and gives up its first word alone.
    const auto got = parse_invite_lines(
        "created invite\n"
        "invite-uri: vesk-invite://alice?k=abc  \n"
        "invite-uri: second\n"
        "   fingerprint: ABCD EFGH IJ (plim-abcd-ef) share it\n"
        "fingerprint: later\n");
    ASSERT_TRUE(got.uri);
    EXPECT_EQ(*got.uri, "vesk-invite://alice?k=abc  ");
    EXPECT_EQ(got.fingerprint, "ABCD");
}

TEST(InviteLines, IndentedUriDoesNotCountAndMissingFingerprintIsEmpty) {
    // The URI label must start the line, so two leading blanks are enough to leave uri unset,
    // which a caller can tell apart from an empty URI.
    const auto got = parse_invite_lines("  invite-uri: vesk://x\nfingerprint: \n");
    EXPECT_FALSE(got.uri);
    EXPECT_EQ(got.fingerprint, "");
}

TEST(InviteQrPath, LivesInTheInviteFolderWhateverTheHandle) {
    const std::filesystem::path home = "/h/veskchat";
    EXPECT_EQ(invite_qr_path(home, "alice", 1700000000123), "/h/veskchat/data/invite_qr/alice-1700000000123.png");
    // Slashes in the handle become underscores while dots stay, so "../../etc/x" turns into the
    // single file name ".._.._etc_x" and cannot climb out of the folder. The number is appended
    // without padding.
    EXPECT_EQ(invite_qr_path(home, "../../etc/x", 5), "/h/veskchat/data/invite_qr/.._.._etc_x-5.png");
}

}  // namespace
}  // namespace vesk

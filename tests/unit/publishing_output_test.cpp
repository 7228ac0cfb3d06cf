// Reading the publishing tools' answers: wrapped arrays, the unlocked path,
// the new listing id, and channel ids.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/publishing/publishing_checks.hpp"
#include "commands/publishing/publishing_output.hpp"

namespace vesk {
namespace {

// Checks how printed output and JSON answers are read, without running a tool. unlocked_path() and
// sent_listing_id() pick a value out of printed lines, reduce_to_array() and joined_output() shape
// a JSON answer, and channel_id() cleans a name before checking it. When nothing is found, the
// first four give an empty value; only channel_id() reports an error.
TEST(PublishingOutput, UnlockedPathIsReadFromTheFirstUnlockedLineOnly) {
    struct Case {
        const char* name;
        const char* output;
        std::optional<std::string> path;
    };
    // The path runs from the first arrow to the next one or to the end of the line, and is then
    // trimmed. So "/p/a b.txt" keeps its inner space and loses the "kept 3 KB" remark. Blanks may
    // stand before the marker, but other text may not.
    const std::vector<Case> cases{
        {"plain", "paying 250c\n\u2714 UNLOCKED lst_1 \u2192 /data/downloads/alice/song.ogg\ndone\n",
         "/data/downloads/alice/song.ogg"},
        {"indented, CRLF, second arrow", "  \u2714 UNLOCKED lst_1 \u2192  /p/a b.txt \u2192 kept 3 KB\r\n",
         "/p/a b.txt"},
        {"no line feed at the end", "\u2714 UNLOCKED x \u2192 /p/y", "/p/y"},
        {"first line has no arrow", "\u2714 UNLOCKED lst_1 (saved)\n\u2714 UNLOCKED lst_1 \u2192 /p/z\n", std::nullopt},
        {"blank path", "\u2714 UNLOCKED lst_1 \u2192   \n", std::nullopt},
        {"no unlocked line", "paid\nsaved to /p/z\n", std::nullopt},
        {"marker not at the start", "note: \u2714 UNLOCKED lst \u2192 /p/q\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unlocked_path(c.output), c.path);
    }
}

TEST(PublishingOutput, ListingIdIsTheLastWordOfTheFirstCompleteLine) {
    struct Case {
        const char* output;
        const char* id;
    };
    // Any blank separates words, so the tab before lst_7 works, and the spaces and carriage return
    // after it are ignored. The second line's lst_8 is never reached.
    const std::vector<Case> cases{
        {"uploading\n\u2714 send-locked complete: listing lst_42\n", "lst_42"},
        {"  \u2714 send-locked complete:\tlst_7  \r\n\u2714 send-locked complete: lst_8\n", "lst_7"},
        {"uploaded, no listing\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(sent_listing_id(c.output), c.id);
    }
}

TEST(PublishingOutput, AnswersAreReducedToTheirArray) {
    struct Case {
        Json answer;
        Json expected;
    };
    // A bare array passes through and an object gives up the requested member, whatever its type.
    // Anything else becomes an empty array, not an error.
    const std::vector<Case> cases{
        {Json::array({1, 2}), Json::array({1, 2})},
        {Json{{"listings", Json::array({Json{{"listing_id", "a"}}})}, {"count", 1}},
         Json::array({Json{{"listing_id", "a"}}})},
        {Json{{"listings", Json{{"odd", true}}}}, Json{{"odd", true}}},  // taken as it is
        {Json{{"channels", Json::array()}}, Json::array()},
        {Json{{"raw", "no json"}}, Json::array()},
        {"text", Json::array()},
        {nullptr, Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        EXPECT_EQ(reduce_to_array(c.answer, "listings"), c.expected);
    }
}

TEST(PublishingOutput, JoinedOutputIsRawThenStdout) {
    // The order is fixed as raw, then stdout, however the object was built. A member that is not a
    // string, such as the 5 below, is skipped.
    EXPECT_EQ(joined_output(Json{{"stdout", "b"}, {"raw", "a"}}), "ab");
    EXPECT_EQ(joined_output(Json{{"raw", 5}, {"stdout", "b"}}), "b");
    EXPECT_EQ(joined_output(Json::array({"a"})), "");
}

TEST(PublishingChecks, ChannelIdsAreNormalisedThenChecked) {
    struct Case {
        const char* raw;
        const char* id;  // nullptr: "bad channel id"
    };
    // Outer blanks go first, then leading # signs, and there is no second trim: "# general"
    // becomes " general" and is refused for its space. "  ###  " is left empty and refused too.
    const std::vector<Case> cases{
        {"##General ", "general"},
        {" #news", "news"},
        {"dev-ops_2", "dev-ops_2"},
        {"a#b", nullptr},
        {"two words", nullptr},
        {"caf\u00e9", nullptr},
        {"\u00c9t\u00e9", nullptr},
        {"", nullptr},
        {"  ###  ", nullptr},
        {"# general", nullptr},
        {"../etc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto id = channel_id(c.raw);
        if (c.id != nullptr) {
            ASSERT_TRUE(id) << id.error();
            EXPECT_EQ(*id, c.id);
        } else {
            ASSERT_FALSE(id);
            EXPECT_EQ(id.error(), "bad channel id");
        }
    }
}

}  // namespace
}  // namespace vesk

// The one JSON reader's limits: nesting up to 256 levels and up to 2,000,000
// values pass; one more of either is refused with the limit named, for text
// given whole and for text read through an input iterator.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/json_depth.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "net/json_parse.hpp"

namespace vesk {
namespace {

// The opening run is followed by a closing run of the same length, so nested(2, '[', ']') is
// "[[]]". The innermost array is empty, which makes the bracket count equal to the nesting depth.
std::string nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

// Each level needs a key to be valid JSON: objects(2) is {"k":{"k":1}}. The innermost 1 is a
// scalar and adds no level, so depth counts the objects alone.
std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

// The comma goes before each element but the first, so zeros(3) is "[0,0,0]". That text holds
// count + 1 values, because the array counts as well.
std::string zeros(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
    return text + "]";
}

TEST(JsonBounds, NestingUpToTheLimitPassesOneMoreIsRefused) {
    const struct {
        const char* what;
        std::string text;
        bool passes;
    } cases[] = {
        {"arrays at the limit", nested(kJsonMaxDepth, '[', ']'), true},
        {"arrays one deeper", nested(kJsonMaxDepth + 1, '[', ']'), false},
        {"objects at the limit (the innermost value is not a container)", objects(kJsonMaxDepth), true},
        {"objects one deeper", objects(kJsonMaxDepth + 1), false},
        {"400 KB of arrays", nested(200'000, '[', ']'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_json(c.text).has_value(), c.passes) << c.what;
        // The same text goes through both entry points, so one of them cannot accept what the
        // other refuses.
        const auto explained = parse_json_explained(c.text);
        EXPECT_EQ(explained.ok(), c.passes) << c.what;
        if (!c.passes) {
            EXPECT_EQ(explained.error(), "nesting deeper than 256 levels") << c.what;
        }
    }
}

TEST(JsonBounds, ValuesUpToTheLimitPassOneMoreIsRefused) {
    // The array itself is a value too.
    const auto at_limit = parse_json_explained(zeros(kJsonMaxValues - 1));
    // The fatal form stops here on a refusal, before at_limit is dereferenced on the next line.
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->size(), kJsonMaxValues - 1);
    // The maximum number of zeros plus their array makes one value too many.
    const auto over = parse_json_explained(zeros(kJsonMaxValues));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "more than 2000000 values");
}

TEST(JsonBounds, InputIteratorsAreBoundedAlike) {
    // Stream buffer iterators are single pass, so the text can be neither measured beforehand nor
    // read twice. The limit has to act during the one pass, and 300 levels exceed the 256 allowed.
    std::istringstream in(nested(300, '[', ']'));
    const JsonParse parsed = parse_json_bounded(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_FALSE(parsed.value);
    EXPECT_TRUE(parsed.over_limit);
}

TEST(JsonBounds, SyntaxFaultsKeepTheParsersWordsAndTheQuietFormDropsTheExcerpt) {
    const auto loud = parse_json_explained(R"({"secret":"abcdef)");
    ASSERT_FALSE(loud);
    // A reverse search starting at position 0 can match only there, so this is a test for a
    // prefix.
    EXPECT_EQ(loud.error().rfind("parse error at line 1", 0), 0U) << loud.error();
    EXPECT_NE(loud.error().find("abcdef"), std::string::npos) << loud.error();
    const auto quiet = parse_json_quietly(R"({"secret":"abcdef)");
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().rfind("parse error at line 1", 0), 0U) << quiet.error();
    // The position survives in the quiet form, but the piece of input does not, so a value such as
    // this secret stays out of the message.
    EXPECT_EQ(quiet.error().find("abcdef"), std::string::npos) << quiet.error();
}

TEST(JsonBounds, LastLineOfToolOutputIsBoundedToo) {
    // The trailing newline does not make the last line empty: the brackets before it are what gets
    // parsed.
    EXPECT_FALSE(last_line_json("note\n" + nested(100'000, '[', ']') + "\n"));
    EXPECT_TRUE(last_line_json("note\n" + nested(10, '[', ']') + "\n"));
}

}  // namespace
}  // namespace vesk

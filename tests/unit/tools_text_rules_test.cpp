// Reading tool output and shaping error texts.
#include <gtest/gtest.h>

#include <string>

#include "core/json_text.hpp"
#include "core/text_rules.hpp"

namespace vesk {
namespace {

struct LastLineCase {
    const char* name;
    // The tool's complete standard output, of which just the last line may decide the result.
    std::string stdout_text;
    // Empty when the last line is not JSON, which differs from a line holding the JSON value null.
    std::optional<Json> expected;
};

class LastLineJson : public ::testing::TestWithParam<LastLineCase> {};

TEST_P(LastLineJson, ReadsOnlyTheLastLine) {
    const auto& c = GetParam();
    const auto got = last_line_json(c.stdout_text);
    // Checks presence first, so that neither side is dereferenced empty below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? compact(*got) : "nothing");
    if (got) {
        EXPECT_EQ(*got, *c.expected);
    }
}

// One final line feed is ignored, but a second makes the last line empty, and an earlier object is
// not searched for. An object printed over several lines fails for the same kind of reason: its
// last line is just "}". Blanks and a carriage return around the value do no harm, and any JSON
// value counts, not only an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastLineJson,
    ::testing::Values(
        LastLineCase{"NoteThenObjectThenLineFeed", "sending…\n{\"ok\": true, \"n\": 2}\n", Json{{"ok", true}, {"n", 2}}},
        LastLineCase{"ObjectThenTwoLineFeeds", "{\"ok\": true}\n\n", std::nullopt},
        LastLineCase{"PrettyPrintedObject", "{\n  \"ok\": true\n}\n", std::nullopt},
        LastLineCase{"LoneArray", "[1, 2]", Json::array({1, 2})},
        LastLineCase{"CarriageReturnLineFeed", "note\r\n{\"a\":1}\r\n", Json{{"a", 1}}},
        LastLineCase{"SurroundingBlanks", "x\n   42 \t\n", Json(42)},
        LastLineCase{"String", "\"done\"\n", Json("done")},
        LastLineCase{"Empty", "", std::nullopt},
        LastLineCase{"OnlyLineFeed", "\n", std::nullopt},
        LastLineCase{"NotJson", "{\"a\":1}\nall good\n", std::nullopt},
        LastLineCase{"TruncatedObject", "{\"a\":", std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ShortErr, CutsLongTextAt220BytesAndMarksTheCut) {
    const std::string got = short_err(std::string(300, 'e'));
    // The mark is added after the 220 bytes and takes three more in UTF-8, so a cut text can be
    // 223 bytes long.
    EXPECT_EQ(got, std::string(220, 'e') + "\u2026");
}

TEST(ShortErr, KeepsTextOfExactly220Bytes) {
    // The limit itself is still allowed, so nothing is cut and no mark appears.
    EXPECT_EQ(short_err(std::string(220, 'e')), std::string(220, 'e'));
}

TEST(ShortErr, NeverSplitsAMultiByteCharacter) {
    // "é" occupies bytes 220 and 221 (1-based): the 220-byte cut falls inside it.
    const std::string text = std::string(219, 'a') + "\u00e9" + "tail";
    EXPECT_EQ(short_err(text), std::string(219, 'a') + "\u2026");
    // A three-byte "€" starting at byte 219 is dropped whole as well.
    const std::string euro = std::string(218, 'a') + "\u20ac" + std::string(10, 'b');
    EXPECT_EQ(short_err(euro), std::string(218, 'a') + "\u2026");
    // A character ending exactly at byte 220 is kept.
    const std::string fits = std::string(217, 'a') + "\u20ac" + "b";
    EXPECT_EQ(short_err(fits), std::string(217, 'a') + "\u20ac\u2026");
}

TEST(ShortErr, TrimsAndTurnsLineFeedsIntoBlanks) {
    EXPECT_EQ(short_err("  two\nwords \n"), "two words");
    // Only the line feed turns into a blank. A carriage return or tab inside the text stays as it
    // is.
    EXPECT_EQ(short_err("a\r\nb\tc"), "a\r b\tc");
    // Trimming goes by Unicode blanks, so the no-break space and the ideographic space are removed
    // as well.
    EXPECT_EQ(short_err("\u00a0 spaced \u3000"), "spaced");
    EXPECT_EQ(short_err(""), "");
}

TEST(ShortErr, LengthIsMeasuredAfterTrimming) {
    // The input has 320 bytes, but 220 remain after trimming. Measuring first would cut a text
    // that fits.
    const std::string padded = std::string(50, ' ') + std::string(220, 'x') + std::string(50, '\n');
    EXPECT_EQ(short_err(padded), std::string(220, 'x'));
}

TEST(QuotedLiteral, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(quoted_literal("send"), "\"send\"");
    EXPECT_EQ(quoted_literal("?"), "\"?\"");
    EXPECT_EQ(quoted_literal(""), "\"\"");
    EXPECT_EQ(quoted_literal("say \"hi\""), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(quoted_literal("a\\b"), "\"a\\\\b\"");
    EXPECT_EQ(quoted_literal("l1\nl2\t\r"), "\"l1\\nl2\\t\\r\"");
    // A control character without a short escape is written as its hexadecimal code in braces.
    EXPECT_EQ(quoted_literal(std::string("\x1b[0m", 4)), "\"\\u{1b}[0m\"");
    // Accented letters and apostrophes need no escape and stay readable.
    EXPECT_EQ(quoted_literal("caf\u00e9 it's"), "\"caf\u00e9 it's\"");
}

}  // namespace
}  // namespace vesk

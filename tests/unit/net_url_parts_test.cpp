#include <gtest/gtest.h>

#include "net/url_parts.hpp"

namespace vesk {
namespace {

// Pins down how text goes into a URL: bytes outside the unreserved set become uppercase percent
// escapes, ASCII letters are lowered and trailing slashes are cut.
TEST(PathSegment, KeepsUnreservedAndEncodesEverythingElse) {
    // Both sides are std::string because the last input holds a NUL byte, which the explicit
    // length 3 keeps; a plain C string would end at n.
    const std::pair<std::string, std::string> cases[] = {
        {"alice", "alice"},
        {"ag_7.x-y~z", "ag_7.x-y~z"},
        {"", ""},
        {"a/b", "a%2Fb"},
        {"..", ".."},  // dots are unreserved; as one encoded segment they cannot add a separator
        {"../admin", "..%2Fadmin"},
        {"a b?c#d%e", "a%20b%3Fc%23d%25e"},
        {"x:y@z;w", "x%3Ay%40z%3Bw"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("n\0l", 3), "n%00l"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(path_segment(in), out) << in;
}

TEST(UrlText, LowerCasesAsciiOnlyAndTrimsEveryTrailingSlash) {
    EXPECT_EQ(lower_ascii("Alice_01.X"), "alice_01.x");
    EXPECT_EQ(lower_ascii("\xC3\x89tienne"), "\xC3\x89tienne");
    EXPECT_EQ(without_trailing_slashes("http://127.0.0.1:8830///"), "http://127.0.0.1:8830");
    EXPECT_EQ(without_trailing_slashes("http://h/a/"), "http://h/a");
    EXPECT_EQ(without_trailing_slashes("http://h"), "http://h");
    // Nothing protects a last slash, so a string of slashes alone shrinks to empty.
    EXPECT_EQ(without_trailing_slashes("///"), "");
}

}  // namespace
}  // namespace vesk

// The bounded CBOR reader: every error text, the depth limit, lengths that
// overflow, and the heads-only reading of tags and simple values.
#include <gtest/gtest.h>

#include <string>

#include "passkey/cbor.hpp"
#include "passkey_cbor_builder.hpp"

namespace vesk {
namespace {

using test::cbor_array;
using test::cbor_bytes;
using test::cbor_int;
using test::cbor_map;
using test::cbor_text;
using test::cbor_uint;
using test::hex_bytes;

// Feeds hand-written bytes to the CBOR functions, mostly as hex or through the cbor_* builders.
// Malformed inputs go through cbor_read in a parameterized table and must give an exact error
// text. Later tests read well-formed items and check the kind, the raw number, the children and
// the position where reading stopped, then hand the decoded items to the map lookups and the
// integer and byte-string conversions. The head reader is tested directly at the end.
struct BadInput {
    const char* label;
    std::string bytes;
    const char* error;
};

class CborRejects : public ::testing::TestWithParam<BadInput> {};

TEST_P(CborRejects, WithItsMessage) {
    const auto& c = GetParam();
    const auto read = cbor_read(c.bytes, 0, 0);
    ASSERT_FALSE(read.ok()) << c.label;
    EXPECT_EQ(read.error(), c.error) << c.label;
}

// 0x81 opens an array of one item and 0x00 is the integer 0, so count 9 gives ten bytes with the
// integer at depth 9. The zero is appended as a char because a string literal would end at it.
std::string nested_arrays(int count) { return std::string(static_cast<std::size_t>(count), '\x81') + '\x00'; }

// The map case wraps eight arrays, which decode on their own, in one more level, and that is
// enough to pass the limit. In the case at an offset, the string body starts at byte 10; adding
// 2^64-1 to that wraps to 9, which would look like a position inside the input, so the length must
// be held against the bytes that are left.
INSTANTIATE_TEST_SUITE_P(
    Table, CborRejects,
    ::testing::Values(
        BadInput{"empty", "", "cbor: truncated"},
        BadInput{"u8 argument missing", hex_bytes("18"), "cbor: truncated u8"},
        BadInput{"u16 argument half there", hex_bytes("1901"), "cbor: truncated u16"},
        BadInput{"u32 argument short", hex_bytes("1a000000"), "cbor: truncated u32"},
        BadInput{"u64 argument short", hex_bytes("1b00000000000000"), "cbor: truncated u64"},
        BadInput{"reserved 28", hex_bytes("1c"), "cbor: unsupported additional info 28"},
        BadInput{"reserved 30", hex_bytes("3e"), "cbor: unsupported additional info 30"},
        BadInput{"indefinite uint marker", hex_bytes("1f"), "cbor: unsupported additional info 31"},
        BadInput{"indefinite byte string", hex_bytes("5f4100ff"), "cbor: unsupported additional info 31"},
        BadInput{"indefinite array", hex_bytes("9f00ff"), "cbor: unsupported additional info 31"},
        BadInput{"indefinite map", hex_bytes("bf0000ff"), "cbor: unsupported additional info 31"},
        BadInput{"break inside array", hex_bytes("81ff"), "cbor: unsupported additional info 31"},
        BadInput{"nine nested arrays", nested_arrays(9), "cbor: too deep"},
        BadInput{"depth inside a map value", cbor_map({{cbor_int(1), nested_arrays(8)}}), "cbor: too deep"},
        BadInput{"bytes 100 declared, 10 present", hex_bytes("5864") + std::string(10, 'x'), "cbor: truncated bytes"},
        BadInput{"bytes 2^64-1 declared", hex_bytes("5bffffffffffffffff") + "abc", "cbor: truncated bytes"},
        BadInput{"bytes 2^64-1 at an offset", hex_bytes("825bffffffffffffffff00"), "cbor: truncated bytes"},
        BadInput{"text 5 declared, 2 present", hex_bytes("7a00000005") + "ab", "cbor: truncated text"},
        BadInput{"text 2^64-1 declared", hex_bytes("7bffffffffffffffff"), "cbor: truncated text"},
        BadInput{"array missing its item", hex_bytes("8200"), "cbor: truncated"},
        BadInput{"array of 2^64-1 items", hex_bytes("9bffffffffffffffff0000"), "cbor: truncated"},
        BadInput{"map missing a value", hex_bytes("a100"), "cbor: truncated"},
        BadInput{"map value's argument cut", hex_bytes("a10019"), "cbor: truncated u16"}),
    [](const auto& param_info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique, so two labels may not differ in punctuation alone. "bytes 2^64-1 declared"
        // becomes bytes_2_64_1_declared. The cast is needed because isalnum is undefined for
        // negative char values.
        for (const char ch : std::string(param_info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(CborRead, EightNestedArraysDecodeToTheInteger) {
    // The deepest nesting accepted: the arrays sit at depths 0 to 7 and the integer at 8.
    const std::string bytes = nested_arrays(8);
    const auto read = cbor_read(bytes, 0, 0);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->next, bytes.size());
    // The pointer walks down inside the tree that read owns, so read must stay alive. The size
    // check in each round guards the items[0] that follows.
    const Cbor* item = &read->item;
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(item->kind, Cbor::Kind::Array);
        ASSERT_EQ(item->items.size(), 1u);
        item = &item->items[0];
    }
    EXPECT_EQ(item->kind, Cbor::Kind::Unsigned);
    EXPECT_EQ(item->number, 0u);
}

TEST(CborRead, DepthCountsFromTheStartingDepth) {
    // The limit applies to the depth passed in, so starting at 9 refuses even a single-byte
    // integer.
    EXPECT_EQ(cbor_read(hex_bytes("00"), 0, 9).error(), "cbor: too deep");
    EXPECT_TRUE(cbor_read(hex_bytes("00"), 0, 8).ok());
}

TEST(CborRead, ReadsFromThePositionGivenAndReportsWhereItEnded) {
    // The leading ff would be refused if it were read, so success shows that reading began at
    // position 1. The four bytes of "tail" must stay unread.
    const std::string bytes = hex_bytes("ff") + cbor_bytes("key") + "tail";
    const auto read = cbor_read(bytes, 1, 0);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->item.kind, Cbor::Kind::Bytes);
    EXPECT_EQ(read->item.data, "key");
    EXPECT_EQ(read->next, bytes.size() - 4);
    // A position equal to the size is valid and behaves like empty input.
    EXPECT_EQ(cbor_read(bytes, bytes.size(), 0).error(), "cbor: truncated");
}

TEST(CborRead, IntegersKeepTheirRawArgument) {
    const auto big = cbor_read(hex_bytes("1bffffffffffffffff"), 0, 0);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->item.kind, Cbor::Kind::Unsigned);
    EXPECT_EQ(big->item.number, UINT64_MAX);
    // 39 announces a negative integer with a two-byte argument, here 0x03e7 = 999. The value is -1
    // - 999; the item keeps 999 and cbor_as_int does the subtraction.
    const auto neg = cbor_read(hex_bytes("3903e7"), 0, 0);  // -1000
    ASSERT_TRUE(neg.ok());
    EXPECT_EQ(neg->item.kind, Cbor::Kind::Negative);
    EXPECT_EQ(neg->item.number, 999u);
    EXPECT_EQ(*cbor_as_int(neg->item), -1000);
}

TEST(CborRead, InvalidUtf8InTextBecomesReplacementCharacter) {
    // The literal is split because "b" is a hex digit and would otherwise be taken into the \xff
    // escape.
    const auto read = cbor_read(cbor_text("a\xff" "b"), 0, 0);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->item.kind, Cbor::Kind::Text);
    EXPECT_EQ(read->item.data, "a\xEF\xBF\xBD" "b");
}

TEST(CborRead, TagsAndSimpleValuesAreHeadsOnly) {
    // Tag 2 (bignum) around a byte string: the tag is one item, its content the next.
    const std::string tagged = hex_bytes("c24100");
    const auto tag = cbor_read(tagged, 0, 0);
    ASSERT_TRUE(tag.ok());
    EXPECT_EQ(tag->item.kind, Cbor::Kind::Simple);
    EXPECT_EQ(tag->item.number, 2u);
    // Only the head byte c2 is consumed; the byte string 41 00 is left for the next read.
    EXPECT_EQ(tag->next, 1u);
    // The tag takes up one of the two declared slots and its content the other, so a tagged
    // element counts twice towards an array's length.
    const auto array = cbor_read(hex_bytes("82c24100"), 0, 0);  // [tag 2, h'00']
    ASSERT_TRUE(array.ok());
    ASSERT_EQ(array->item.items.size(), 2u);
    EXPECT_EQ(array->item.items[1].kind, Cbor::Kind::Bytes);

    const auto truth = cbor_read(hex_bytes("f5"), 0, 0);
    ASSERT_TRUE(truth.ok());
    EXPECT_EQ(truth->item.kind, Cbor::Kind::Simple);
    // f5 is major type 7 with 21 in its low five bits; that number is kept and not turned into a
    // boolean.
    EXPECT_EQ(truth->item.number, 21u);
    const auto half = cbor_read(hex_bytes("f93c01"), 0, 0);  // half float 1.0009...: argument 0x3c01, not decoded
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half->item.number, 0x01u);
    EXPECT_EQ(half->next, 3u);
    EXPECT_EQ(cbor_read(hex_bytes("fb3ff0"), 0, 0).error(), "cbor: truncated u64");
}

TEST(CborRead, MapKeepsPairsInOrderWithDuplicates) {
    const auto read = cbor_read(cbor_map({{cbor_int(1), cbor_text("first")}, {cbor_int(1), cbor_text("second")}}), 0, 0);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->item.pairs.size(), 2u);
    // Both pairs are stored, and the lookup returns the first match.
    const Cbor* value = cbor_map_int(read->item.pairs, 1);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->data, "first");
}

TEST(CborMapLookup, IntegerLabelsMatchByValueOnly) {
    const auto read = cbor_read(cbor_map({{hex_bytes("1bffffffffffffffff"), cbor_text("huge")},
                                          {cbor_text("-1"), cbor_text("text key")},
                                          {cbor_int(-1), cbor_text("minus one")},
                                          {cbor_uint(3), cbor_text("three")},
                                          {hex_bytes("3b7fffffffffffffff"), cbor_text("min")}}),
                               0, 0);
    ASSERT_TRUE(read.ok());
    const auto& pairs = read->item.pairs;
    ASSERT_NE(cbor_map_int(pairs, -1), nullptr);
    EXPECT_EQ(cbor_map_int(pairs, -1)->data, "minus one");  // not the 2^64-1 key wrapped to -1
    EXPECT_EQ(cbor_map_int(pairs, 3)->data, "three");
    // The key's argument is 2^63-1, and -1 minus that is exactly INT64_MIN, the lowest label the
    // lookup can be asked for.
    EXPECT_EQ(cbor_map_int(pairs, INT64_MIN)->data, "min");
    EXPECT_EQ(cbor_map_int(pairs, 4), nullptr);
    EXPECT_EQ(cbor_map_text(pairs, "-1")->data, "text key");
    // "three" occurs only as a value, and values are not searched.
    EXPECT_EQ(cbor_map_text(pairs, "three"), nullptr);
}

TEST(CborMapLookup, TextKeysIgnoreByteStringKeys) {
    // The byte-string key has the same content and comes first, so a lookup that compared content
    // alone would return "bytes key".
    const auto read = cbor_read(cbor_map({{cbor_bytes("fmt"), cbor_text("bytes key")}, {cbor_text("fmt"), cbor_text("none")}}), 0, 0);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(cbor_map_text(read->item.pairs, "fmt")->data, "none");
}

// value counts only when ok is true, and error only when it is false.
struct IntCase {
    const char* hex;
    bool ok;
    std::int64_t value;
    const char* error;
};

TEST(CborAsInt, RangeAndKinds) {
    // The pairs around 2^63 fix both ends of the range: argument 2^63-1 gives INT64_MAX or
    // INT64_MIN, and one more overflows on either side. 6131 is the text "1", which is not parsed
    // as a number. For c100 only the tag head is read, so the conversion sees a simple item and
    // not the 0 behind it.
    const IntCase cases[] = {
        {"00", true, 0, ""},
        {"1b7fffffffffffffff", true, INT64_MAX, ""},
        {"1b8000000000000000", false, 0, "cbor: int overflow"},
        {"1bffffffffffffffff", false, 0, "cbor: int overflow"},
        {"20", true, -1, ""},
        {"3b7fffffffffffffff", true, INT64_MIN, ""},
        {"3b8000000000000000", false, 0, "cbor: int overflow"},
        {"6131", false, 0, "cbor: expected int"},
        {"4101", false, 0, "cbor: expected int"},
        {"f5", false, 0, "cbor: expected int"},
        {"c100", false, 0, "cbor: expected int"},
    };
    for (const auto& c : cases) {
        const auto read = cbor_read(hex_bytes(c.hex), 0, 0);
        // Each input must decode; only the conversion may fail.
        ASSERT_TRUE(read.ok()) << c.hex;
        const auto value = cbor_as_int(read->item);
        ASSERT_EQ(value.ok(), c.ok) << c.hex;
        if (c.ok) EXPECT_EQ(*value, c.value) << c.hex;
        else EXPECT_EQ(value.error(), c.error) << c.hex;
    }
}

TEST(CborAsBytes, OnlyByteStrings) {
    // The explicit length is needed because the first byte is zero and would end a plain C string
    // at once.
    const auto bytes = cbor_read(cbor_bytes(std::string("\x00\x01", 2)), 0, 0);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*cbor_as_bytes(bytes->item), std::string("\x00\x01", 2));
    for (const std::string& other : {cbor_text("ab"), cbor_int(5), cbor_array({})}) {
        const auto read = cbor_read(other, 0, 0);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(cbor_as_bytes(read->item).error(), "cbor: expected byte string");
    }
}

TEST(CborHead, ArgumentWidthsAndPositions) {
    // Starting at 1, the head is 1a plus four argument bytes, so it ends at 6. The 19 found there
    // asks for two more bytes that do not exist, which the last check uses.
    const auto head = cbor_head(hex_bytes("001a0001000019"), 1);
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->major, 0);
    EXPECT_EQ(head->argument, 0x10000u);
    EXPECT_EQ(head->next, 6u);
    // 78 puts the length in the next byte, 0x18 = 24. None of those 24 bytes follow, and the head
    // still reads: it does not check the body.
    const auto text_head = cbor_head(hex_bytes("7818"), 0);
    ASSERT_TRUE(text_head.ok());
    EXPECT_EQ(text_head->major, 3);
    EXPECT_EQ(text_head->argument, 24u);
    EXPECT_EQ(cbor_head(hex_bytes("001a0001000019"), 6).error(), "cbor: truncated u16");
}

}  // namespace
}  // namespace vesk

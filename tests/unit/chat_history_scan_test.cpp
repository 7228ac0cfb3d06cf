// The streaming history scan, and the head taken from a parsed document, must
// agree with a full parse on every file shape.
#include <gtest/gtest.h>

#include "commands/chat/chat_history.hpp"
#include "commands/chat/chat_history_scan.hpp"
#include "core/json_text.hpp"

namespace vesk {
namespace {

// The summary as a full parse would give it, member by member.
Json summary_by_full_parse(const Json& history) {
    // A value that is not an object gives the fallback for every key instead of throwing. With
    // "msgs":[{"ts":5},7] the last element is 7, so last_ts becomes 0 and last_type "msg", while
    // count stays 2.
    const auto member = [](const Json& object, const char* key, const Json& fallback) {
        return object.is_object() && object.contains(key) ? object.at(key) : fallback;
    };
    const Json msgs = member(history, "msgs", Json());
    const std::size_t count = msgs.is_array() ? msgs.size() : 0;
    // An empty or non-list msgs leaves an empty object here, so the last_ members below take their
    // defaults.
    const Json last = count > 0 ? msgs.back() : Json::object();
    const Json peer = member(history, "peer", Json());
    // peer must be text and falls back to "", but convo_id and the last_ members pass through with
    // whatever type they hold.
    Json summary{{"peer", peer.is_string() ? peer : Json("")},
                 {"convo_id", member(history, "convo_id", Json())},
                 {"count", count},
                 {"last_ts", member(last, "ts", 0)},
                 {"last_text", member(last, "text", "")},
                 {"last_type", member(last, "type", "msg")},
                 {"last_dir", member(last, "dir", "in")}};
    // These two keys exist for payments alone; for other types their absence is part of the
    // comparison.
    if (summary["last_type"] == "payment") {
        const Json cents = member(last, "cents", Json());
        summary["last_cents"] = cents.is_number_integer() ? cents : Json();
        // Comparing with true keeps a text "true" or a number from counting as verified.
        summary["last_verified"] = member(last, "verified", false) == true;
    }
    return summary;
}

class HistoryScan : public ::testing::TestWithParam<const char*> {};

TEST_P(HistoryScan, AgreesWithAFullParse) {
    const std::string text = GetParam();
    const auto full = parse_json(text);
    const auto head = scan_history_head(text);
    // Both parsers must refuse the same inputs. Cut-off text, trailing text, an invalid UTF-8 byte
    // and empty input have no summary to compare, so agreement on failure is the whole check for
    // them.
    ASSERT_EQ(head.has_value(), full.has_value()) << text;
    if (full) {
        EXPECT_EQ(conversation_summary(*head), summary_by_full_parse(*full)) << text;
        // The head taken from the parsed document, used when the whole document is needed anyway.
        EXPECT_EQ(conversation_summary(history_head_of(*full)), summary_by_full_parse(*full)) << text;
    }
}

// Repeated keys follow the full parse, where the last one counts: peer "a" then "b" with two msgs
// lists must give "b", count 2 and last_ts 3. The nested msgs and peer shapes check that only
// members at the right depth are taken.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HistoryScan,
    ::testing::Values(
        R"({"peer":"bob","convo_id":"c1","msgs":[{"ts":1,"text":"a"},{"ts":2,"text":"b","type":"payment","dir":"out","ctr":1}]})",
        R"({"msgs":[{"ts":1}],"peer":"bob"})",
        R"({"peer":"bob","convo_id":{"a":[1,{"b":null}],"c":"d"},"msgs":[]})",
        R"({"peer":["x"],"convo_id":[1,[2,[3]]],"msgs":[[1,2],{"ts":3,"text":{"rich":["t"]}}]})",
        R"({"peer":"bob","msgs":[{"ts":5},7]})",
        R"({"peer":"bob","msgs":[{"ts":5},[{"ts":9}]]})",
        R"({"peer":"bob","msgs":{"ts":1}})",
        R"({"peer":"bob","msgs":"none"})",
        R"({"peer":"bob","msgs":[{"nested":{"ts":99,"msgs":[1,2,3]},"ts":4}]})",
        R"({"peer":"a","peer":"b","msgs":[{"ts":1}],"msgs":[{"ts":2},{"ts":3}]})",
        R"({"peer":"bob","msgs":[{"ts":1,"ts":2,"text":"x","text":"y"}]})",
        R"({"other":{"peer":"no","msgs":[1,2]},"peer":"yes"})",
        R"({"peer":"bob","msgs":[{"ts":1.5,"text":null,"type":false,"dir":-3}]})",
        R"({"peer":"bob","msgs":[{"ts":18446744073709551615}]})",
        R"([{"peer":"bob","msgs":[1]}])",
        R"("just text")",
        R"(42)",
        R"({})",
        R"({"peer":"bob","msgs":[{"ts":1}]} trailing)",
        R"({"peer":"bob","msgs":[{"ts":1})",
        "{\"peer\":\"b\xe9\",\"msgs\":[]}",
        "",
        R"(  {"peer" : "bob" , "msgs" : [ { "ts" : 1 } ] }  )"));

}  // namespace
}  // namespace vesk

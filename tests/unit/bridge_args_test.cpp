// Argument reading: every type rule, as one table, through the dispatcher so
// the messages and the "no body runs" guarantee are what the page sees.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "core/json_text.hpp"

namespace vesk {
namespace {

int g_body_runs = 0;  // touched only by these single-threaded tests

// Reads each declared argument through its typed accessor and echoes it as JSON, so a test can
// inspect what the reader made of it. An optional without a value is echoed as null.
CmdResult record_body(const Args& args) {
    ++g_body_runs;
    Json seen = Json::object();
    seen["text"] = args.text("text");
    seen["count"] = args.integer("count");
    seen["flag"] = args.boolean("flag");
    seen["list"] = args.text_list("list");
    seen["anything"] = args.any("anything");
    const auto note = args.opt_text("note");
    seen["note"] = note ? Json(*note) : Json(nullptr);
    const auto limit = args.opt_integer("limit");
    seen["limit"] = limit ? Json(*limit) : Json(nullptr);
    return seen;
}

// The order of the arguments matters: the first_bad_key_wins case relies on text being declared
// before flag.
const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> table = {
        {"probe",
         {{"text", ArgType::Text}, {"count", ArgType::Integer}, {"flag", ArgType::Bool},
          {"list", ArgType::TextList}, {"anything", ArgType::AnyJson}, {"note", ArgType::OptText},
          {"limit", ArgType::OptInteger}},
         record_body},
    };
    return table;
}

// The valid baseline the cases alter. It leaves out note and limit, so with no changes it also
// exercises absent optionals.
Json good_args() {
    return *parse_json(R"({"text":"t","count":7,"flag":true,"list":["a","b"],"anything":{"x":1}})");
}

struct Case {
    const char* name;
    const char* patch;  // members set on good_args() (null stays null)
    // The exact message expected, or nullopt when the call must succeed.
    std::optional<std::string> error;
    const char* remove = nullptr;  // a member taken out of good_args()
};

// Applies the patch first and the removal second, so a removed key stays absent even if the patch
// sets it. For first_bad_key_wins, flag becomes "yes" and text disappears, leaving two bad keys at
// once.
Json with(const char* patch, const char* remove = nullptr) {
    Json args = good_args();
    const Json changes = Json::parse(patch);
    for (const auto& [key, value] : changes.items()) args[key] = value;
    if (remove) args.erase(remove);
    return args;
}

class ArgRules : public ::testing::TestWithParam<Case> {};

// Dispatches the altered arguments and checks the result together with the body counter: a
// rejected call must give the exact message with zero runs, an accepted one exactly one run.
TEST_P(ArgRules, AcceptOrRejectBeforeTheBodyRuns) {
    const Case& c = GetParam();
    const Json args = with(c.patch, c.remove);
    const Dispatcher dispatcher(commands());
    // The counter is global and keeps its value between cases, so it has to be cleared before each
    // dispatch.
    g_body_runs = 0;
    const CmdResult result = dispatcher.dispatch("probe", args);
    if (c.error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *c.error);
        EXPECT_EQ(g_body_runs, 0);
    } else {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(g_body_runs, 1);
    }
}

// The integer rows pin both ends of the int64 range: 9223372036854775807 passes and one more is
// rejected. They also show that the value counts, not the notation: 3.0 passes, 2.5 does not. The
// lambda turns each name into the test's suffix, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgRules,
    ::testing::Values(
        Case{"all_good", "{}", std::nullopt},
        Case{"unknown_keys_ignored", R"({"extra":[1,2]})", std::nullopt},
        Case{"missing_text", "{}", "probe: missing argument 'text'", "text"},
        Case{"null_text", R"({"text":null})", "probe: argument 'text' must be a string"},
        Case{"text_as_number", R"({"text":5})", "probe: argument 'text' must be a string"},
        Case{"fraction_is_not_integer", R"({"count":2.5})", "probe: argument 'count' must be an integer"},
        Case{"integral_float_is_integer", R"({"count":3.0})", std::nullopt},
        Case{"integer_as_string", R"({"count":"7"})", "probe: argument 'count' must be an integer"},
        Case{"int64_max", R"({"count":9223372036854775807})", std::nullopt},
        Case{"above_int64", R"({"count":9223372036854775808})", "probe: argument 'count' must be an integer"},
        Case{"int64_min", R"({"count":-9223372036854775808})", std::nullopt},
        Case{"huge_float", R"({"count":1e300})", "probe: argument 'count' must be an integer"},
        Case{"bool_as_number", R"({"flag":1})", "probe: argument 'flag' must be true or false"},
        Case{"list_with_number", R"({"list":["a",2]})", "probe: argument 'list' must be an array of strings"},
        Case{"empty_list", R"({"list":[]})", std::nullopt},
        Case{"any_json_absent", "{}", "probe: missing argument 'anything'", "anything"},
        Case{"any_json_null_is_a_value", R"({"anything":null})", std::nullopt},
        Case{"optional_absent", "{}", std::nullopt, "limit"},
        Case{"optional_null", R"({"note":null,"limit":null})", std::nullopt},
        Case{"optional_wrong_type", R"({"note":3})", "probe: argument 'note' must be a string or null"},
        Case{"optional_fraction", R"({"limit":0.5})", "probe: argument 'limit' must be an integer or null"},
        // The first bad key in declared order is the one reported.
        Case{"first_bad_key_wins", R"({"flag":"yes"})", "probe: missing argument 'text'", "text"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ArgReading, OptionalAbsentNullAndPresentReadAsNoneNoneAndValue) {
    const Dispatcher dispatcher(commands());
    // Each pair holds a patch and the value note must be echoed as; absent and null both come back
    // as null, so a body cannot tell them apart through opt_text.
    for (const auto& [patch, note] : std::vector<std::pair<const char*, Json>>{
             {"{}", nullptr}, {R"({"note":null})", nullptr}, {R"({"note":"bob"})", "bob"}}) {
        Json args = with(patch);
        if (std::string(patch) == "{}") args.erase("note");
        const auto result = dispatcher.dispatch("probe", args);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value()["note"], note) << patch;
    }
}

TEST(ArgReading, KeysAreMatchedExactly) {
    // The snake_case spelling of a key is a different, unknown key.
    const auto& host = host_dispatcher();
    // This goes through the real host table. The call supplies agent_id, yet the error names
    // agentId, which shows that the near match was not accepted.
    const auto missing = host.dispatch("tallyd_account", *parse_json(R"({"tallyd":"http://x","agent_id":"a1"})"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "tallyd_account: missing argument 'agentId'");

    const Dispatcher dispatcher(commands());
    Json args = good_args();
    // An unknown key does not fail the call, so the misspelt one is ignored and note reads as
    // absent.
    args["Note"] = "wrong case";
    const auto read = dispatcher.dispatch("probe", args);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value()["note"].is_null());
}

// Command names are case-sensitive, and the arguments must be an object even though an array is
// valid JSON. The counter is checked once at the end and covers both calls.
TEST(Dispatcher, UnknownNamesAndNonObjectsAreRejectedWithoutRunningAnything) {
    const Dispatcher dispatcher(commands());
    g_body_runs = 0;
    EXPECT_EQ(dispatcher.dispatch("Probe", good_args()).error(), "unknown command: Probe");
    EXPECT_EQ(dispatcher.dispatch("probe", Json::array()).error(), "probe: arguments must be a JSON object");
    EXPECT_EQ(g_body_runs, 0);
}

TEST(Dispatcher, AStrayExceptionBecomesAnErrorValue) {
    static const std::vector<CommandSpec> table = {
        {"throws", {}, [](const Args&) -> CmdResult { return Json(Json::parse("{not json")); }}};
    const Dispatcher dispatcher(table);
    const auto result = dispatcher.dispatch("throws", Json::object());
    ASSERT_FALSE(result.ok());
    // A position of 0 from rfind means "starts with". The rest of the message comes from the
    // exception, so it is not compared.
    EXPECT_EQ(result.error().rfind("throws failed: ", 0), 0u) << result.error();
}

TEST(CommandTable, HoldsSeventyFiveUniqueNamesEachWithItsBody) {
    const auto table = host_commands();
    EXPECT_EQ(table.size(), 75u);
    std::set<std::string> names;
    for (const auto& spec : table) {
        EXPECT_NE(spec.body, nullptr) << spec.name;
        EXPECT_TRUE(names.insert(spec.name).second) << "duplicate " << spec.name;
        for (const auto& arg : spec.args) {
            // camelCase keys: no underscores ever reach the page's side.
            EXPECT_EQ(std::string(arg.key).find('_'), std::string::npos) << spec.name << "." << arg.key;
        }
    }
}

}  // namespace
}  // namespace vesk

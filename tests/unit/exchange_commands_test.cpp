// Exchange commands against a scripted exchange client found beside the
// veskchat home, and the rule that turns a client run into a result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/vault/scripted_tools.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/exchange/exchange.hpp"
#include "commands/exchange/exchange_home.hpp"
#include "commands/exchange/exchange_runner.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScriptedTool;
using testing::ScriptedToolRunner;
using testing::ShortLimitRunner;
using testing::SiblingMachine;
using Strings = std::vector<std::string>;

// Fixture for the tests that go through the command bodies. A scripted client stands where the
// exchange tool is looked for, so a test sets its reply, calls a command and reads back what the
// client recorded.
class ExchangeCommands : public ::testing::Test {
protected:
    SiblingMachine machine;
    // Built from `machine`, so it must stay declared after it: members are initialised in
    // declaration order.
    ScriptedTool client = machine.exchange_tool();
};

// Follows page values all the way into a child process: the command builds the arguments, the
// scripted client records what it was started with, and that record is compared with the row.
TEST_F(ExchangeCommands, PageValuesBecomeTheClientsArguments) {
    struct Case {
        const char* command;
        Json args;
        // What the client should record, from the subcommand on; interpreter and script path are
        // not part of it.
        Strings argv;
    };
    // Names are trimmed and lowercased (" VESKS " gives vesks, " @@Alice " gives alice). A null,
    // absent or blank pool drops `--pool`. `--min_out` is sent for 95 but not for 0, -3 or null,
    // while an amount of -5 is passed on as it is. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so a detour through floating point would change its last digit.
    const std::vector<Case> cases{
        {"exch_status", Json::object(), {"status"}},
        {"exch_quote", {{"inAsset", " VESKS "}, {"amount", 250}, {"pool", nullptr}},
         {"quote", "--in_asset", "vesks", "--amount", "250"}},
        {"exch_quote", {{"inAsset", "vaud"}, {"amount", 7}}, {"quote", "--in_asset", "vaud", "--amount", "7"}},
        {"exch_quote", {{"inAsset", "vaud"}, {"amount", 7}, {"pool", " Main-Pool "}},
         {"quote", "--in_asset", "vaud", "--amount", "7", "--pool", "main-pool"}},
        {"exch_quote", {{"inAsset", "vaud"}, {"amount", -5}, {"pool", "   "}},
         {"quote", "--in_asset", "vaud", "--amount", "-5"}},
        {"exch_swap", {{"inAsset", "WBTC"}, {"amount", 1000}, {"minOut", 0}, {"pool", nullptr}, {"me", " @@Alice "}},
         {"swap", "--in_asset", "wbtc", "--amount", "1000", "--as", "alice"}},
        {"exch_swap", {{"inAsset", "wbtc"}, {"amount", 1000}, {"minOut", nullptr}, {"pool", "  "}, {"me", "alice"}},
         {"swap", "--in_asset", "wbtc", "--amount", "1000", "--as", "alice"}},
        {"exch_swap", {{"inAsset", "wbtc"}, {"amount", 1000}, {"minOut", -3}, {"me", "alice"}},
         {"swap", "--in_asset", "wbtc", "--amount", "1000", "--as", "alice"}},
        {"exch_swap", {{"inAsset", "vesks"}, {"amount", 9007199254740993}, {"minOut", 95}, {"pool", "P1"}, {"me", "bob"}},
         {"swap", "--in_asset", "vesks", "--amount", "9007199254740993", "--min_out", "95", "--pool", "p1", "--as",
          "bob"}},
        {"exch_balances", {{"me", "@Bob"}}, {"balances", "--as", "bob"}},
        {"exch_wrap", {{"sats", 1500}, {"me", "Carol"}}, {"wrap", "--sats", "1500", "--as", "carol"}},
    };
    // Set once and used for the whole table; the reply has no bearing on how the arguments are
    // built.
    client.answer("{\"ok\":true}\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        const auto result = SiblingMachine::call(c.command, c.args);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, (Json{{"ok", true}}));
        // The record grows with each row, so the last entry belongs to the call just made.
        const auto call = client.calls().back();
        EXPECT_EQ(call["argv"].get<Strings>(), c.argv);
        // The client reports a resolved directory, so the expected root is resolved too; a symlink
        // in the temporary path would otherwise make equal folders differ.
        EXPECT_EQ(fs::path(call["cwd"].get<std::string>()), fs::canonical(machine.root()));
        EXPECT_EQ(call["stdin"], "");
    }
}

// The wrap row with sats 0 and an empty `me` breaks both rules and must report the identity, which
// fixes the order of the two checks. " @@ " is nothing but padding and prefix, so it counts as no
// identity.
TEST_F(ExchangeCommands, IdentityIsCheckedFirstAndWrapNeedsPositiveSats) {
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const std::vector<Case> cases{
        {"exch_swap", {{"inAsset", "vesks"}, {"amount", 1}, {"minOut", nullptr}, {"pool", nullptr}, {"me", ""}},
         "no identity \u2014 pick one first"},
        {"exch_balances", {{"me", " @@ "}}, "no identity \u2014 pick one first"},
        {"exch_wrap", {{"sats", 0}, {"me", ""}}, "no identity \u2014 pick one first"},
        {"exch_wrap", {{"sats", 0}, {"me", "alice"}}, "sats must be positive"},
        {"exch_wrap", {{"sats", -1}, {"me", "alice"}}, "sats must be positive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        const auto result = SiblingMachine::call(c.command, c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // Refusals happen before a process is started, so the client has recorded nothing.
    EXPECT_TRUE(client.calls().empty());
}

// ---- result rule ----------------------------------------------------------

struct OutcomeCase {
    const char* name;
    // Json rather than int, because a run killed by a signal has no exit code and is given as
    // null.
    Json code;
    std::string out;
    std::string err;
    Json value;         // expected value when `error` is empty
    std::string error;  // expected error text
};

// Pins the order in which an error text is chosen: an `error` member on stdout, then one on
// stderr, then stderr's plain text, then a fixed sentence. For example, exit 1 with {"x":1} on
// stdout and "  refused\nby venue \n" on stderr gives "refused by venue", with whitespace runs
// folded to one space.
TEST(ExchangeOutcome, JsonOnSuccessElseTheBestErrorText) {
    // Longer than the 220 characters an error may keep, so the last row expects 220 of them and an
    // ellipsis.
    const std::string long_error(300, 'x');
    // On exit 0 the JSON may span several lines or follow a plain note. JSON without an `error`
    // member is no result once the exit fails, and plain stdout is never quoted as the error:
    // "oops" with exit 2 yields the stderr text instead.
    const std::vector<OutcomeCase> cases{
        {"one-line object", 0, "{\"pools\":[]}\n", "", Json{{"pools", Json::array()}}, ""},
        {"pretty object", 0, "{\n  \"pools\": [\n    1\n  ]\n}\n", "", Json{{"pools", {1}}}, ""},
        {"note then object", 0, "connecting\n{\"ok\":true}\n", "", Json{{"ok", true}}, ""},
        {"error member on a failing exit", 1, "{\"error\":\"pool not found\"}\n", "", nullptr, "pool not found"},
        {"stderr error member", 1, "{\"x\":1}\n", "{\"error\":\"min_out not met\"}", nullptr, "min_out not met"},
        {"stderr text", 1, "{\"x\":1}\n", "  refused\nby venue \n", nullptr, "refused by venue"},
        {"nothing said", 1, "{\"x\":1}\n", "", nullptr, "veskx_client.py failed"},
        {"blank stderr", 1, "[1]\n", " \n", nullptr, "veskx_client.py failed"},
        {"stderr JSON even on exit 0", 0, "", "{\"error\":\"exchange unreachable\"}\n", nullptr, "exchange unreachable"},
        {"plain text on exit 0", 0, "all good\n", "", nullptr, "veskx_client.py produced no JSON"},
        {"plain text, stderr text", 2, "oops\n", "Traceback\nKeyError", nullptr, "Traceback KeyError"},
        {"killed by a signal", nullptr, "{\"ok\":true}\n", "", nullptr, "veskx_client.py failed"},
        {"long error", 1, "{\"error\":\"" + long_error + "\"}", "", nullptr, std::string(220, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `ok` is derived from the code, and null does not equal 0, so the killed run counts as
        // failed although its stdout holds a good object.
        const auto result =
            exchange_outcome(Json{{"code", c.code}, {"ok", c.code == 0}, {"stdout", c.out}, {"stderr", c.err}});
        // An empty `error` marks a row that must succeed; in the other rows `value` is only a
        // filler and is not compared.
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, c.value);
        } else {
            // The streamed text is evaluated only when the assertion fails, which is when a value
            // exists to dump.
            ASSERT_FALSE(result) << result->dump();
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// The failure kind follows the `kind` member, not the wording: "words alone" says unreachable in
// its text and still ends as failed. A client cannot claim outcome_unknown for itself either, and
// a `kind` that is a number is tolerated rather than thrown on.
TEST(ExchangeOutcome, OnlyTheClientsUnreachableClaimMakesAnUnreachableFailure) {
    struct KindCase {
        const char* name;
        std::string out;
        std::string err;
        FailureKind kind;
    };
    const std::vector<KindCase> cases{
        {"claimed on stdout", "{\"error\":\"http://127.0.0.1:8843 unreachable (refused)\",\"kind\":\"unreachable\"}\n", "",
         FailureKind::unreachable},
        {"claimed on stderr", "", "{\"error\":\"venue unreachable\",\"kind\":\"unreachable\"}", FailureKind::unreachable},
        {"words alone", "{\"error\":\"http://127.0.0.1:8843 unreachable (refused)\"}\n", "", FailureKind::failed},
        {"another kind claimed", "{\"error\":\"x\",\"kind\":\"outcome_unknown\"}\n", "", FailureKind::failed},
        {"kind not text", "{\"error\":\"x\",\"kind\":1}\n", "", FailureKind::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = exchange_outcome(Json{{"code", 1}, {"ok", false}, {"stdout", c.out}, {"stderr", c.err}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error_kind(), c.kind);
    }
}

// The error rule seen through a whole command: the escaped newline inside the JSON string reaches
// the page as a single space.
TEST_F(ExchangeCommands, ClientErrorsReachThePageInShortForm) {
    client.answer("{\"error\":\"swap refused:\\nslippage\"}\n", 1);
    const auto result = SiblingMachine::call("exch_balances", {{"me", "alice"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "swap refused: slippage");
}

// ---- home and runner ------------------------------------------------------

TEST_F(ExchangeCommands, HomeComesFromTheEnvironmentFirstThenBesideTheChatTool) {
    // Resolved, because the lookup is expected to hand back canonical paths.
    const auto sibling = fs::canonical(machine.exchange_home());
    auto home = exchange_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, sibling);

    ScopedEnv env("VESKX_HOME");
    const auto elsewhere = machine.root() / "elsewhere";
    // A folder counts as a home only if it holds the client script, so one has to be installed
    // before this lookup.
    ScriptedTool(elsewhere / "veskx_client.py").install();
    env.set(elsewhere.string());
    home = exchange_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(elsewhere));

    env.set((machine.root() / "empty").string());  // no client there: passed over
    home = exchange_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, sibling);

    env.set((machine.root() / "odd\xff").string());  // not UTF-8: ignored
    // With a client installed here, the fallback can only come from the undecodable path, not from
    // an empty folder as in the step before.
    ScriptedTool(machine.root() / "odd\xff" / "veskx_client.py").install();
    home = exchange_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, sibling);
}

TEST_F(ExchangeCommands, MissingClientIsNamed) {
    fs::remove(client.path());
    // Keeps the outcome independent of the directory the tests were started from.
    testing::ScopedCwd cwd(machine.root());
    const auto result = SiblingMachine::call("exch_status");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "veskx_client.py not found \u2014 set VESKX_HOME to the veskx dir");
}

// A second run could carry out the same swap twice, so the single recorded call matters as much as
// the error. Called directly, `run_exchange` reports timeout even for a swap; the change to
// outcome_unknown shows only through the command bodies tested below.
TEST_F(ExchangeCommands, ClientThatOverrunsIsKilledOnceAndNotRetried) {
    // The scripted reply is a valid success, so nothing but the 30 s sleep against the 1 s limit
    // can make this run fail.
    client.answer_with(Json{{"stdout", "{\"ok\":true}\n"}, {"sleep", 30}});
    const auto result = run_exchange(system_tool_runner(), {"swap", "--amount", "5"}, std::chrono::seconds(1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "/usr/bin/python3 swap timed out after 1s");
    EXPECT_EQ(result.error_kind(), FailureKind::timeout);
    EXPECT_EQ(client.calls().size(), 1U);
}

// A swap or wrap stopped after the client started may have moved value: its
// failure is outcome_unknown with the runner's text; a quote or the balances
// move nothing and keep the runner's kind. One run each, under the command's
// own limit, from the exchange home's parent.
TEST_F(ExchangeCommands, SwapOrWrapStoppedAfterItStartedIsOutcomeUnknown) {
    using Body = CmdResult (*)(const Args&, const ToolRunner&);
    struct Case {
        // Serves as trace label and as the subcommand expected in front of the arguments.
        const char* name;
        Body body;
        Json args;
        std::chrono::seconds limit;
        // Selects the expected kind: outcome_unknown when true, the runner's own kind when false.
        bool moves_value;
    };
    const Json swap{{"inAsset", "vesks"}, {"amount", 500}, {"minOut", nullptr}, {"pool", nullptr}, {"me", "alice"}};
    const std::vector<Case> cases{
        {"swap", exch_swap, swap, std::chrono::seconds(90), true},
        {"wrap", exch_wrap, {{"sats", 1500}, {"me", "alice"}}, std::chrono::seconds(60), true},
        {"quote", exch_quote, {{"inAsset", "vesks"}, {"amount", 500}}, std::chrono::seconds(45), false},
        {"balances", exch_balances, {{"me", "alice"}}, std::chrono::seconds(60), false},
    };
    // The same text, naming swap and 90s, is used for all four commands. Finding it unchanged
    // after a quote shows that the commands pass the runner's message on instead of composing
    // their own.
    const Failure stopped = fail(FailureKind::timeout, "/usr/bin/python3 swap timed out after 90s");
    const Failure lost = fail(FailureKind::tool_failed, "output: standard output passed 64 MiB; the tool was stopped");
    for (const auto& c : cases) {
        for (const Failure& fault : {stopped, lost}) {
            SCOPED_TRACE(std::string(c.name) + ": " + fault.message);
            // A new runner per pass starts with an empty record, so a size of 1 below means one
            // run and no retry.
            const ScriptedToolRunner tools{fault};
            const auto result = c.body(Args(c.args), tools);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), fault.message);
            EXPECT_EQ(result.error_kind(), c.moves_value ? FailureKind::outcome_unknown : fault.kind);
            ASSERT_EQ(tools.script_runs.size(), 1U);
            EXPECT_EQ(tools.script_runs[0].script, fs::canonical(machine.exchange_home()) / "veskx_client.py");
            EXPECT_EQ(tools.script_runs[0].limit, c.limit);
            EXPECT_EQ(tools.script_runs[0].cwd, fs::canonical(machine.root()));
            EXPECT_FALSE(tools.script_runs[0].input);
            EXPECT_EQ(tools.script_runs[0].args.front(), c.name);
        }
    }
    // The scripted runner answered in place of a process, so the installed client was not started.
    EXPECT_TRUE(client.calls().empty());
}

// The same through the host's own runner and a client that outlives its limit
// (the commands' 90 s and 60 s cut to 1 s).
TEST_F(ExchangeCommands, RealSwapOrWrapStoppedAtItsLimitFailsAsOutcomeUnknown) {
    struct Case {
        CmdResult (*body)(const Args&, const ToolRunner&);
        Json args;
        const char* error;
    };
    const std::vector<Case> cases{
        {exch_swap,
         {{"inAsset", "vesks"}, {"amount", 500}, {"minOut", nullptr}, {"pool", nullptr}, {"me", "alice"}},
         "/usr/bin/python3 swap timed out after 1s"},
        {exch_wrap, {{"sats", 1500}, {"me", "alice"}}, "/usr/bin/python3 wrap timed out after 1s"},
    };
    client.answer_with(Json{{"stdout", "{\"ok\":true}\n"}, {"sleep", 30}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // The message names 1s, the limit really applied, not the one the command asked for.
        const auto result = c.body(Args(c.args), ShortLimitRunner(std::chrono::seconds(1)));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(result.error_kind(), FailureKind::outcome_unknown);
    }
}

// A client that printed no JSON and named no error gave no verdict: for a swap
// that means nobody knows whether it happened; for a quote it is just a failed
// tool. An error the client names stays a plain failure.
TEST_F(ExchangeCommands, VerdictlessSwapIsOutcomeUnknownAndARefusalIsNot) {
    const Json swap{{"inAsset", "vesks"}, {"amount", 500}, {"minOut", nullptr}, {"pool", nullptr}, {"me", "alice"}};
    const Json quote{{"inAsset", "vesks"}, {"amount", 500}, {"pool", nullptr}};
    struct Case {
        const char* command;
        Json args;
        std::string out;
        int code;
        std::string err;
        const char* error;
        FailureKind kind;
    };
    // The first and fourth rows give the same client output, yet the swap becomes outcome_unknown
    // and the quote tool_failed. A traceback is no verdict, since the client may have broken after
    // sending the swap. An `error` member is one, even on stderr with exit 0; "exchange
    // unreachable" stays failed there because no `kind` is claimed.
    const std::vector<Case> cases{
        {"exch_swap", swap, "swapped\n", 0, "", "veskx_client.py produced no JSON", FailureKind::outcome_unknown},
        {"exch_wrap", {{"sats", 9}, {"me", "alice"}}, "", 0, "", "veskx_client.py produced no JSON",
         FailureKind::outcome_unknown},
        {"exch_swap", swap, "", 1, "Traceback\nBrokenPipeError", "Traceback BrokenPipeError",
         FailureKind::outcome_unknown},
        {"exch_quote", quote, "swapped\n", 0, "", "veskx_client.py produced no JSON", FailureKind::tool_failed},
        {"exch_swap", swap, "{\"error\":\"min_out not met\"}\n", 1, "", "min_out not met", FailureKind::failed},
        {"exch_swap", swap, "", 0, "{\"error\":\"exchange unreachable\"}", "exchange unreachable",
         FailureKind::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.out + c.err);
        // The reply is replaced before each call, so a row does not inherit the previous one's
        // output or exit code.
        client.answer(c.out, c.code, c.err);
        const auto result = SiblingMachine::call(c.command, c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(result.error_kind(), c.kind);
    }
}

}  // namespace
}  // namespace vesk

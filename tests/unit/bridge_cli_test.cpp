// The headless front-end's contract: output streams and exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.hpp"

namespace vesk {
namespace {

// Calls cli::run_cli with a Dispatcher over a small command table and compares the exit code,
// standard output and standard error, the last two captured in separate string streams. The
// command body adds two integers and returns an extra member, so a successful call prints an
// object with more than one key. One test walks a table of argument lists, and the other takes the
// help text apart line by line.
CmdResult sum_body(const Args& args) { return Json{{"sum", args.integer("a") + args.integer("b")}, {"a", true}}; }

struct Row {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

const std::string kTryHelp = "Try 'vesk-wallet --help' for more information.\n";

TEST(Cli, ExitCodesAndStreams) {
    static const std::vector<CommandSpec> table = {{"sum", {{"a", ArgType::Integer}, {"b", ArgType::Integer}}, sum_body}};
    const Dispatcher dispatcher(table);
    // Code 1 goes with a command that fails, code 2 with a command line that cannot be used. The
    // first row sends "b" before "a" and gets its result with sorted keys; leaving ARGS_JSON out
    // acts like an empty object, so 'a' is the first argument reported missing.
    for (const auto& row : std::vector<Row>{
             {{"call", "sum", R"({"b":2,"a":40})"}, 0, "{\"a\":true,\"sum\":42}\n", ""},
             {{"call", "sum", R"({"a":1})"}, 1, "", "sum: missing argument 'b'\n"},
             {{"call", "sum"}, 1, "", "sum: missing argument 'a'\n"},
             {{"call", "nothing"}, 1, "", "unknown command: nothing\n"},
             {{"call", "sum", "[1,2]"}, 2, "", "vesk-wallet: ARGS_JSON must be one JSON object\n"},
             {{"call", "sum", "{broken"}, 2, "", "vesk-wallet: ARGS_JSON must be one JSON object\n"},
             {{"--version"}, 0, "vesk-wallet 0.1.0\n", ""},
             {{"open"}, 2, "", "vesk-wallet: unrecognized argument 'open'\n" + kTryHelp},
             {{"--verbose"}, 2, "", "vesk-wallet: unrecognized argument '--verbose'\n" + kTryHelp},
             {{"call"}, 2, "", "vesk-wallet: 'call' needs a COMMAND\n" + kTryHelp},
             {{"call", "a", "{}", "extra"}, 2, "", "vesk-wallet: too many arguments to 'call'\n" + kTryHelp},
         }) {
        std::ostringstream out, err;
        // The label needs at least one argument, which each row has; the empty list is run
        // separately below.
        EXPECT_EQ(cli::run_cli(row.args, dispatcher, out, err), row.code) << row.args[0];
        EXPECT_EQ(out.str(), row.out);
        EXPECT_EQ(err.str(), row.err);
    }
    // No arguments at all never reaches the front-end (the window opens), but
    // if it did, the whole usage goes to standard error.
    std::ostringstream out, err;
    // kUsage is the exit code here, not the usage text.
    EXPECT_EQ(cli::run_cli({}, dispatcher, out, err), cli::kUsage);
    EXPECT_EQ(out.str(), "");
    // Searching backwards from position 0 can match only at the very start, so 0 means "begins
    // with" and anything else is npos.
    EXPECT_EQ(err.str().rfind("Usage: vesk-wallet\n", 0), 0U) << err.str();
}

// --help: the usage on standard output, in the shape Debian's own tools use
// (a Usage line, one line per option, fits an 80-column terminal).
TEST(Cli, HelpIsAShortUsageOnStandardOutput) {
    static const std::vector<CommandSpec> no_commands;
    const Dispatcher dispatcher(no_commands);
    for (const std::string flag : {"--help", "-h"}) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::run_cli({flag}, dispatcher, out, err), cli::kOk) << flag;
        EXPECT_EQ(err.str(), "") << flag;
        const std::string text = out.str();
        EXPECT_EQ(text.rfind("Usage: vesk-wallet\n  or:  vesk-wallet call COMMAND [ARGS_JSON]\n", 0), 0U) << text;
        for (const char* option : {"  -h, --help ", "      --version ", "  call COMMAND [ARGS_JSON] "}) {
            // The leading newline makes the option start a line, so a mention in the middle of a
            // sentence does not count.
            EXPECT_NE(text.find(std::string("\n") + option), std::string::npos) << option;
        }
        std::istringstream lines(text);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 79U) << line;
        EXPECT_LE(count, 20);
    }
}

}  // namespace
}  // namespace vesk

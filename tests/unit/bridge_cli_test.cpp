// The headless front-end's contract: output streams and exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.hpp"

namespace vesk {
namespace {

CmdResult sum_body(const Args& args) { return Json{{"sum", args.integer("a") + args.integer("b")}, {"a", true}}; }

struct Row {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

TEST(Cli, ExitCodesAndStreams) {
    static const std::vector<CommandSpec> table = {{"sum", {{"a", ArgType::Integer}, {"b", ArgType::Integer}}, sum_body}};
    const Dispatcher dispatcher(table);
    for (const auto& row : std::vector<Row>{
             {{"call", "sum", R"({"b":2,"a":40})"}, 0, "{\"a\":true,\"sum\":42}\n", ""},
             {{"call", "sum", R"({"a":1})"}, 1, "", "sum: missing argument 'b'\n"},
             {{"call", "sum"}, 1, "", "sum: missing argument 'a'\n"},
             {{"call", "nothing"}, 1, "", "unknown command: nothing\n"},
             {{"call", "sum", "[1,2]"}, 2, "", "vesk-wallet: ARGS_JSON must be one JSON object\n"},
             {{"call", "sum", "{broken"}, 2, "", "vesk-wallet: ARGS_JSON must be one JSON object\n"},
             {{"--version"}, 0, "0.1.0\n", ""},
         }) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::run_cli(row.args, dispatcher, out, err), row.code) << row.args[0];
        EXPECT_EQ(out.str(), row.out);
        EXPECT_EQ(err.str(), row.err);
    }
    for (const auto& usage : std::vector<std::vector<std::string>>{{"call"}, {"open"}, {"call", "a", "{}", "extra"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::run_cli(usage, dispatcher, out, err), cli::kUsage);
        EXPECT_NE(err.str().find("usage:"), std::string::npos);
    }
}

}  // namespace
}  // namespace vesk

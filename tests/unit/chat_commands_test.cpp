// Direct-chat commands: the command lines they run, their checks and limits.
#include <gtest/gtest.h>

#include "../fixtures/tools/chat_calls.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/chat/chat.hpp"
#include "commands/chat/chat_runs.hpp"
#include "tools/process_runner.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::FakeChatTool;
using testing::run_record;
using testing::ScopedEnv;
using testing::ScriptedToolRunner;
using testing::ShortLimitRunner;

// The service addresses with_services merges into a case's arguments, which come back as --relay
// and --tallyd in the expected tails.
const Json kServices{{"relay", "http://127.0.0.1:8830"}, {"tallyd", "http://127.0.0.1:8823"}};
// The name is lower case here, so cases giving me as "Alice" or "ALICE" also check that it is
// folded before it reaches --as.
const Json kTailAsAlice{"--relay", "http://127.0.0.1:8830", "--tallyd", "http://127.0.0.1:8823", "--as", "alice"};

Json with_services(Json args) {
    args.update(kServices);
    return args;
}

Json concat(Json a, const Json& b) {
    for (const auto& item : b) a.push_back(item);
    return a;
}

// One command and the argv it must produce, split where the shared service options begin, so that
// a case states only what is its own.
struct LineCase {
    const char* name;
    testing::CommandBody body;
    Json args;
    Json expected_before_tail;
    Json expected_tail;
};

class ChatCommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ChatCommandLine, RunsTheToolWithArgumentsThenTail) {
    const auto& c = GetParam();
    FakeChatTool tool;
    tool.reply("done\n");
    auto got = call(c.body, with_services(c.args));
    ASSERT_TRUE(got) << got.error();
    got->erase("history_stamp");  // a receive's extra member, checked below
    EXPECT_EQ(*got, (Json{{"code", 0}, {"ok", true}, {"stdout", "done\n"}, {"stderr", ""}}));
    EXPECT_EQ(tool.only_argv(), concat(c.expected_before_tail, c.expected_tail));
    // The tool runs from the sandbox root; canonical removes symbolic links, so that the
    // comparison holds when the temporary folder is reached through one.
    EXPECT_EQ(tool.calls().front()["cwd"], fs::canonical(tool.root()).string());
}

const Json kTailNoAs{"--relay", "http://127.0.0.1:8830", "--tallyd", "http://127.0.0.1:8823"};

// The direct commands lower-case the other party's name, while the command-line one passes its
// arguments through untouched: "Bob" after recover stays "Bob". Cents travel as text, so 12345
// becomes "12345", and an empty memo still takes its place in the argv as an empty string. A null
// peer or me must give the same line as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Commands, ChatCommandLine,
    ::testing::Values(
        LineCase{"SendLowerCasesTheRecipientButNotTheText", cmd_chat_send,
                 {{"me", "Alice"}, {"to", "BoB"}, {"text", "  Hi There "}}, {"send", "bob", "  Hi There "},
                 kTailAsAlice},
        LineCase{"RecvWithoutPeer", cmd_chat_recv, {{"me", "alice"}}, {"recv"}, kTailAsAlice},
        LineCase{"RecvWithNullPeer", cmd_chat_recv, {{"me", "alice"}, {"peer", nullptr}}, {"recv"}, kTailAsAlice},
        LineCase{"RecvWithPeer", cmd_chat_recv, {{"me", "alice"}, {"peer", "Carol"}}, {"recv", "carol"},
                 kTailAsAlice},
        LineCase{"PayOneCentWithEmptyMemo", cmd_chat_pay, {{"me", "alice"}, {"to", "Bob"}, {"cents", 1}, {"memo", ""}},
                 {"pay", "bob", "1", ""}, kTailAsAlice},
        LineCase{"PayKeepsTheMemo", cmd_chat_pay,
                 {{"me", "alice"}, {"to", "bob"}, {"cents", 12345}, {"memo", " lunch, thanks "}},
                 {"pay", "bob", "12345", " lunch, thanks "}, kTailAsAlice},
        LineCase{"Anchor", cmd_chat_anchor, {{"me", "alice"}, {"to", "Bob"}}, {"anchor", "bob"}, kTailAsAlice},
        LineCase{"Verify", cmd_chat_verify, {{"me", "alice"}, {"to", "Bob"}}, {"verify-convo", "bob"}, kTailAsAlice},
        LineCase{"CliWithNullMeHasNoAs", cmd_veskchat_cli,
                 {{"args", {"recover", "Bob", "w1", "w2", "--force"}}, {"me", nullptr}},
                 {"recover", "Bob", "w1", "w2", "--force"}, kTailNoAs},
        LineCase{"CliWithoutMeKeyHasNoAs", cmd_veskchat_cli, {{"args", Json::array()}}, Json::array(), kTailNoAs},
        LineCase{"CliWithMe", cmd_veskchat_cli, {{"args", {"whoami"}}, {"me", "ALICE"}}, {"whoami"},
                 kTailAsAlice}),
    [](const auto& test) { return std::string(test.param.name); });

// build only plans the run, giving its arguments and limit, so the limits are checked without
// starting a process.
struct LimitCase {
    const char* name;
    ChatRun (*build)(const Args&);
    std::chrono::seconds limit;
};

class ChatCommandLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ChatCommandLimit, RunsUnderItsOwnLimit) {
    const Json args = with_services({{"me", "a"}, {"to", "b"}, {"text", "t"}, {"args", {"x"}}});
    EXPECT_EQ(GetParam().build(Args(args)).limit, GetParam().limit);
}

// Anchor and verify get five times the limit of send and recv. Pay's thirty seconds are checked in
// the payment tests below.
INSTANTIATE_TEST_SUITE_P(Commands, ChatCommandLimit,
                         ::testing::Values(LimitCase{"Send", chat_send_run, std::chrono::seconds(30)},
                                           LimitCase{"Recv", chat_recv_run, std::chrono::seconds(30)},
                                           LimitCase{"Anchor", chat_anchor_run, std::chrono::seconds(150)},
                                           LimitCase{"Verify", chat_verify_run, std::chrono::seconds(150)},
                                           LimitCase{"Cli", veskchat_cli_run, std::chrono::seconds(120)}),
                         [](const auto& test) { return std::string(test.param.name); });

// The text is made from the first run argument and the limit, so the plan alone is enough to
// produce it and nothing has to overrun.
TEST(ChatSend, OverrunTextNamesSendAndThirtySeconds) {
    const Json args = with_services({{"me", "alice"}, {"to", "bob"}, {"text", "hello"}});
    const ChatRun run = chat_send_run(Args(args));
    EXPECT_EQ(veskchat_timeout_text(run.args, run.limit), "veskchat \"send\" timed out after 30s");
}

TEST(VeskchatCli, OverrunWithNoArgumentsTextIsAQuotedQuestionMarkAnd120Seconds) {
    const Json args = with_services({{"args", Json::array()}, {"me", nullptr}});
    // An empty list leaves no first argument to name, so a question mark stands in for it.
    const ChatRun run = veskchat_cli_run(Args(args));
    EXPECT_EQ(veskchat_timeout_text(run.args, run.limit), "veskchat \"?\" timed out after 120s");
}

TEST(ChatPay, CentsBelowOneAreRefusedBeforeAnythingRuns) {
    // The script would answer with a success record, so a payment that slipped past the check
    // would fail the assertion below. Zero is the nearest refused value; one cent is accepted in
    // the command-line cases above.
    const ScriptedToolRunner tools{run_record(0, "")};
    for (const int cents : {0, -5}) {
        const Json args = with_services({{"me", "a"}, {"to", "b"}, {"cents", cents}, {"memo", ""}});
        const auto got = chat_pay(Args(args), tools);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "cents must be positive");
        EXPECT_EQ(got.error_kind(), FailureKind::bad_input);
    }
    // The runner finds the tool's home, so not even that was looked for.
    EXPECT_TRUE(tools.chat_runs.empty());
}

// A payment run stopped after it started may have paid: the page must hear
// "may have gone through", so the failure's kind says so; the text stays the
// runner's. A message moves no value: the same failure stays what it was.
TEST(ChatPay, OnlyFailuresAfterTheToolStartedBecomeOutcomeUnknown) {
    // run is what the runner returns; pay is the kind chat_pay must turn it into. A send must keep
    // run's own kind.
    struct RunFailure {
        Failure run;
        FailureKind pay;
    };
    // A timeout or an output overrun can only come from a tool that was already running. A missing
    // interpreter or home means it never ran, so no money can have moved and those stay plain
    // failures.
    const std::vector<RunFailure> cases{
        {fail(FailureKind::timeout, "veskchat \"pay\" timed out after 30s"), FailureKind::outcome_unknown},
        {fail(FailureKind::tool_failed, "output: standard output passed 64 MiB; the tool was stopped"),
         FailureKind::outcome_unknown},
        {fail("/usr/local/bin/python3: No such file or directory"), FailureKind::failed},
        {fail("veskchat home not found"), FailureKind::failed},
    };
    const Json pay = with_services({{"me", "alice"}, {"to", "bob"}, {"cents", 5}, {"memo", ""}});
    const Json send = with_services({{"me", "alice"}, {"to", "bob"}, {"text", "hi"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.message);
        const ScriptedToolRunner tools{c.run};
        const auto paid = chat_pay(Args(pay), tools);
        ASSERT_FALSE(paid);
        EXPECT_EQ(paid.error(), c.run.message);
        EXPECT_EQ(paid.error_kind(), c.pay);
        const auto sent = chat_send(Args(send), tools);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error_kind(), c.run.kind);
        ASSERT_EQ(tools.chat_runs.size(), 2U);
        EXPECT_EQ(tools.chat_runs[0].args, (std::vector<std::string>{"pay", "bob", "5", ""}));
        EXPECT_EQ(tools.chat_runs[0].limit, std::chrono::seconds(30));
    }
    // A tool that ran to its end and exited with 1 has given a definite answer, so the record
    // comes back as a value, unchanged, and not as an unknown outcome.
    const Json record = run_record(1, "", "insufficient funds\n");
    const auto refused = chat_pay(Args(pay), ScriptedToolRunner{record});
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(*refused, record);
}

// The same through the host's own runner and a real tool that outlives its
// limit (the plan's 30 s cut to 1 s).
TEST(ChatPay, RealRunStoppedAtItsLimitFailsAsOutcomeUnknownWithTheTimeoutText) {
    testing::ToolSandbox box{"sleep_past_limit.py"};
    const Json args = with_services({{"me", "alice"}, {"to", "bob"}, {"cents", 125}, {"memo", "lunch"}});
    // The plan still says 30 s and only the run is cut, so the error names 1 s while the recorded
    // plan below gives the text for 30 s.
    const ShortLimitRunner tools(std::chrono::seconds(1));
    const auto got = chat_pay(Args(args), tools);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "veskchat \"pay\" timed out after 1s");
    EXPECT_EQ(got.error_kind(), FailureKind::outcome_unknown);
    ASSERT_EQ(tools.chat_runs.size(), 1U);
    EXPECT_EQ(veskchat_timeout_text(tools.chat_runs[0].args, tools.chat_runs[0].limit),
              "veskchat \"pay\" timed out after 30s");
}

// chat_recv adds the history stamp to a run record only.
TEST(ChatRecv, AFailedRunComesBackAsItWas) {
    const ScriptedToolRunner tools{fail(FailureKind::timeout, "veskchat \"recv\" timed out after 30s")};
    // The stamp goes into a JSON object; a failure has none to add it to, so text and kind must
    // pass through as they are.
    const auto got = chat_recv(Args(with_services({{"me", "alice"}, {"peer", nullptr}})), tools);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "veskchat \"recv\" timed out after 30s");
    EXPECT_EQ(got.error_kind(), FailureKind::timeout);
}

TEST(ChatRecv, KeySubstitutionExitIsARunRecord) {
    FakeChatTool tool;
    // A nonzero exit is still a finished run: ok turns false, and code and stderr reach the
    // caller, which is how it can tell this exit from other refusals.
    tool.reply("", "KEY SUBSTITUTION DETECTED for pinned peer 'bob'\n", 4);
    const auto got = call(cmd_chat_recv, with_services({{"me", "alice"}, {"peer", nullptr}}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["code"], 4);
    EXPECT_EQ((*got)["ok"], false);
    EXPECT_EQ((*got)["stderr"], "KEY SUBSTITUTION DETECTED for pinned peer 'bob'\n");
}

TEST(ChatRecv, RecordCarriesTheHistoryFolderStampOrNullWhenItCannotVouch) {
    FakeChatTool tool;
    tool.reply("", "", 1);
    const auto stamp_for = [](const char* me) {
        const auto got = call(cmd_chat_recv, with_services({{"me", me}, {"peer", nullptr}}));
        EXPECT_TRUE(got) << got.error();
        // A failed call also gives null here, which is an expected stamp below; the check above is
        // what tells the two apart.
        return got ? (*got)["history_stamp"] : Json();
    };
    EXPECT_EQ(stamp_for("alice"), "absent");  // never chatted; a failed run still says so
    // Just written: its stamp cannot yet tell a second write, so the poll must read.
    testing::write_file(tool.home() / "data" / "history" / "alice" / "bob.json", R"({"peer": "bob", "msgs": []})");
    // The folder written is alice, so on a case-sensitive file system null rather than "absent"
    // also shows that the name was lower-cased before the lookup.
    EXPECT_EQ(stamp_for("Alice"), nullptr);
    EXPECT_EQ(stamp_for(".."), nullptr);  // no folder of the tool's tree
}

TEST(VeskchatHomeInfo, ReportsTheHomeAndTheFirstInterpreter) {
    FakeChatTool tool;
    tool.python_env().set("/opt/python/bin/python3");
    auto got = call(cmd_veskchat_home_info, Json::object());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (Json{{"home", fs::canonical(tool.home()).string()}, {"python", "/opt/python/bin/python3"}}));

    // With no interpreter named in the environment, the answer falls back to the bare command
    // name.
    tool.python_env().unset();
    got = call(cmd_veskchat_home_info, Json::object());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["python"], "python3");
}

TEST(VeskchatHomeInfo, FailsWithTheDiscoveryErrorWhenThereIsNoHome) {
    testing::ToolSandbox box;
    // Home and working directory both point into a sandbox made without a tool, so a copy on the
    // machine running the test is not found through either.
    ScopedEnv home_dir("HOME", box.root().string());
    testing::ScopedCwd cwd(box.root());
    const auto got = call(cmd_veskchat_home_info, Json::object());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "veskchat home not found \u2014 set VESKCHAT_HOME to the dir containing veskchat.py");
}

}  // namespace
}  // namespace vesk

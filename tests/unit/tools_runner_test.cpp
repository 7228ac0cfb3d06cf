// Running sibling tools: run records, candidates, limits, pipes and descriptors.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "core/text_rules.hpp"
#include "tools/process_runner.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::read_lines;
using testing::ScopedEnv;
using testing::ToolSandbox;
using testing::write_file;

// The tail shared by the chat tool runs. "Alice" comes out lower-cased, so a recorded command line
// ends in --as alice.
const std::vector<std::string> kTail = chat_tail("Alice", "http://127.0.0.1:1", "http://127.0.0.1:2");

// Asks the system for its own wording of ENOENT, so the expected text does not depend on the C
// library's phrasing.
std::string no_such_file() { return std::system_category().message(ENOENT); }

// True when no process (running or zombie) has this pid any more.
bool process_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Waits (briefly) until nothing runs under this pid any more; a zombie left for
// its new parent to reap counts as gone.
bool ends(pid_t pid) {
    // 500 rounds of 10 ms, so about five seconds before giving up.
    for (int i = 0; i < 500; ++i) {
        if (process_gone(pid)) return true;
        // The line begins with pid, name and state, as in "1234 (python3) Z", so three extractions
        // reach the state. If the process vanishes after the check above, the read fails and the
        // next round reports it gone.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_text, comm, state;
        if (stat >> pid_text >> comm >> state && state == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads the pid the tool wrote when it started; one line means one start. It uses EXPECT because
// gtest's fatal ASSERT cannot be used in a function that returns a value, and an empty file gives
// -1 after the failure is recorded.
pid_t only_start(const fs::path& starts_file) {
    const auto lines = read_lines(starts_file);
    EXPECT_EQ(lines.size(), 1U) << "the tool must be started exactly once";
    return lines.empty() ? -1 : static_cast<pid_t>(std::stol(lines.front()));
}

TEST(ChatTail, ServiceOptionsThenLowerCasedHandle) {
    // The blanks around the relay address are kept and only the handle is changed: Bob.X becomes
    // bob.x.
    EXPECT_EQ(chat_tail("Bob.X", " http://r ", "http://t"),
              (std::vector<std::string>{"--relay", " http://r ", "--tallyd", "http://t", "--as", "bob.x"}));
    // Without a handle the --as option is left out altogether, not passed with an empty value.
    EXPECT_EQ(chat_tail(std::nullopt, "r", "t"), (std::vector<std::string>{"--relay", "r", "--tallyd", "t"}));
}

struct ExitCase {
    int code;
    bool ok;
};

class ChatToolExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChatToolExit, AnyExitCodeIsARunRecord) {
    ToolSandbox box;
    box.install_chat_tool("exit_code.py");
    const auto got = run_veskchat({std::to_string(GetParam().code)}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    // Compares the whole record, so a missing or additional key fails as well as a wrong value.
    EXPECT_EQ(*got, (Json{{"code", GetParam().code},
                          {"ok", GetParam().ok},
                          {"stdout", "to stdout\n"},
                          {"stderr", "to stderr\n"}}));
}

// An exit status has eight bits, so 0 and 255 are its two ends. Only 0 gives ok; the others are
// still results, not errors of the run.
INSTANTIATE_TEST_SUITE_P(Codes, ChatToolExit,
                         ::testing::Values(ExitCase{0, true}, ExitCase{1, false}, ExitCase{3, false},
                                           ExitCase{4, false}, ExitCase{255, false}));

TEST(RunVeskchat, ToolKilledBySignalHasNullCode) {
    ToolSandbox box;
    box.install_chat_tool("die_by_signal.py");
    const auto got = run_veskchat({"recv"}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    // A tool ended by a signal has no exit code, so the field is null and not some number a caller
    // could take for a status. What it printed before dying is kept.
    EXPECT_TRUE((*got)["code"].is_null());
    EXPECT_EQ((*got)["ok"], false);
    EXPECT_EQ((*got)["stdout"], "about to die\n");
}

TEST(RunVeskchat, CommandLineIsScriptArgumentsThenTailFromTheHomesParent) {
    ToolSandbox box;
    box.install_chat_tool("record_run.py");
    // The third argument has leading blanks and quotes. It must arrive as one unchanged argument,
    // which splitting or quoting by a shell would spoil.
    const auto got = run_veskchat({"send", "bob", "  hi \"there\""}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    const auto seen = last_line_json((*got)["stdout"].get<std::string>());
    ASSERT_TRUE(seen);
    // Both sides use the canonical path, so a temporary folder reached through a symbolic link
    // does not make the comparison fail.
    const std::string script = (fs::canonical(box.home()) / "veskchat.py").string();
    EXPECT_EQ((*seen)["argv"], (Json{script, "send", "bob", "  hi \"there\"", "--relay", "http://127.0.0.1:1",
                                     "--tallyd", "http://127.0.0.1:2", "--as", "alice"}));
    EXPECT_EQ((*seen)["cwd"], fs::canonical(box.root()).string());
}

TEST(RunVeskchat, NoHostDescriptorLeaksIntoTheTool) {
    ToolSandbox box;
    box.install_chat_tool("record_run.py");
    // Opened without O_CLOEXEC on purpose: the runner must still keep it from the child.
    const int leaky = ::open("/dev/null", O_RDONLY);  // NOLINT(android-cloexec-open)
    // Checks that the open worked and that the number lies above the three standard streams, where
    // a leak can be told apart.
    ASSERT_GE(leaky, 3);
    const auto got = run_veskchat({}, kTail, seconds(20));
    ::close(leaky);
    ASSERT_TRUE(got) << got.error();
    const auto seen = last_line_json((*got)["stdout"].get<std::string>());
    ASSERT_TRUE(seen);
    // 0-2 plus the descriptor the listing itself holds open.
    for (const auto& fd : (*seen)["fds"]) {
        // With 0 to 2 as its standard streams, the tool's own listing takes the lowest free
        // number, 3. Had the host's descriptor 3 come through, the listing would have moved to 4
        // and failed here.
        EXPECT_TRUE(fd.get<int>() <= 3) << "descriptor " << fd << " reached the tool";
    }
    EXPECT_LE((*seen)["fds"].size(), 4U);
}

TEST(RunVeskchat, InvalidUtf8ArrivesWithReplacementCharacters) {
    ToolSandbox box;
    box.install_chat_tool("invalid_utf8.py");
    const auto got = run_veskchat({"recv"}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    // Bytes that are not UTF-8 become U+FFFD and the text around them stays. In stderr the "("
    // right after the bad byte survives, so a broken sequence does not swallow the character that
    // follows.
    EXPECT_EQ((*got)["stdout"], "ok \ufffd\ufffd end\n");
    EXPECT_EQ((*got)["stderr"], "bad \ufffd( tail");
}

TEST(RunVeskchat, MegabytesOfOutputAreNotStalledIntoTheLimit) {
    ToolSandbox box;
    box.install_chat_tool("write_megabytes.py");
    // Asks for 8 MiB on each stream, far more than a pipe holds. Both must be emptied as the tool
    // runs: if the host read only one, the tool would block on the other until the 20 s limit.
    const auto got = run_veskchat({"8"}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["ok"], true);
    EXPECT_EQ((*got)["stdout"].get<std::string>().size(), 8U << 20);
    EXPECT_EQ((*got)["stderr"].get<std::string>().size(), 8U << 20);
}

TEST(RunVeskchat, OverrunIsKilledReapedAndReportedWithTheQuotedFirstArgument) {
    ToolSandbox box;
    box.install_chat_tool("sleep_past_limit.py");
    const auto got = run_veskchat({"send", "bob", "hi"}, kTail, seconds(1));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "veskchat \"send\" timed out after 1s");
    EXPECT_EQ(got.error_kind(), FailureKind::timeout);
    const pid_t pid = only_start(box.home() / "starts");
    // Signal 0 still succeeds on a zombie, so this passes only if the tool was reaped too. It is
    // checked once, without waiting, so the reaping must be done before run_veskchat returns.
    EXPECT_TRUE(process_gone(pid)) << "pid " << pid << " still exists (running or zombie)";
}

TEST(RunVeskchat, OverrunWithoutArgumentsQuotesAQuestionMark) {
    ToolSandbox box;
    box.install_chat_tool("sleep_past_limit.py");
    // With no argument there is no word to name the run by, so the text puts a question mark in
    // the quotes.
    const auto got = run_veskchat({}, {}, seconds(1));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "veskchat \"?\" timed out after 1s");
}

// A tool that has answered and exited is finished, whatever it left behind:
// a child still holding the output pipes is not waited for (a payment made
// must not come back as a time limit), and nothing it left in its process
// group outlives the run.
struct LeftChildCase {
    // Handed to the tool as its only argument of its own; out is the exact stdout expected for it.
    const char* mode;
    const char* out;
};

// The garbage row shows that being finished does not depend on the output being JSON: the escape
// byte is kept and the undecodable bytes are replaced. The detached row must give the same record
// as the plain one.
const std::vector<LeftChildCase> kLeftChildCases{
    {"json", "{\"ok\": true, \"paid_cents\": 125}\n"},
    {"garbage", "\x1b[2Kpaid?? \ufffd\ufffd {not json\n"},
    {"json-detached", "{\"ok\": true, \"paid_cents\": 125}\n"},
};

// The one child the tool recorded in `helpers` is gone.
void expect_helper_ended(const fs::path& helpers) {
    const auto lines = read_lines(helpers);
    // A failed ASSERT leaves only this helper, not the test that called it; it also guards the
    // front() below.
    ASSERT_EQ(lines.size(), 1U);
    const auto helper = static_cast<pid_t>(std::stol(lines.front()));
    // The helper is the tool's child, not the host's, so the host cannot reap it. That is why this
    // waits with ends() instead of asking process_gone() once.
    EXPECT_TRUE(ends(helper)) << "the tool's child " << helper << " is still running";
}

void expect_finished_and_alone(const CmdResult& got, const LeftChildCase& c, const fs::path& helpers) {
    ASSERT_TRUE(got) << got.error();
    // Exit code and both streams must be those of the tool itself, although a child still held the
    // pipes when it exited.
    EXPECT_EQ(*got, (Json{{"code", 0}, {"ok", true}, {"stdout", c.out}, {"stderr", "note: helper left running\n"}}));
    expect_helper_ended(helpers);
}

TEST(RunVeskchat, ToolThatExitsIsFinishedThoughItLeftAChildBehind) {
    for (const auto& c : kLeftChildCases) {
        SCOPED_TRACE(c.mode);
        ToolSandbox box;
        box.install_chat_tool("exit_leaving_child.py");
        // Far longer than the drain after the exit: reaching it is the fault.
        const auto got = run_veskchat({c.mode}, kTail, seconds(20));
        expect_finished_and_alone(got, c, box.home() / "helpers");
    }
}

TEST(SpawnPy, ToolThatExitsIsFinishedThoughItLeftAChildBehind) {
    for (const auto& c : kLeftChildCases) {
        SCOPED_TRACE(c.mode);
        ToolSandbox box;
        const auto script = box.copy_script("exit_leaving_child.py");
        // Also passes input, so the same rule is tried with a stdin pipe in use. The pid record is
        // looked for under box.root() here, and under box.home() for the installed chat tool.
        const auto got = spawn_py("/usr/bin/python3", script, {c.mode}, std::string("pw"), seconds(20), std::nullopt);
        expect_finished_and_alone(got, c, box.root() / "helpers");
    }
}

// A child that keeps writing to the output after the tool exited neither
// holds the run up nor buries the tool's answer under the output cap.
TEST(RunVeskchat, ChildWritingOnAfterTheExitDoesNotHideTheAnswer) {
    ToolSandbox box;
    box.install_chat_tool("exit_leaving_writer.py");
    const auto got = run_veskchat({"pay", "bob", "125", ""}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["ok"], true);
    const std::string out = (*got)["stdout"].get<std::string>();
    // Only the start is compared, because the child's own writing may follow the answer. A failure
    // prints just the first 200 characters, as the rest can be long.
    EXPECT_EQ(out.rfind("{\"ok\": true, \"paid_cents\": 125}\n", 0), 0U) << out.substr(0, 200);
    expect_helper_ended(box.home() / "helpers");
}

TEST(RunVeskchat, TimeoutTextOfTheRealCommandLimits) {
    // Calls the text function directly, so limits of 15 to 120 seconds are checked without waiting
    // for them.
    EXPECT_EQ(veskchat_timeout_text({"send", "bob", "hi"}, seconds(30)), "veskchat \"send\" timed out after 30s");
    EXPECT_EQ(veskchat_timeout_text({}, seconds(120)), "veskchat \"?\" timed out after 120s");
    // A quote inside the argument is escaped within the quoted word: a"b is shown as "a\"b".
    EXPECT_EQ(veskchat_timeout_text({"a\"b"}, seconds(15)), "veskchat \"a\\\"b\" timed out after 15s");
}

TEST(RunVeskchat, MissingFirstInterpreterFallsThroughToTheNext) {
    ToolSandbox box;
    // Puts a path that does not exist first among the interpreters. The run can then succeed only
    // by moving on to another candidate.
    box.python_env().set((box.root() / "no-such-python").string());
    box.install_chat_tool("exit_code.py");
    const auto got = run_veskchat({"0"}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["ok"], true);
}

TEST(RunVeskchat, InterpreterThatCannotExecuteIsPassedOver) {
    ToolSandbox box;
    write_file(box.root() / "not-executable", "#!/bin/sh\n");
    box.python_env().set((box.root() / "not-executable").string());
    box.install_chat_tool("exit_code.py");
    const auto got = run_veskchat({"3"}, kTail, seconds(20));
    ASSERT_TRUE(got) << got.error();
    // An sh script with no commands would end with 0, so code 3 shows that a real Python ran the
    // tool.
    EXPECT_EQ((*got)["code"], 3);
}

TEST(RunVeskchat, NoHomeIsTheDiscoveryError) {
    ToolSandbox box;  // its home holds no veskchat.py
    // HOME and the working directory both point into the sandbox, so a real veskchat home on the
    // machine running the tests cannot be found through them.
    ScopedEnv home_dir("HOME", box.root().string());
    testing::ScopedCwd cwd(box.root());
    const auto got = run_veskchat({"recv"}, kTail, seconds(20));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "veskchat home not found \u2014 set VESKCHAT_HOME to the dir containing veskchat.py");
}

TEST(SpawnPy, InputArrivesWithOneLineFeedThenEndOfFile) {
    ToolSandbox box;
    const auto script = box.copy_script("echo_stdin.py");
    const auto got = spawn_py("/usr/bin/python3", script, {"unlock"}, std::string("s3cret pass"), seconds(20),
                              std::nullopt);
    ASSERT_TRUE(got) << got.error();
    // last_line_json gives an optional, and an empty one compares unequal, so output that does not
    // parse fails here too. Without the end of file after the line feed, a tool reading to the end
    // would sit until the limit.
    EXPECT_EQ(last_line_json((*got)["stdout"].get<std::string>()), Json("s3cret pass\n"));
}

TEST(SpawnPy, WithoutInputStandardInputIsEmpty) {
    ToolSandbox box;
    const auto script = box.copy_script("echo_stdin.py");
    const auto got = spawn_py("/usr/bin/python3", script, {}, std::nullopt, seconds(20), std::nullopt);
    ASSERT_TRUE(got) << got.error();
    // The tool reads an empty stream at once and does not share the stdin of the test program.
    EXPECT_EQ(last_line_json((*got)["stdout"].get<std::string>()), Json(""));
}

TEST(SpawnPy, LargeInputToAToolThatNeverReadsDoesNotHurtTheHost) {
    ToolSandbox box;
    const auto script = box.copy_script("exit_at_once.py");
    // 4 MiB does not fit in a pipe, so the host is still writing when the tool exits. Writing to a
    // pipe without a reader raises SIGPIPE, which by default ends the process; the run must
    // instead report the tool's normal exit.
    const auto got = spawn_py("/usr/bin/python3", script, {}, std::string(4U << 20, 'p'), seconds(20),
                              std::nullopt);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["ok"], true);
}

TEST(SpawnPy, RunsInTheGivenDirectoryOrTheHostsOwn) {
    ToolSandbox box;
    const auto script = box.copy_script("record_run.py");
    const auto in_dir = spawn_py("/usr/bin/python3", script, {"a", "b"}, std::nullopt, seconds(20), box.home());
    ASSERT_TRUE(in_dir) << in_dir.error();
    const auto seen = last_line_json((*in_dir)["stdout"].get<std::string>());
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["cwd"], fs::canonical(box.home()).string());
    // The script path appears just as given and nothing follows the caller's arguments, unlike
    // run_veskchat with its tail.
    EXPECT_EQ((*seen)["argv"], (Json{script.string(), "a", "b"}));

    // With no folder given the tool inherits the host's current one.
    const auto here = spawn_py("/usr/bin/python3", script, {}, std::nullopt, seconds(20), std::nullopt);
    ASSERT_TRUE(here) << here.error();
    EXPECT_EQ((*last_line_json((*here)["stdout"].get<std::string>()))["cwd"], fs::current_path().string());
}

TEST(SpawnPy, InterpreterThatCannotStartNamesTheScript) {
    ToolSandbox box;
    const auto script = box.copy_script("exit_at_once.py");
    const auto got = spawn_py((box.root() / "nope").string(), script, {}, std::nullopt, seconds(20), std::nullopt);
    ASSERT_FALSE(got);
    // The missing file is the interpreter, yet the message names the script. spawn_py is given a
    // single interpreter, so it reports the failure instead of trying another.
    EXPECT_EQ(got.error(), "spawn " + script.string() + ": " + no_such_file());
}

TEST(SpawnPy, OverrunIsKilledAndReportedWithThePlainFirstArgument) {
    ToolSandbox box;
    const auto script = box.copy_script("sleep_past_limit.py");
    const auto got = spawn_py("/usr/bin/python3", script, {"unlock", "x"}, std::string("pw"), seconds(1),
                              std::nullopt);
    ASSERT_FALSE(got);
    // This text has the interpreter and the bare first argument, without the quotes of the
    // veskchat form. The second argument and the input are not repeated in it.
    EXPECT_EQ(got.error(), "/usr/bin/python3 unlock timed out after 1s");
    EXPECT_EQ(got.error_kind(), FailureKind::timeout);
    EXPECT_TRUE(process_gone(only_start(box.root() / "starts")));

    const auto bare = spawn_py("/usr/bin/python3", script, {}, std::nullopt, seconds(1), std::nullopt);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), "/usr/bin/python3 ? timed out after 1s");
}

TEST(SpawnPyAny, MissingFirstCandidateIsPassedOver) {
    ToolSandbox box;
    box.python_env().set((box.root() / "nope").string());
    const auto script = box.copy_script("exit_code.py");
    const auto got = spawn_py_any(script, {"4"}, std::nullopt, seconds(20), std::nullopt);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["code"], 4);
}

TEST(SpawnPyAny, OverrunUnderTheFirstCandidateIsNotRepeated) {
    ToolSandbox box;
    const auto script = box.copy_script("sleep_past_limit.py");
    const auto got = spawn_py_any(script, {"swap"}, std::nullopt, seconds(1), std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "/usr/bin/python3 swap timed out after 1s");
    // One recorded start proves that the next candidate was not tried. A tool stopped by the limit
    // may already have done part of its work, so running it again could do that part twice.
    EXPECT_TRUE(process_gone(only_start(box.root() / "starts")));
}

TEST(SpawnPyAny, ScriptThatFailsIsARunRecordNotAReasonToRetry) {
    ToolSandbox box;
    const auto script = box.root() / "missing.py";  // the interpreter starts, then fails on the path
    const auto got = spawn_py_any(script, {}, std::nullopt, seconds(20), std::nullopt);
    ASSERT_TRUE(got) << got.error();
    // Python ends with 2 when it cannot open its script. The interpreter did start, so this counts
    // as a run and no other candidate is tried; only a failure to start moves on to the next.
    EXPECT_EQ((*got)["code"], 2);
    EXPECT_NE((*got)["stderr"].get<std::string>().find("missing.py"), std::string::npos);
}

}  // namespace
}  // namespace vesk

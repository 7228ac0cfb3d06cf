/*
 * Checks the probe for file transfer, sending, receiving and listing, at two levels. The
 * FilesTransfer tests start a real script in a sandbox and compare the arguments it echoes as
 * JSON, or the run record that comes back. The FilesRunner tests pass a scripted runner to the
 * same commands, so that timeouts and lost output can be produced without a process. There the
 * runner hands out its prepared results in call order and records each run, and the tests read
 * that record afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "../support/chat_run_faults.hpp"
#include "commands/files/files.hpp"

namespace vesk {
namespace {

using testing::call;
using testing::fixture;
using testing::ToolSandbox;

std::string fixture_text(const std::string& name) {
    std::ifstream in(fixture(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FilesTransfer, CapabilityProbeReadsTheHelpText) {
    struct Case {
        const char* help;
        bool capable, send_file, recv_file;
    };
    // The two words are looked for separately, and the tool counts as capable only when both are
    // there. Without a help file the fake tool stands for one that knows neither.
    const Case cases[] = {
        {"files/help_send_only.txt", false, true, false},
        {"files/help_both.txt", true, true, true},
        {nullptr, false, false, false},  // an older tool without file transfer
    };
    for (const auto& c : cases) {
        ToolSandbox vc{fixture("files/fake_veskchat.py")};
        if (c.help != nullptr) vc.write("fake/help.txt", fixture_text(c.help));
        const auto result = call(cmd_files_capable);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(*result, (Json{{"capable", c.capable}, {"send_file", c.send_file}, {"recv_file", c.recv_file}}))
            << (c.help ? c.help : "no help");
    }
}

TEST(FilesTransfer, ProbeFailsOnlyWhenTheRunFails) {
    ToolSandbox vc{testing::kIdleChatTool};
    std::filesystem::remove(vc.home() / "veskchat.py");
    testing::ScopedEnv user_home("HOME", vc.root().string());
    testing::ScopedEnv no_home("VESKCHAT_HOME", (vc.root() / "missing").string());
    const auto cwd = std::filesystem::current_path();
    std::filesystem::create_directories(vc.root() / "a/b/c");
    std::filesystem::current_path(vc.root() / "a/b/c");
    const auto result = call(cmd_files_capable);
    // The working directory belongs to the whole process, so it is put back before the checks; the
    // skip below leaves the function and would otherwise pass the changed directory on to later
    // tests.
    std::filesystem::current_path(cwd);
    if (result.ok()) GTEST_SKIP() << "a veskchat home is reachable from the test binary";
    EXPECT_EQ(result.error(), "veskchat home not found — set VESKCHAT_HOME to the dir containing veskchat.py");
}

TEST(FilesTransfer, SendChecksThePathThenRunsWithTheTail) {
    ToolSandbox vc{fixture("files/fake_veskchat.py")};
    const auto file = vc.root() / "photo.png";
    std::ofstream(file) << "png";
    const auto result = call(cmd_file_send, {{"me", "Alice"}, {"to", "BOB"}, {"path", file.string()},
                                             {"relay", "http://r/"}, {"tallyd", "http://t"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["code"], 0);
    // Both names arrive in lower case, while the relay keeps its trailing slash. The command's own
    // words come first, then the shared tail with --as at its end.
    EXPECT_EQ(Json::parse((*result)["stdout"].get<std::string>()),
              Json::array({"send-file", "bob", file.string(), "--relay", "http://r/", "--tallyd", "http://t", "--as",
                           "alice"}));
}

TEST(FilesTransfer, SendRefusesWhatIsNotARegularFile) {
    ToolSandbox vc{fixture("files/fake_veskchat.py")};
    std::filesystem::create_directories(vc.root() / "folder");
    // The link exists but its target was never created, so a check that looks only at the link
    // itself would let it through.
    std::filesystem::create_symlink(vc.root() / "gone.png", vc.root() / "dangling.png");
    for (const auto& path : {(vc.root() / "folder").string(), (vc.root() / "missing.png").string(),
                             (vc.root() / "dangling.png").string()}) {
        const auto result = call(cmd_file_send,
                                 {{"me", "alice"}, {"to", "bob"}, {"path", path}, {"relay", "r"}, {"tallyd", "t"}});
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error(), "no such file: " + path);
    }
}

TEST(FilesTransfer, ReceivePassesTheRunRecordWhateverTheExitCode) {
    ToolSandbox vc{testing::kIdleChatTool};
    // This replaces the sandbox's tool with one that prints its arguments and exits with 4.
    vc.write("veskchat.py", "import sys, json\nprint(json.dumps(sys.argv[1:]))\nsys.exit(4)\n");
    const auto result = call(cmd_files_recv, {{"me", "ALICE"}, {"relay", "r"}, {"tallyd", "t"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["code"], 4);
    // Two results must be kept apart: the call succeeds because the tool ran to its end, while the
    // "ok" field in the record reflects the exit code.
    EXPECT_EQ((*result)["ok"], false);
    EXPECT_EQ(Json::parse((*result)["stdout"].get<std::string>()),
              Json::array({"recv-files", "--relay", "r", "--tallyd", "t", "--as", "alice"}));
}

// ---- the runner passed in: a run's fault without a process ----

// A file to send, outside any tool home, removed afterwards.
class FilesRunnerFile {
public:
    // The process id in the name keeps test processes that run at the same time from sharing, and
    // then removing, one file.
    FilesRunnerFile()
        : path_(std::filesystem::temp_directory_path() / ("vesk_files_runner_" + std::to_string(::getpid()) + ".png")) {
        std::ofstream(path_) << "png";
    }
    ~FilesRunnerFile() { std::filesystem::remove(path_); }
    // A copy would remove the file in its destructor while the original still needs it, so copying
    // is ruled out.
    FilesRunnerFile(const FilesRunnerFile&) = delete;
    FilesRunnerFile& operator=(const FilesRunnerFile&) = delete;
    [[nodiscard]] std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A receive or a send that stopped at its limit, lost its output or never
// started fails with the runner's text and kind, after one run: a file
// moves no value, so a transfer cut short stays what the runner said.
TEST(FilesRunner, ReceiveAndSendRunFailuresKeepTheirTextAndKind) {
    // This has to live through the whole loop, because a send checks that its path is a regular
    // file before it runs the tool.
    const FilesRunnerFile file;
    struct Case {
        const char* name;
        CmdResult (*command)(const Args&, const ToolRunner&);
        Json args;
        std::vector<std::string> tool_args;
    };
    const Case cases[] = {
        {"receive", files_recv, Json::object(), {"recv-files"}},
        {"send", file_send, {{"to", "BOB"}, {"path", file.path()}}, {"send-file", "bob", file.path()}},
    };
    const std::vector<std::string> tail{"--relay", "http://r", "--tallyd", "http://t", "--as", "alice"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json args = c.args;
        // The shared arguments are merged into a copy of the row, so the receive row gets only
        // these and the send row keeps its own "to" and "path" as well.
        args.update(Json{{"me", "Alice"}, {"relay", "http://r"}, {"tallyd", "http://t"}});
        // Both commands must ask for the same tail and a limit of 120 seconds.
        testing::expect_chat_faults_kept(c.command, args, {c.tool_args, tail, std::chrono::seconds(120)});
    }
}

// The probe reads the help text of any finished run, whatever its exit code,
// and fails only when the run itself failed.
TEST(FilesRunner, ProbeReadsAnyFinishedRunAndFailsWithAFailedOne) {
    // One result for each of the three calls below, in this order. The first has exit code 2 and
    // still counts as readable help; the second lists send and recv, which must not pass for
    // send-file and recv-file.
    const testing::ScriptedToolRunner tools{
        testing::run_record(2, "usage: veskchat {send-file,recv-file,...}\n"),
        testing::run_record(0, "usage: veskchat {send,recv}\n"),
        fail(FailureKind::timeout, "veskchat \"--help\" timed out after 15s"),
    };
    const auto both = files_capable(Args(Json::object()), tools);
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(*both, (Json{{"capable", true}, {"send_file", true}, {"recv_file", true}}));
    const auto neither = files_capable(Args(Json::object()), tools);
    ASSERT_TRUE(neither) << neither.error();
    EXPECT_EQ(*neither, (Json{{"capable", false}, {"send_file", false}, {"recv_file", false}}));
    const auto stopped = files_capable(Args(Json::object()), tools);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "veskchat \"--help\" timed out after 15s");
    EXPECT_EQ(stopped.error_kind(), FailureKind::timeout);
    ASSERT_EQ(tools.chat_runs.size(), 3U);
    // All three calls must have asked for the same thing: --help with no relay or identity
    // options, limited to 15 seconds.
    for (const ChatRun& run : tools.chat_runs) {
        EXPECT_EQ(run.args, std::vector<std::string>{"--help"});
        EXPECT_TRUE(run.tail.empty());
        EXPECT_EQ(run.limit, std::chrono::seconds(15));
    }
}

// The list takes the tool's index from a run that printed one, and fails
// with the text and kind of a run that failed, before any folder is scanned.
TEST(FilesRunner, ListTakesTheIndexARunPrintedAndFailsWithAFailedRun) {
    // The first result has blanks around its object and leaves out sha256 and anchor, which come
    // back as "" and null. The second is a failed run, not a finished one with a bad exit code.
    const testing::ScriptedToolRunner tools{
        testing::run_record(0, R"( {"fid_1": {"name": "a.png", "size": 3, "from": "bob", "received_at": 5}} )"),
        fail(FailureKind::tool_failed, "output: standard output passed 16 MiB; the tool was stopped"),
    };
    const auto listed = files_list(Args(Json{{"me", "Alice"}}), tools);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, Json::parse(R"({"via": "index", "entries": [
      {"file_id": "fid_1", "name": "a.png", "size": 3, "sha256": "", "from": "bob", "mtime_ms": 5,
       "anchor_tx": null, "anchor_err": null}]})"));
    const auto lost = files_list(Args(Json{{"me", "Alice"}}), tools);
    // A finished run with a nonzero exit code leads to a folder scan, but a run that failed in the
    // runner has to surface as an error.
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), "output: standard output passed 16 MiB; the tool was stopped");
    EXPECT_EQ(lost.error_kind(), FailureKind::tool_failed);
    // This stops the test before chat_runs[0] is read if no run was recorded.
    ASSERT_EQ(tools.chat_runs.size(), 2U);
    // Here --as is part of the arguments and the tail stays empty, so listing needs neither relay
    // nor tallyd.
    EXPECT_EQ(tools.chat_runs[0].args, (std::vector<std::string>{"files", "--json", "--as", "alice"}));
    EXPECT_TRUE(tools.chat_runs[0].tail.empty());
    EXPECT_EQ(tools.chat_runs[0].limit, std::chrono::seconds(20));
}

}  // namespace
}  // namespace vesk

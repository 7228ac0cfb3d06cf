#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../fixtures/tools/tool_sandbox.hpp"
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
    EXPECT_EQ(Json::parse((*result)["stdout"].get<std::string>()),
              Json::array({"send-file", "bob", file.string(), "--relay", "http://r/", "--tallyd", "http://t", "--as",
                           "alice"}));
}

TEST(FilesTransfer, SendRefusesWhatIsNotARegularFile) {
    ToolSandbox vc{fixture("files/fake_veskchat.py")};
    std::filesystem::create_directories(vc.root() / "folder");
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
    vc.write("veskchat.py", "import sys, json\nprint(json.dumps(sys.argv[1:]))\nsys.exit(4)\n");
    const auto result = call(cmd_files_recv, {{"me", "ALICE"}, {"relay", "r"}, {"tallyd", "t"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["code"], 4);
    EXPECT_EQ((*result)["ok"], false);
    EXPECT_EQ(Json::parse((*result)["stdout"].get<std::string>()),
              Json::array({"recv-files", "--relay", "r", "--tallyd", "t", "--as", "alice"}));
}

}  // namespace
}  // namespace vesk

// The file commands against the repository's own chat tool stand-in
// (siblings/veskchat), copied into a temporary home: the probe words and the
// index format the host relies on must match what that tool really prints.
#include <gtest/gtest.h>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "commands/files/files.hpp"

namespace vesk {
namespace {

using testing::call;
using testing::ToolSandbox;
namespace fs = std::filesystem;

class FilesWithSiblingTool : public ::testing::Test {
protected:
    // The skip returns from SetUp and keeps the test body from running, so a checkout without the
    // tool reports skipped tests instead of failures.
    void SetUp() override {
        const fs::path sibling = fs::path(VESK_SOURCE_DIR) / "siblings" / "veskchat";
        if (!fs::exists(sibling / "veskchat.py")) GTEST_SKIP() << "no chat tool stand-in in this checkout";
        // The sandbox already holds a veskchat.py of its own; without overwrite_existing the copy
        // would throw on it.
        fs::copy(sibling, vc_.home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    ToolSandbox vc_{testing::kIdleChatTool};
};

TEST_F(FilesWithSiblingTool, ProbeFindsFileTransfer) {
    const auto result = call(cmd_files_capable);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (Json{{"capable", true}, {"send_file", true}, {"recv_file", true}}));
}

TEST_F(FilesWithSiblingTool, ListsTheToolsIndex) {
    // The index goes into the folder of the lowered identity, where the tool looks for it when
    // asked for "Alice".
    vc_.write("data/downloads/alice/_index.json", R"({
      "fid_1": {"name": "a.png", "size": 3, "sha256": "ab", "from": "bob", "received_at": 5,
                "anchor": {"tx": "0x1", "error": null}, "path": "/elsewhere"},
      "fid_2": {"name": "b.txt", "size": 1, "sha256": "cd", "from": "carol", "received_at": 9,
                "anchor": {"tx": null, "error": "no chain"}}})");
    const auto result = call(cmd_files_list, {{"me", "Alice"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["via"], "index");
    // The later received_at of 9 puts fid_2 ahead of fid_1. The nested anchor is flattened into
    // anchor_tx and anchor_err, received_at becomes mtime_ms with its number unchanged, and the
    // tool's own path is left out.
    EXPECT_EQ((*result)["entries"], Json::parse(R"([
      {"file_id": "fid_2", "name": "b.txt", "size": 1, "sha256": "cd", "from": "carol", "mtime_ms": 9,
       "anchor_tx": null, "anchor_err": "no chain"},
      {"file_id": "fid_1", "name": "a.png", "size": 3, "sha256": "ab", "from": "bob", "mtime_ms": 5,
       "anchor_tx": "0x1", "anchor_err": null}])"));
}

}  // namespace
}  // namespace vesk

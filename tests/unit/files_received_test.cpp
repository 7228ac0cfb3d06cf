/*
 * Checks how a received file is found by name and how received files are listed. The resolver
 * tests plant files, folders and links in a sandbox and ask for a name under an identity,
 * expecting either a path inside the received folders or a fixed error. The listing tests first
 * set what the fake tool prints and its exit code, then call the list command, whose "via" field
 * tells whether the entries came from the tool's index or from a folder scan. File times are set
 * explicitly, because the order of a scan depends on them.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "commands/files/files.hpp"

namespace vesk {
namespace {

using testing::call;
using testing::fixture;
using testing::ToolSandbox;
namespace fs = std::filesystem;

CmdResult resolve(const std::string& me, const std::string& name) {
    return call(cmd_resolve_received_path, {{"me", me}, {"name", name}});
}

TEST(FilesResolve, BadNamesAreRefused) {
    ToolSandbox vc{testing::kIdleChatTool};
    // Both files exist, so their refusal below must come from the name itself and not from a
    // failed lookup.
    vc.write("data/downloads/alice/.hidden", "x");
    vc.write("data/downloads/a..b", "x");
    // Names made only of slashes are empty once these are removed, and "x/../../y" would become
    // "x....y", which still holds a double dot. "a..b" shows that a double dot is refused even
    // without a separator.
    const std::string cases[] = {"", "/", "\\\\", "../secret", "..\\secret", ".hidden", "a..b", "x/../../y",
                                 std::string("a\0b", 3)};
    for (const auto& name : cases) {
        const auto result = resolve("alice", name);
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error(), "bad file name") << name;
    }
}

TEST(FilesResolve, SearchesTheFourFoldersInOrder) {
    struct Case {
        std::vector<const char*> present;  // folders under data/ holding "pic.png"
        const char* expected;              // folder the result lies in
    };
    // The first four rows drop the leading folder one at a time, so each folder wins only when
    // those before it lack the file.
    const Case cases[] = {
        {{"downloads/alice", "files/alice", "downloads", "files"}, "downloads/alice"},
        {{"files/alice", "downloads", "files"}, "files/alice"},
        {{"downloads", "files"}, "downloads"},
        {{"files"}, "files"},
        {{"downloads/bob", "files"}, "files"},  // another identity's folder is not searched
    };
    for (const auto& c : cases) {
        // Each row needs a new sandbox; files left by an earlier row would win over the folder
        // expected here.
        ToolSandbox vc{testing::kIdleChatTool};
        for (const char* folder : c.present) vc.write(fs::path("data") / folder / "pic.png", folder);
        // The folders are written in lower case, so the identity must be lowered before it is used
        // in a path.
        const auto result = resolve("ALICE", "pic.png");
        ASSERT_TRUE(result.ok()) << c.expected << ": " << result.error();
        EXPECT_EQ(*result, (Json{{"path", (vc.home() / "data" / c.expected / "pic.png").string()}, {"name", "pic.png"}}));
    }
}

TEST(FilesResolve, SlashesAreRemovedBeforeTheLookup) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.write("data/files/subname.txt", "x");
    // The C++ literal stands for sub/name\.txt; with both slashes taken out it is subname.txt,
    // which lies directly in the shared folder.
    const auto result = resolve("alice", "sub/name\\.txt");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["name"], "subname.txt");
}

TEST(FilesResolve, NotFoundNamesTheCleanedNameAndIdentity) {
    ToolSandbox vc{testing::kIdleChatTool};
    vc.write("data/downloads/alice/folder.png/inner", "x");  // a folder is not a received file
    const auto missing = resolve("Alice", "no\"pe.png");
    ASSERT_FALSE(missing.ok());
    // The quote inside the name comes back escaped, and Alice is reported in lower case.
    EXPECT_EQ(missing.error(), "no received file \"no\\\"pe.png\" for @alice");
    const auto folder = resolve("alice", "folder.png");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "no received file \"folder.png\" for @alice");
}

TEST(FilesResolve, NothingOutsideTheReceivedFolders) {
    ToolSandbox vc{testing::kIdleChatTool};
    const auto secret = vc.root() / "secret.txt";
    std::ofstream(secret) << "top secret";
    vc.write("data/identities/alice.json", "{}");
    vc.write("data/downloads/shared.txt", "ok");
    fs::create_directories(vc.home() / "data/downloads/alice");
    fs::create_directories(vc.home() / "data/files");
    // A link out of the tree, a link folder out of the tree, and a link that stays inside.
    fs::create_symlink(secret, vc.home() / "data/downloads/alice/escape.txt");
    // Through this link data/files/mallory/secret.txt leads to a real file, so a check that the
    // file exists is not enough; the place it really lies in counts.
    fs::create_directory_symlink(vc.root(), vc.home() / "data/files/mallory");
    fs::create_symlink(vc.home() / "data/downloads/shared.txt", vc.home() / "data/files/inside.txt");

    const auto escape = resolve("alice", "escape.txt");
    ASSERT_FALSE(escape.ok());
    EXPECT_EQ(escape.error(), "no received file \"escape.txt\" for @alice");
    // The identity names a folder whose link leads out of the tree.
    const auto via_folder = resolve("mallory", "secret.txt");
    ASSERT_FALSE(via_folder.ok());
    // An identity of ".." would make data/downloads/.. the first folder.
    const auto via_parent = resolve("..", "alice.json");
    EXPECT_FALSE(via_parent.ok());
    // Joined to data/downloads, this identity would lead to data/identities/alice.json, which was
    // written above.
    EXPECT_FALSE(resolve("../identities", "alice.json").ok());

    const auto inside = resolve("alice", "inside.txt");
    ASSERT_TRUE(inside.ok()) << inside.error();
    // The answer holds the path of the link, not that of the file it points to.
    EXPECT_EQ((*inside)["path"], (vc.home() / "data/files/inside.txt").string());

    // file_data_url falls back to the same resolver and refuses the link too.
    const auto url = call(cmd_file_data_url, {{"me", "alice"}, {"path", "escape.txt"}});
    ASSERT_FALSE(url.ok());
    // The caller sees the wording of file_data_url, not the "no received file" text of the
    // resolver.
    EXPECT_EQ(url.error(), "no such file: escape.txt");
}

// ---- files_list ----

void set_mtime(const fs::path& file, std::int64_t unix_ms) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = unix_ms / 1000;
    // The rest below a whole second is turned into nanoseconds: 1,500 ms would give 1 s and
    // 500,000,000 ns.
    times[0].tv_nsec = times[1].tv_nsec = (unix_ms % 1000) * 1'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class FilesList : public ::testing::Test {
protected:
    FilesList() : vc_(fixture("files/fake_veskchat.py")) {}
    // Sets the output and exit code of the fake tool's next index run; call it before the list
    // command.
    void tool_index(const std::string& out, int code = 0) {
        vc_.write("fake/index.out", out);
        vc_.write("fake/index.code", std::to_string(code));
    }
    // Lays out two files a scan must list and several it must leave out. The newer one lies in the
    // other folder, so the sort has to span both. _index.json has the latest time of all and would
    // come first if it were not skipped.
    void received_files() {
        set_mtime(vc_.write("data/downloads/alice/older.png", "12345"), 1'000'000);
        set_mtime(vc_.write("data/files/alice/newest.txt", "1"), 3'000'000);
        set_mtime(vc_.write("data/downloads/alice/_index.json", "{}"), 9'000'000);
        set_mtime(vc_.write("data/downloads/shared.png", "s"), 5'000'000);  // shared folders are not scanned
        vc_.write("data/files/alice/sub/inner.txt", "x");                    // folders are not files
        std::ofstream(vc_.root() / "secret.txt") << "secret";
        fs::create_symlink(vc_.root() / "secret.txt", vc_.home() / "data/files/alice/escape.txt");
    }
    ToolSandbox vc_{testing::kIdleChatTool};
};

TEST_F(FilesList, IndexEntriesWithDefaultsNewestFirst) {
    std::ifstream in(fixture("files/index_mixed.json"));
    tool_index("note line is not part of it\n" + std::string(std::istreambuf_iterator<char>(in), {}));
    // The note line makes the whole text unparsable: the scan must be used...
    auto result = call(cmd_files_list, {{"me", "alice"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["via"], "scan");

    // ...while the bare object, with blanks around it, is the index.
    std::ifstream again(fixture("files/index_mixed.json"));
    // A second stream is needed because the first was read to its end.
    tool_index("\n  " + std::string(std::istreambuf_iterator<char>(again), {}) + "\n\n");
    result = call(cmd_files_list, {{"me", "ALICE"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["via"], "index");
    // Entries without a usable time come after the dated ones. Fallbacks such as "?", 0 and null
    // fill the gaps, but a value of an unexpected type, like the size "big", is passed on as it
    // is.
    const Json expected = Json::parse(R"([
      {"file_id": "fid_new", "name": "new.png", "size": 70, "sha256": "bb", "from": "carol", "mtime_ms": 3000,
       "anchor_tx": null, "anchor_err": "chain down"},
      {"file_id": "fid_mid", "name": "mid.bin", "size": 0, "sha256": "", "from": "?", "mtime_ms": 2000,
       "anchor_tx": null, "anchor_err": null},
      {"file_id": "fid_old", "name": "old.txt", "size": 3, "sha256": "aa", "from": "bob", "mtime_ms": 1000,
       "anchor_tx": "0xabc", "anchor_err": null},
      {"file_id": "fid_bare", "name": "?", "size": 0, "sha256": "", "from": "?", "mtime_ms": 0,
       "anchor_tx": null, "anchor_err": null},
      {"file_id": "fid_odd", "name": 5, "size": "big", "sha256": "", "from": "?", "mtime_ms": "yesterday",
       "anchor_tx": null, "anchor_err": null}
    ])");
    EXPECT_EQ((*result)["entries"], expected);
}

TEST_F(FilesList, FallsBackToScanWhenIndexIsNotAnObject) {
    received_files();
    // The third output would pass as an index by its shape, so it shows that the exit code is
    // checked as well.
    const std::pair<const char*, int> outputs[] = {
        {"[{\"name\": \"x\"}]", 0},   // an array
        {"no files yet\n", 0},        // plain text
        {"{\"fid_1\": {}}", 2},       // an object, but the run failed
    };
    for (const auto& [out, code] : outputs) {
        tool_index(out, code);
        const auto result = call(cmd_files_list, {{"me", "Alice"}});
        ASSERT_TRUE(result.ok()) << out << ": " << result.error();
        EXPECT_EQ((*result)["via"], "scan") << out;
        // Scan entries carry a path and no file_id, sha256 or sender, unlike index entries; a
        // reader has to look at "via" first.
        const Json expected = Json::array({
            {{"name", "newest.txt"}, {"path", (vc_.home() / "data/files/alice/newest.txt").string()}, {"size", 1},
             {"mtime_ms", 3'000'000}},
            {{"name", "older.png"}, {"path", (vc_.home() / "data/downloads/alice/older.png").string()}, {"size", 5},
             {"mtime_ms", 1'000'000}},
        });
        EXPECT_EQ((*result)["entries"], expected) << out;
    }
}

// With a failed index run and no folders to scan, the answer is still a success with an empty
// array, not an error or null.
TEST_F(FilesList, ScanWithoutFoldersIsEmpty) {
    tool_index("oops", 1);
    const auto result = call(cmd_files_list, {{"me", "alice"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (Json{{"entries", Json::array()}, {"via", "scan"}}));
}

}  // namespace
}  // namespace vesk

/*
 * Checks how dropped attachments are turned into private files in a staging folder and how old
 * ones are cleared. The name tests call staged_name alone; the fixture tests encode bytes as
 * base64, pass them to stage_attachment and inspect the folder. Each fixture test works in its own
 * temporary root, and the staging folder below it is not created in advance, so a test can first
 * put an open folder or a link in its place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/files/files_staging.hpp"
#include "core/codec.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

class FilesStaging : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesk-staging-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so root may only be taken from
        // pattern after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root / "staging";
    }
    void TearDown() override { fs::remove_all(root); }

    CmdResult stage(const std::string& name, const std::string& bytes) {
        return stage_attachment(Args(Json{{"name", name}, {"data", base64_encode(bytes)}}), folder);
    }

    // lstat describes a link itself instead of its target, and the mask drops the file type bits,
    // leaving the permissions alone.
    static unsigned mode_of(const fs::path& p) {
        struct stat info {};
        EXPECT_EQ(::lstat(p.c_str(), &info), 0);
        return info.st_mode & 0777;
    }

    fs::path root;
    fs::path folder;
};

TEST(FilesStagingNames, HostileNamesStayOneFileName) {
    // Separators and control characters become underscores and leading dots go away: "../x" turns
    // into ".._x" and then "_x". When nothing is left, as with "..", the name is "attachment".
    const std::pair<std::string, std::string> cases[] = {
        {"photo.png", "photo.png"},
        {"../x", "_x"},
        {"a/b", "a_b"},
        {"..\\..\\evil.exe", "_.._evil.exe"},
        {"", "attachment"},
        {"..", "attachment"},
        {".hidden", "hidden"},
        {"tab\there\n.txt", "tab_here_.txt"},
        {"/etc/passwd", "_etc_passwd"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(staged_name(in), want) << in;
    }
}

TEST(FilesStagingNames, LongNamesAreCutAtACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "é";  // two bytes each
    const std::string got = staged_name(name + ".png");
    EXPECT_LE(got.size(), kMaxStagedNameBytes);
    EXPECT_EQ(got.size() % 2, 0U);
    // The cut takes the tail, so the .png is lost: it starts only at byte 200, behind the hundred
    // two-byte letters.
    EXPECT_EQ(got, std::string(name, 0, kMaxStagedNameBytes));
}

TEST_F(FilesStaging, WritesThePrivateCopyAndAnswersItsPathOnly) {
    auto r = stage("../../shot.png", "PNGDATA");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1U);
    const fs::path path = (*r)["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), folder);
    const std::string file = path.filename().string();
    // Only the end is compared, because the part before the hyphen differs from one stage to the
    // next.
    EXPECT_TRUE(file.ends_with("-_.._shot.png")) << file;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PNGDATA");
    EXPECT_EQ(mode_of(folder), 0700U);
    EXPECT_EQ(mode_of(path), 0600U);
}

TEST_F(FilesStaging, TheSameNameTwiceGivesTwoFiles) {
    auto a = stage("a.txt", "one");
    auto b = stage("a.txt", "two");
    ASSERT_TRUE(a && b);
    EXPECT_NE((*a)["path"], (*b)["path"]);
}

TEST_F(FilesStaging, AnOpenFolderIsMadePrivate) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    ASSERT_TRUE(stage("a.txt", "x"));
    EXPECT_EQ(mode_of(folder), 0700U);
}

TEST_F(FilesStaging, EmptyOversizeAndUnreadableDropsStageNothing) {
    const std::string over(kMaxStagedBytes + 1, 'x');
    // These go to stage_attachment directly, since the stage helper encodes its input and could
    // not send broken base64.
    const Json cases[] = {
        Json{{"name", "a"}, {"data", ""}},
        Json{{"name", "a"}, {"data", base64_encode(over)}},
        Json{{"name", "a"}, {"data", "not base64!"}},
    };
    for (const auto& args : cases) {
        auto r = stage_attachment(Args(args), folder);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error_kind(), FailureKind::bad_input) << r.error();
    }
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
    // Exactly kMaxStagedBytes is still accepted; one byte more was refused above.
    EXPECT_TRUE(stage("a", std::string(kMaxStagedBytes, 'x')));
}

TEST_F(FilesStaging, ALinkInPlaceOfTheFolderIsRefused) {
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", folder);
    EXPECT_FALSE(stage("a.txt", "x"));
    // The target must stay empty: a refusal that came after writing through the link would not be
    // enough.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(FilesStaging, CleanupRemovesOnlyOldStagedFiles) {
    fs::create_directory(folder);
    const auto now = fs::file_time_type::clock::now();
    const auto write = [](const fs::path& p) { std::ofstream(p) << "x"; };
    write(folder / "old");
    write(folder / "fresh");
    write(root / "outside-old");
    fs::create_directory(folder / "old-folder");
    write(folder / "old-folder" / "inner");
    fs::create_symlink(root / "outside-old", folder / "old-link");
    // An hour beyond the limit makes these files stale without waiting. The times are set after
    // all writes, as creating an entry in a folder renews that folder's time.
    const auto aged = now - kStagedMaxAge - std::chrono::hours(1);
    for (const auto& p : {folder / "old", root / "outside-old", folder / "old-folder" / "inner", folder / "old-folder"}) {
        fs::last_write_time(p, aged);
    }
    // The count is 1 because folders, their contents and links are left alone, even when they are
    // old or point to an old file.
    EXPECT_EQ(remove_stale_staged(folder, now), 1U);
    EXPECT_FALSE(fs::exists(folder / "old"));
    for (const auto& p : {folder / "fresh", root / "outside-old", folder / "old-folder" / "inner"}) {
        EXPECT_TRUE(fs::exists(p)) << p;
    }
    EXPECT_TRUE(fs::is_symlink(folder / "old-link"));
    // A stage runs the same cleanup first.
    fs::last_write_time(folder / "fresh", aged);
    ASSERT_TRUE(stage("n", "y"));
    EXPECT_FALSE(fs::exists(folder / "fresh"));
}

}  // namespace
}  // namespace vesk

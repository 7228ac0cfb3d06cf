// Finding the veskchat home and the interpreters, afresh on every call.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::ToolSandbox;
using testing::write_file;

constexpr const char* kNotFound =
    "veskchat home not found \u2014 set VESKCHAT_HOME to the dir containing veskchat.py";

// Keeps the developer-checkout candidate out of the way: HOME points into the sandbox.
class VeskchatHome : public ::testing::Test {
protected:
    // Must come before home_dir, which is built from its root.
    ToolSandbox box;
    ScopedEnv home_dir{"HOME", (box.root() / "user-home").string()};
};

TEST_F(VeskchatHome, EnvironmentHomeIsReturnedAbsoluteAndSymlinkFree) {
    write_file(box.home() / "veskchat.py", "");
    // The variable goes through a link and ends in "/.", so an unresolved path would differ from
    // the canonical one.
    fs::create_directory_symlink(box.home(), box.root() / "link");
    ScopedEnv env("VESKCHAT_HOME", (box.root() / "link" / ".").string());
    const auto home = veskchat_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(box.home()));
}

TEST_F(VeskchatHome, AnyKindOfEntryNamedVeskchatPyQualifies) {
    // A directory takes the script's place, which shows that the lookup asks whether the name
    // exists and not whether it is a file.
    fs::create_directory(box.home() / "veskchat.py");
    const auto home = veskchat_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(box.home()));
}

TEST_F(VeskchatHome, EnvironmentHomeWithoutTheToolIsPassedOverForTheWorkingDirectory) {
    // VESKCHAT_HOME names the empty sandbox home; the tool sits in work/../veskchat.
    const fs::path work = box.root() / "project" / "work";
    fs::create_directories(work);
    write_file(box.root() / "project" / "veskchat" / "veskchat.py", "");
    // From project/work, the relative candidate "../veskchat" leads to project/veskchat.
    ScopedCwd cwd(work);
    const auto home = veskchat_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(box.root() / "project" / "veskchat"));
}

TEST_F(VeskchatHome, WorkingDirectoryCandidatesAreTriedInOrder) {
    // Both "./veskchat" and "../../veskchat" hold the tool: the nearer one wins.
    const fs::path work = box.root() / "a" / "b";
    // From a/b, "./veskchat" is a/b/veskchat and "../../veskchat" is the one directly under the
    // root.
    write_file(work / "veskchat" / "veskchat.py", "");
    write_file(box.root() / "veskchat" / "veskchat.py", "");
    ScopedEnv env("VESKCHAT_HOME");
    // With the variable cleared, the candidates below the working directory decide the result.
    env.unset();
    ScopedCwd cwd(work);
    const auto home = veskchat_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(work / "veskchat"));
}

TEST_F(VeskchatHome, HomeThatIsNotValidUtf8IsIgnored) {
    // The tool really is in this directory, so the invalid byte in its name is the one reason left
    // to pass it over.
    const fs::path odd = box.root() / "odd\xff";
    write_file(odd / "veskchat.py", "");
    ScopedEnv env("VESKCHAT_HOME", odd.string());
    ScopedCwd cwd(box.root());
    fs::remove_all(box.home());
    const auto home = veskchat_home();
    ASSERT_FALSE(home);
    EXPECT_EQ(home.error(), kNotFound);
}

TEST_F(VeskchatHome, NothingFoundGivesTheHint) {
    ScopedCwd cwd(box.root());
    // An existing home without the script would be skipped as well; here even the directory is
    // gone.
    fs::remove_all(box.home());
    const auto home = veskchat_home();
    ASSERT_FALSE(home);
    EXPECT_EQ(home.error(), kNotFound);
}

TEST_F(VeskchatHome, IsLookedUpAgainOnEveryCall) {
    ScopedCwd cwd(box.root());
    // The first lookup fails and the file appears afterwards. A remembered failure would make the
    // second lookup fail too.
    EXPECT_FALSE(veskchat_home());
    write_file(box.home() / "veskchat.py", "");
    const auto home = veskchat_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(box.home()));
}

TEST(PythonCandidates, EnvironmentInterpreterComesFirstUntrimmed) {
    // The blanks at both ends have to survive, since the value is used as the interpreter's name
    // exactly as given.
    ScopedEnv env("VESKCHAT_PYTHON", " /opt/py/bin/python3 ");
    EXPECT_EQ(python_candidates(), (std::vector<std::string>{" /opt/py/bin/python3 ", "python3", "/usr/bin/python3",
                                                             "/usr/local/bin/python3"}));
}

TEST(PythonCandidates, WithoutTheVariableOrWithInvalidUtf8TheFixedListRemains) {
    const std::vector<std::string> fixed{"python3", "/usr/bin/python3", "/usr/local/bin/python3"};
    ScopedEnv env("VESKCHAT_PYTHON");
    env.unset();
    EXPECT_EQ(python_candidates(), fixed);
    // 0xC3 opens a two-byte character, but "(" can't continue it, so the value is not valid UTF-8
    // and is dropped from the list.
    env.set("/opt/\xc3(");
    EXPECT_EQ(python_candidates(), fixed);
}

TEST(PythonCandidates, DuplicatesAreKept) {
    ScopedEnv env("VESKCHAT_PYTHON", "python3");
    // One entry from the variable plus the three fixed ones: "python3" is now listed twice and
    // would be tried twice.
    EXPECT_EQ(python_candidates().size(), 4U);
    EXPECT_EQ(python_candidates()[0], "python3");
}

}  // namespace
}  // namespace vesk

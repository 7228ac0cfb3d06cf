// The passkey store file: its exact text, what reads as the default store,
// owner-only atomic replacement, and where it lives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

#include "passkey/store.hpp"
#include "passkey_gate_fixture.hpp"

namespace vesk {
namespace {

// Checks the passkey store's serialized text, its load and save behaviour on real files, and how
// its path is chosen. StoreFile gives each test a fresh temporary directory; a test that touches
// files sets path_ first, then plants raw bytes with write() or produces a file with wa_save(),
// and reads the result through wa_load() or as plain text. StorePath works on the process
// environment instead, clearing two variables before each test and putting their earlier values
// back afterwards.
class StoreFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // path_ starts empty, so a test must assign it before calling this. Opening truncates, so
    // repeated calls replace the earlier text, and the temporary stream closes at the end of the
    // statement, which flushes the bytes before any later wa_load().
    void write(const std::string& text) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    std::filesystem::path dir_;
    std::filesystem::path path_ = std::filesystem::path();
};

WaStore sample_store() {
    WaStore s;
    // The default is true, so a load that fell back to the default store could not pass the round
    // trip comparison.
    s.require_passkey = false;
    s.credentials.push_back(WaCred{"AbC-_1", "Laptop \u00e9", -7, "a501", 9, 1700000000, 1700000100, "http://localhost:8123", "localhost"});
    return s;
}

TEST_F(StoreFile, TextHasFixedMemberOrderAndTwoSpaceIndent) {
    // The whole text is compared, which also fixes that the non-ASCII letter is written as itself,
    // not as an escape, and that no line feed follows the last brace.
    EXPECT_EQ(wa_store_text(sample_store()),
              "{\n"
              "  \"version\": 1,\n"
              "  \"require_passkey\": false,\n"
              "  \"credentials\": [\n"
              "    {\n"
              "      \"id\": \"AbC-_1\",\n"
              "      \"name\": \"Laptop \u00e9\",\n"
              "      \"alg\": -7,\n"
              "      \"cose_hex\": \"a501\",\n"
              "      \"counter\": 9,\n"
              "      \"created_ts\": 1700000000,\n"
              "      \"last_used_ts\": 1700000100,\n"
              "      \"origin\": \"http://localhost:8123\",\n"
              "      \"rp_id\": \"localhost\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(wa_store_text(WaStore{}), "{\n  \"version\": 1,\n  \"require_passkey\": true,\n  \"credentials\": []\n}");
}

TEST_F(StoreFile, SaveThenLoadRoundTrips) {
    path_ = dir_ / "a" / "b" / "webauthn.json";  // missing parents are created
    ASSERT_TRUE(wa_save(path_, sample_store()).ok());
    const WaStore back = wa_load(path_);
    // Comparing serialized text covers each member the writer emits without needing an equality
    // operator on WaStore.
    EXPECT_EQ(wa_store_text(back), wa_store_text(sample_store()));
    EXPECT_EQ(test::read_text(path_), wa_store_text(sample_store()));
}

TEST_F(StoreFile, ReplacementIsOwnerOnlyAndLeavesNoTemporaryFiles) {
    path_ = dir_ / "webauthn.json";
    // The file exists beforehand with mode 0644. Rewriting it in place would keep that mode, so
    // the 0600 check below fails unless the save changes the permissions.
    write("{}");
    ::chmod(path_.c_str(), 0644);
    ASSERT_TRUE(wa_save(path_, sample_store()).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the store itself may remain; a leftover temporary sibling would make the count 2.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(StoreFile, UnknownMembersAreReadPastAndDroppedOnWrite) {
    path_ = dir_ / "webauthn.json";
    write(R"({"version":3,"require_passkey":false,"credentials":[],"extra":{"x":1}})");
    const WaStore store = wa_load(path_);
    // Version 3 is kept as read, not reset to 1, so an accepted version need not be the default
    // one.
    EXPECT_EQ(store.version, 3u);
    EXPECT_FALSE(store.require_passkey);
    ASSERT_TRUE(wa_save(path_, store).ok());
    EXPECT_EQ(test::read_text(path_).find("extra"), std::string::npos);
}

TEST_F(StoreFile, AnythingMalformedReadsAsTheDefaultStore) {
    const std::string cred =
        R"({"id":"a","name":"n","alg":-8,"cose_hex":"00","counter":1,"created_ts":2,"last_used_ts":3,"origin":"o","rp_id":"r"})";
    // Wherever a case gives require_passkey as a boolean it is false, so a partial load would show
    // up as a store that no longer requires a passkey. One incomplete entry, {"id":"b"}, must
    // discard the valid credential before it as well.
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"({"require_passkey":false,"credentials":[]})",
        R"({"version":256,"require_passkey":false,"credentials":[]})",
        R"({"version":-1,"require_passkey":false,"credentials":[]})",
        R"({"version":1.5,"require_passkey":false,"credentials":[]})",
        R"({"version":1,"require_passkey":"no","credentials":[]})",
        R"({"version":1,"require_passkey":false,"credentials":{}})",
        R"({"version":1,"require_passkey":false})",
        R"({"version":1,"require_passkey":false,"credentials":[)" + cred + R"(,{"id":"b"}]})",
        R"({"version":1,"require_passkey":false,"credentials":[{"id":"a","name":"n","alg":"-8","cose_hex":"00","counter":1,"created_ts":2,"last_used_ts":3,"origin":"o","rp_id":"r"}]})",
        R"({"version":1,"require_passkey":false,"credentials":[{"id":"a","name":"n","alg":-8,"cose_hex":"00","counter":-1,"created_ts":2,"last_used_ts":3,"origin":"o","rp_id":"r"}]})",
        R"({"version":1,"require_passkey":false,"credentials":[{"id":"a","name":null,"alg":-8,"cose_hex":"00","counter":1,"created_ts":2,"last_used_ts":3,"origin":"o","rp_id":"r"}]})",
    };
    path_ = dir_ / "webauthn.json";
    for (const auto& text : cases) {
        write(text);
        const WaStore store = wa_load(path_);
        EXPECT_TRUE(store.require_passkey) << text;
        EXPECT_TRUE(store.credentials.empty()) << text;
        EXPECT_EQ(store.version, 1u) << text;
    }
    // The same credential loads when it stands alone, so the two-entry case above is refused
    // because of its second entry.
    write(R"({"version":1,"require_passkey":false,"credentials":[)" + cred + "]}");
    EXPECT_EQ(wa_load(path_).credentials.size(), 1u);
    EXPECT_EQ(wa_load(dir_ / "missing.json").credentials.size(), 0u);
}

TEST_F(StoreFile, SaveFailuresNameTheirStep) {
    path_ = dir_ / "plain-file";
    write("x");
    const auto mkdir_failure = wa_save(path_ / "sub" / "webauthn.json", WaStore{});
    ASSERT_FALSE(mkdir_failure.ok());
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // system's own wording open.
    EXPECT_EQ(mkdir_failure.error().rfind("mkdir: ", 0), 0u) << mkdir_failure.error();

    // The 250-byte name itself fits the usual Linux limit of 255 bytes for one name. The error
    // must still quote the final path, not the temporary one.
    const auto long_name = dir_ / std::string(250, 'w');  // its temporary sibling's name is too long
    const auto write_failure = wa_save(long_name, WaStore{});
    ASSERT_FALSE(write_failure.ok());
    EXPECT_EQ(write_failure.error(), "write \"" + long_name.string() + "\": File name too long");
}

class StorePath : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir();
        for (const char* name : {"VESKCHAT_DIR", "VESKCHAT_HOME"}) {
            // The value is copied into a string before unsetenv, after which the pointer from
            // getenv may no longer be valid. Variables that were unset are not recorded.
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        ::unsetenv("VESKCHAT_DIR");
        ::unsetenv("VESKCHAT_HOME");
        // Both variables were just removed, so one that was unset before the test stays unset.
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(StorePath, VeskchatDirWinsWhenValidUtf8) {
    ::setenv("VESKCHAT_DIR", dir_.c_str(), 1);
    const auto path = wa_store_path();
    ASSERT_TRUE(path.ok()) << path.error();
    // The file sits directly in the named directory, with no data folder between, unlike the home
    // case below.
    EXPECT_EQ(*path, dir_ / "webauthn.json");
}

TEST_F(StorePath, OtherwiseDataUnderTheVeskchatHome) {
    const auto home = dir_ / "veskchat";
    std::filesystem::create_directories(home);
    std::ofstream(home / "veskchat.py") << "# stand-in\n";
    ::setenv("VESKCHAT_HOME", home.c_str(), 1);
    ::setenv("VESKCHAT_DIR", "bad\xff", 1);  // not UTF-8: ignored
    const auto path = wa_store_path();
    ASSERT_TRUE(path.ok()) << path.error();
    // The expected path is built from the canonical home, so the comparison also holds where the
    // temporary directory is reached through a symlink.
    EXPECT_EQ(*path, std::filesystem::canonical(home) / "data" / "webauthn.json");
}

}  // namespace
}  // namespace vesk

// The passkey store file: its exact text, what reads as the default store and
// what as a damaged one, owner-only durable replacement, and where it lives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "passkey/store.hpp"
#include "passkey_gate_fixture.hpp"

namespace vesk {
namespace {

// Checks the passkey store as a file, without going through the gate. wa_store_text defines the
// exact bytes, wa_save puts them on disk, wa_load returns a store or an error naming the path and
// the fault, and wa_store_path picks the location from the environment. The cases work in a
// temporary directory, writing raw text to see how it is read, or saving a store to see what lands
// on disk. Location cases have their own class, because the variables they change belong to the
// whole process.
class StoreFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void write(const std::string& text) const { write_plain(path_, text); }
    // Replaces any earlier content, so a loop can write one text after another to the same path.
    // It does not create missing folders.
    static void write_plain(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path dir_;
    // Starts empty because the directory is known only after SetUp; a case must assign it before
    // calling write().
    std::filesystem::path path_ = std::filesystem::path();
};

// The flag differs from its default of true, and the name holds a non-ASCII letter to show that it
// is written as UTF-8 and not as an escape.
WaStore sample_store() {
    WaStore s;
    s.require_passkey = false;
    s.credentials.push_back(WaCred{"AbC-_1", "Laptop \u00e9", -7, "a501", 9, 1700000000, 1700000100, "http://localhost:8123", "localhost"});
    return s;
}

TEST_F(StoreFile, TextHasFixedMemberOrderAndTwoSpaceIndent) {
    // The text is fixed to the byte, including the lack of a newline at the end.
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
    // An empty list stays on one line as [].
    EXPECT_EQ(wa_store_text(WaStore{}), "{\n  \"version\": 1,\n  \"require_passkey\": true,\n  \"credentials\": []\n}");
}

TEST_F(StoreFile, SaveThenLoadRoundTrips) {
    path_ = dir_ / "a" / "b" / "webauthn.json";  // missing parents are created
    ASSERT_TRUE(wa_save(path_, sample_store()).ok());
    const WaStore back = wa_load(path_).value();
    // Comparing the two texts covers all stored members at once, with no need to list them.
    EXPECT_EQ(wa_store_text(back), wa_store_text(sample_store()));
    EXPECT_EQ(test::read_text(path_), wa_store_text(sample_store()));
}

TEST_F(StoreFile, ReplacementIsOwnerOnlyAndLeavesNoTemporaryFiles) {
    path_ = dir_ / "webauthn.json";
    write("{}");
    ::chmod(path_.c_str(), 0644);
    ASSERT_TRUE(wa_save(path_, sample_store()).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
    // Anything left behind beside the store by the save would raise this count above one.
    EXPECT_EQ(entries, 1);
}

TEST_F(StoreFile, UnknownMembersAreReadPastAndDroppedOnWrite) {
    path_ = dir_ / "webauthn.json";
    write(R"({"version":3,"require_passkey":false,"credentials":[],"extra":{"x":1}})");
    const WaStore store = wa_load(path_).value();
    // A version other than 1 is accepted and kept as read; it does not make the store damaged.
    EXPECT_EQ(store.version, 3u);
    EXPECT_FALSE(store.require_passkey);
    ASSERT_TRUE(wa_save(path_, store).ok());
    EXPECT_EQ(test::read_text(path_).find("extra"), std::string::npos);
}

// The common ending of damage messages. It begins with the bracket that closes the reason, which
// the prefix opens with "is damaged (".
constexpr const char* kWayOut =
    "): nothing is unlocked or changed until it is repaired or moved aside — close the app, move webauthn.json aside "
    "(or fix it), then unlock with the vault password and enrol the passkey again";

TEST_F(StoreFile, OnlyAMissingFileReadsAsTheDefaultStore) {
    const auto missing = wa_load(dir_ / "missing.json");
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_EQ(wa_store_text(*missing), wa_store_text(WaStore{}));
    // A dangling link, or a file where the folder should be: no store there either.
    std::filesystem::create_symlink(dir_ / "gone.json", dir_ / "dangling.json");
    EXPECT_TRUE(wa_load(dir_ / "dangling.json").ok());
    write_plain(dir_ / "not-a-folder", "x");
    // Here the system reports that a path component is not a directory, which is a different error
    // from a missing file, yet both read as no store.
    EXPECT_TRUE(wa_load(dir_ / "not-a-folder" / "webauthn.json").ok());
}

TEST_F(StoreFile, AFileThatIsNotAStoreIsDamagedAndSaysWhyAndWhere) {
    const std::string cred =
        R"({"id":"a","name":"n","alg":-8,"cose_hex":"00","counter":1,"created_ts":2,"last_used_ts":3,"origin":"o","rp_id":"r"})";
    // Builds a store around the valid credential with one piece swapped. The piece must occur in
    // it as spelled: if find() comes back with npos, replace() throws.
    const auto with_cred = [&](const std::string& from, const std::string& to) {
        std::string c = cred;
        c.replace(c.find(from), from.size(), to);
        return R"({"version":1,"require_passkey":false,"credentials":[)" + c + "]}";
    };
    struct Case {
        std::string text;
        std::string reason;  // empty: only the prefix "not valid JSON: " is checked
    };
    // Limits are tried just outside: 256 and -1 for a version of 0 to 255, and
    // 9223372036854775808, which is 2^63, one more than a signed 64-bit number holds. Entries are
    // counted from 1, so a good credential followed by a bare id reports credential 2 and the
    // first member it lacks.
    const std::vector<Case> cases{
        {"", ""},
        {"not json", ""},
        {R"({"version":1,"require_passkey":false,"credentials":[)", ""},
        {"[]", "not a JSON object"},
        {R"({"require_passkey":false,"credentials":[]})", "version is missing"},
        {R"({"version":256,"require_passkey":false,"credentials":[]})", "version 256 is not a whole number from 0 to 255"},
        {R"({"version":-1,"require_passkey":false,"credentials":[]})", "version -1 is not a whole number from 0 to 255"},
        {R"({"version":1.5,"require_passkey":false,"credentials":[]})", "version 1.5 is not a whole number from 0 to 255"},
        {R"({"version":1,"require_passkey":"no","credentials":[]})", "require_passkey is not true or false"},
        {R"({"version":1,"require_passkey":false,"credentials":{}})", "credentials is not a list"},
        {R"({"version":1,"require_passkey":false})", "credentials is missing"},
        {R"({"version":1,"require_passkey":false,"credentials":[)" + cred + R"(,{"id":"b"}]})",
         "credential 2: name is missing"},
        {R"({"version":1,"require_passkey":false,"credentials":[7]})", "credential 1 is not an object"},
        {with_cred(R"("alg":-8)", R"("alg":"-8")"), "credential 1: alg (string) is not a whole number"},
        {with_cred(R"("alg":-8)", R"("alg":9223372036854775808)"),
         "credential 1: alg 9223372036854775808 is not a whole number"},
        {with_cred(R"("counter":1)", R"("counter":-1)"), "credential 1: counter -1 is not a whole number from 0 up"},
        {with_cred(R"("name":"n")", R"("name":null)"), "credential 1: name is not a text"},
        {with_cred(R"("last_used_ts":3)", R"("last_used_ts":1767000100.5)"),
         "credential 1: last_used_ts 1767000100.5 is not a whole number from 0 up"},
        {with_cred(R"("last_used_ts":3)", R"("last_used_ts":1e300)"),
         "credential 1: last_used_ts 1e+300 is not a whole number from 0 up"},
    };
    path_ = dir_ / "webauthn.json";
    const std::string prefix = "passkey store \"" + path_.string() + "\" is damaged (";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        const auto loaded = wa_load(path_);
        ASSERT_FALSE(loaded.ok());
        const std::string& error = loaded.error();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. It is an assertion because the slicing below relies on it.
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_TRUE(error.ends_with(kWayOut)) << error;
        const std::string reason = error.substr(prefix.size(), error.size() - prefix.size() - std::string(kWayOut).size());
        if (c.reason.empty()) {
            // The rest of this reason is the JSON parser's own wording, so only its beginning is
            // fixed.
            EXPECT_EQ(reason.rfind("not valid JSON: ", 0), 0u) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

TEST_F(StoreFile, AnEntryThatCannotBeReadIsDamaged) {
    path_ = dir_ / "webauthn.json";
    // The name exists but is a folder, so it must not be mistaken for a missing store; the reason
    // carries the system's error text.
    std::filesystem::create_directory(path_);
    EXPECT_EQ(wa_load(path_).error(),
              "passkey store \"" + path_.string() + "\" is damaged (cannot be read: Is a directory" + kWayOut);
    std::filesystem::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);  // read without blocking: damage, not a stall
    EXPECT_EQ(wa_load(path_).error(),
              "passkey store \"" + path_.string() + "\" is damaged (cannot be read: Invalid argument" + kWayOut);
}

TEST_F(StoreFile, NamedDamagedFixtures) {
    // Ties these two files to their reasons, since the gate tests use them only as damaged stores.
    const auto truncated = wa_load(test::store_fixture("webauthn-truncated.json"));
    ASSERT_FALSE(truncated.ok());
    EXPECT_NE(truncated.error().find("is damaged (not valid JSON: "), std::string::npos) << truncated.error();

    const auto fractional = wa_load(test::store_fixture("webauthn-float-ts.json"));
    ASSERT_FALSE(fractional.ok());
    EXPECT_NE(fractional.error().find("(credential 1: last_used_ts 1767000100.5 is not a whole number from 0 up)"),
              std::string::npos)
        << fractional.error();
}

TEST_F(StoreFile, WholeNumbersWrittenAsFloatsReadAsIntegers) {
    const auto store = wa_load(test::store_fixture("webauthn-whole-floats.json"));
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_EQ(store->credentials.size(), 2u);
    EXPECT_EQ(store->credentials[0].counter, 41u);              // 41.0
    EXPECT_EQ(store->credentials[0].last_used_ts, 1767000100u);  // 1767000100.0
    EXPECT_EQ(store->credentials[1].created_ts, 1500000000u);    // 1.5e9
    // Written back as integers.
    path_ = dir_ / "webauthn.json";
    ASSERT_TRUE(wa_save(path_, *store).ok());
    // The comma is part of the search, so a value still written as 1767000100.0 would not match.
    EXPECT_NE(test::read_text(path_).find("\"last_used_ts\": 1767000100,"), std::string::npos);
    // Covers the edges: a negative whole float for alg, which may be below zero, and -0.0, which
    // passes the "from 0 up" check and reads as 0.
    write(R"({"version":1.0,"require_passkey":true,"credentials":[{"id":"a","name":"n","alg":-7.0,"cose_hex":"00",)"
          R"("counter":0,"created_ts":2,"last_used_ts":-0.0,"origin":"o","rp_id":"r"}]})");
    const auto small = wa_load(path_);
    ASSERT_TRUE(small.ok()) << small.error();
    EXPECT_EQ(small->version, 1u);
    EXPECT_EQ(small->credentials[0].alg, -7);
    EXPECT_EQ(small->credentials[0].last_used_ts, 0u);
}

TEST_F(StoreFile, SaveFailuresNameTheirStep) {
    path_ = dir_ / "plain-file";
    write("x");
    // A folder cannot be made beneath a regular file, so the save stops before writing anything.
    const auto mkdir_failure = wa_save(path_ / "sub" / "webauthn.json", WaStore{});
    ASSERT_FALSE(mkdir_failure.ok());
    EXPECT_EQ(mkdir_failure.error().rfind("mkdir: ", 0), 0u) << mkdir_failure.error();

    // File names are commonly limited to 255 bytes: 250 fits by itself, but the longer temporary
    // name does not.
    const auto long_name = dir_ / std::string(250, 'w');  // its temporary sibling's name is too long
    const auto write_failure = wa_save(long_name, WaStore{});
    ASSERT_FALSE(write_failure.ok());
    // The message names the file that was asked for, not the temporary one that failed.
    EXPECT_EQ(write_failure.error(), "write \"" + long_name.string() + "\": File name too long");
}

// Clears both location variables before each case and puts them back afterwards, so the result
// does not depend on the environment the tests are started in.
class StorePath : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir();
        for (const char* name : {"VESKCHAT_DIR", "VESKCHAT_HOME"}) {
            // The value is copied into a string before the variable is unset, because the pointer
            // from getenv may not stay valid. Variables that were not set are not recorded.
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        ::unsetenv("VESKCHAT_DIR");
        ::unsetenv("VESKCHAT_HOME");
        // Restores only what was recorded; a variable that was absent at the start stays absent.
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
    // The file sits directly in this directory, without the "data" level used under the home. It
    // need not exist for the path to be returned.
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
    // The returned path has its links resolved, so the expected one is resolved too; otherwise a
    // temporary directory reached through a link would compare unequal. The byte 0xff never occurs
    // in UTF-8, which is why the other variable is passed over.
    EXPECT_EQ(*path, std::filesystem::canonical(home) / "data" / "webauthn.json");
}

}  // namespace
}  // namespace vesk

// What the host does when the disk fails under it: every file it writes
// (identity imports, pins, the passkey store, previews) reports the failure,
// keeps the old file and leaves no temporary file; a passkey store that
// cannot be read keeps its gate. This process runs with the fault shim
// (tests/support/fault_fs) preloaded; each case turns faults on for its own
// folder through the shim's variables and off again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/contacts/contacts_pins.hpp"
#include "commands/publishing/publishing_preview.hpp"
#include "commands/vault/vault_identity_import.hpp"
#include "core/durable_file.hpp"
#include "core/json_text.hpp"
#include "passkey/store.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so met() yields no lines
// when no fault was logged and call() yields empty output.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates what is there. The temporary stream closes at the end of the statement, so the text is
// in the file before the next line runs. The tests call this before their Faults object exists,
// which keeps the setup out of reach of the faults.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Lists direct entries only, subfolders included, as a set, so the order in which the directory is
// read does not matter. The iterator throws when the folder is missing, so a call that returns
// also shows that the folder exists.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Sets the shim's variables for one case and clears them afterwards.
class Faults {
public:
    // The log goes beside the folder, not into it: for `<root>/files` it is `<root>/faults.log`.
    // There it neither meets a fault nor shows up in names_in(dir).
    Faults(const fs::path& dir, const std::map<std::string, std::string>& faults) : log_(dir.parent_path() / "faults.log") {
        // Starts each case with an empty log, so met() reports only the faults of this object.
        // Removing a file that does not exist is not an error.
        fs::remove(log_);
        set("VESKFAULT_LOG", log_.string());
        for (const auto& [name, value] : faults) set(name, value);
        set("VESKFAULT_DIR", dir.string());  // last: the log is written outside it
    }
    // A copy would unset the same variables in its destructor and so switch the faults off while
    // the other object is still in use.
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;
    // Unsets the variables and does not restore earlier values. The environment belongs to the
    // whole process, so two of these objects must not be alive at once; the tests keep them in
    // separate scopes.
    ~Faults() {
        for (const auto& name : names_) ::unsetenv(name.c_str());
    }
    /// The faults the shim met, one word each ("write", "fsync", …).
    [[nodiscard]] std::vector<std::string> met() const {
        // One entry per logged fault, in order and with repeats, so comparing with a one-element
        // vector also proves that the fault was met exactly once. It can be called while faults
        // are on because the log lies outside the folder.
        std::vector<std::string> lines;
        std::istringstream in(read_text(log_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    void set(const std::string& name, const std::string& value) {
        ::setenv(name.c_str(), value.c_str(), 1);
        names_.push_back(name);
    }
    fs::path log_;
    std::vector<std::string> names_;
};

// Gives each test a fresh temporary root. Faults apply to folders below it, which leaves the root
// itself free for logs and captured output.
class DiskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the shim the variables would have no effect and the cases would fail for
        // misleading reasons, so the test stops here. A fatal failure in SetUp keeps the test body
        // from running.
        ASSERT_NE(std::getenv("LD_PRELOAD"), nullptr) << "run through ctest, which preloads " VESK_FAULT_SHIM;
        // mkdtemp overwrites the X's in place, so it needs a writable string, which then holds the
        // real path.
        std::string pattern = (fs::temp_directory_path() / "vesk-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ / "files";
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // root_ stays empty until mkdtemp has succeeded, so a SetUp that stopped early removes
        // nothing.
        if (!root_.empty()) fs::remove_all(root_);
    }

    fs::path root_;
    fs::path dir_;
};

TEST_F(DiskFaults, TheShimIsLoadedAndMeetsItsFolderOnly) {
    // With no VESKFAULT_WRITE_AFTER the limit is 0 bytes, so the very first write is refused.
    // Opening for writing is not affected, which is why both opens below succeed.
    const Faults faults(dir_, {{"VESKFAULT_WRITE", "ENOSPC"}});
    const int inside = ::open((dir_ / "a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int outside = ::open((root_ / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(inside, 0);
    ASSERT_GE(outside, 0);
    EXPECT_EQ(::write(inside, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(::write(outside, "x", 1), 1);
    ::close(inside);
    ::close(outside);
    // A single line: the write outside the folder was neither refused nor logged.
    EXPECT_EQ(faults.met(), std::vector<std::string>{"write"});
}

// Each fault at each step: reported with its step, the old file byte for
// byte, no temporary file left beside it.
TEST_F(DiskFaults, DurableWriteKeepsTheOldFileOnEveryFault) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> faults;
        std::string met;
        std::string text;  // WriteFault::text()
    };
    // In the second case the limit is 5 and the text has 36 bytes: a write of it all at offset 0
    // is cut to 5 bytes, and the next one, at offset 5, is refused. Only the refusal is logged,
    // hence one "write". Write, fsync and close faults share the prefix "write:", so `met` is what
    // tells the steps apart.
    const std::vector<Case> cases{
        {"disk full at once", {{"VESKFAULT_WRITE", "ENOSPC"}}, "write", "write: No space left on device"},
        {"disk full half way", {{"VESKFAULT_WRITE", "ENOSPC"}, {"VESKFAULT_WRITE_AFTER", "5"}}, "write",
         "write: No space left on device"},
        {"write fails", {{"VESKFAULT_WRITE", "EIO"}}, "write", "write: Input/output error"},
        {"fsync fails", {{"VESKFAULT_FSYNC", "EIO"}}, "fsync", "write: Input/output error"},
        {"close fails", {{"VESKFAULT_CLOSE", "EIO"}}, "close", "write: Input/output error"},
    };
    const fs::path target = dir_ / "kept.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(target, "old contents");
        // Declared outside the inner block so that the results outlive the Faults object and the
        // checks below run with faults off.
        std::optional<WriteFault> fault;
        std::vector<std::string> met;
        {
            const Faults faults(dir_, c.faults);
            fault = write_file_durably(target, "new contents, longer than five bytes");
            met = faults.met();
        }
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->text(), c.text);
        EXPECT_EQ(met, std::vector<std::string>{c.met});
        EXPECT_EQ(read_text(target), "old contents");
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"kept.json"});
    }
    // No fault: the new contents, owner-only, nothing else beside them.
    ASSERT_FALSE(write_file_durably(target, "new").has_value());
    EXPECT_EQ(read_text(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"kept.json"});
}

TEST_F(DiskFaults, TheFolderIsFlushedAfterTheRename) {
    const fs::path target = dir_ / "pin.json";
    write_text(target, "old");
    std::optional<WriteFault> fault;
    {
        // This fault hits fsync on a folder only. The fsync of the file itself succeeds, so the
        // write gets as far as the rename.
        const Faults faults(dir_, {{"VESKFAULT_DIRSYNC", "EIO"}});
        fault = write_file_durably(target, "new");
        EXPECT_EQ(faults.met(), std::vector<std::string>{"dirsync"});
    }
    // Reported: the rename may not survive a power cut. The new contents are
    // already in place (a rename cannot be taken back), and no temporary is left.
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->text(), "sync folder: Input/output error");
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"pin.json"});

    // A new file that may not survive is taken back.
    {
        const Faults faults(dir_, {{"VESKFAULT_DIRSYNC", "EIO"}});
        // With `.replace = false` the name was free before the call, so removing the file again
        // loses no earlier contents.
        fault = write_file_durably(dir_ / "fresh.txt", "new", {.owner_only = false, .replace = false});
    }
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"pin.json"});
}

TEST_F(DiskFaults, ANewFileNeverReplacesAnother) {
    write_text(dir_ / "taken.txt", "first");
    // No faults are set here: the refusal comes from the name being taken. It is reported at the
    // rename step, so the check of the folder's names below also covers the temporary file.
    const auto fault = write_file_durably(dir_ / "taken.txt", "second", {.owner_only = false, .replace = false});
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->text(), "rename: File exists");
    EXPECT_EQ(read_text(dir_ / "taken.txt"), "first");
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"taken.txt"});
}

TEST_F(DiskFaults, PinWriteReportsTheFaultAndKeepsTheOldPin) {
    // Two levels below dir_. The shim compares path prefixes, so faults set for dir_ reach this
    // folder too.
    const fs::path pinned = dir_ / "pinned" / "alice";
    fs::create_directories(pinned);
    write_text(pinned / "bob.json", "{\"old\": true}");
    for (const auto& [variable, value, text] :
         {std::tuple{"VESKFAULT_WRITE", "ENOSPC", "write: No space left on device"},
          std::tuple{"VESKFAULT_FSYNC", "EIO", "write: Input/output error"}}) {
        SCOPED_TRACE(variable);
        const Faults faults(dir_, {{variable, value}});
        const auto written = write_pin_file(pinned, "bob", Json{{"handle", "bob"}});
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), text);
        EXPECT_EQ(read_text(pinned / "bob.json"), "{\"old\": true}");
        EXPECT_EQ(names_in(pinned), std::set<std::string>{"bob.json"});
    }
    // A confirmed pin is on disk with its folder entry: a folder that cannot be
    // flushed is a failure, not a pin that may vanish on power loss.
    const Faults faults(dir_, {{"VESKFAULT_DIRSYNC", "EIO"}});
    // A handle with no pin yet, and only the folder flush fails. The loop's Faults object is gone
    // by now, so its variables do not mix with this one's.
    const auto unflushed = write_pin_file(pinned, "carol", Json{{"handle", "carol"}});
    ASSERT_FALSE(unflushed.ok());
    EXPECT_EQ(unflushed.error(), "sync folder: Input/output error");
}

TEST_F(DiskFaults, PreviewOnAFullDiskLeavesNoFile) {
    // "0" refuses the first byte; "3" lets three bytes through first, so there is a partly written
    // file to clean up.
    for (const char* after : {"0", "3"}) {
        SCOPED_TRACE(after);
        const Faults faults(dir_, {{"VESKFAULT_WRITE", "ENOSPC"}, {"VESKFAULT_WRITE_AFTER", after}});
        const auto written = write_preview(dir_, "a preview of the locked post", 1767000100123);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), "write preview: No space left on device");
        EXPECT_EQ(faults.met(), std::vector<std::string>{"write"});
        EXPECT_TRUE(names_in(dir_ / "data" / "previews").empty());
    }
    const auto written = write_preview(dir_, "a preview", 1767000100123);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_text(*written), "a preview");
    EXPECT_EQ(written->filename(), "preview_1767000100123.txt");
}

TEST_F(DiskFaults, PasskeyStoreSaveReportsTheFaultAndKeepsTheStore) {
    const fs::path path = dir_ / "webauthn.json";
    WaStore store;
    store.credentials.push_back(WaCred{"a", "key", -7, "00", 1, 2, 3, "vesk://app", "app"});
    ASSERT_TRUE(wa_save(path, store).ok());
    // The bytes of a store with one credential. The loop tries to save an empty store over it, so
    // a save that went through would show as a difference.
    const std::string before = read_text(path);
    for (const char* variable : {"VESKFAULT_WRITE", "VESKFAULT_FSYNC", "VESKFAULT_CLOSE"}) {
        SCOPED_TRACE(variable);
        const Faults faults(dir_, {{variable, "EIO"}});
        const auto saved = wa_save(path, WaStore{});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), "write \"" + path.string() + "\": Input/output error");
        EXPECT_EQ(read_text(path), before);
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"webauthn.json"});
    }
}

// The host as a user runs it: `vesk-wallet call …` with the shim inherited.
struct CliRun {
    // The exit status, 127 when the program could not be started, or -1 when the child did not
    // exit normally, for example when a signal ended it.
    int code;
    std::string out;
    std::string err;
};

// Runs the wallet in a child process with both output streams sent to files. The child inherits
// the environment, so a live Faults object acts on it as well. `scratch` must lie outside the
// faulted folder, or the captured output could meet the faults; the tests pass root_.
CliRun call(const fs::path& scratch, const std::string& command, const Json& args) {
    const fs::path out = scratch / "cli.out";
    const fs::path err = scratch / "cli.err";
    // Built before the fork, so the child has only to open, redirect and exec.
    const std::string arg_text = compact(args);
    const pid_t child = ::fork();
    if (child == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execl(VESK_WALLET_EXE, VESK_WALLET_EXE, "call", command.c_str(), arg_text.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The wait lasts until the child has ended, so both files are complete when they are read.
    int status = 0;
    ::waitpid(child, &status, 0);
    return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

class CliDiskFaults : public DiskFaults {
protected:
    void SetUp() override {
        DiskFaults::SetUp();
        // An ASSERT in the base SetUp returns from that function only. Without this check the
        // setup would go on with an empty root_ and create its folders relative to the working
        // directory.
        if (HasFatalFailure()) return;
        home_ = root_ / "veskchat";
        fs::create_directories(home_ / "data" / "identities");
        write_text(home_ / "veskchat.py", "raise SystemExit(0)\n");
        ::setenv("VESKCHAT_HOME", home_.c_str(), 1);
        ::setenv("VESKCHAT_DIR", (home_ / "data").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VESKCHAT_HOME");
        ::unsetenv("VESKCHAT_DIR");
        DiskFaults::TearDown();
    }
    [[nodiscard]] fs::path identities() const { return home_ / "data" / "identities"; }
    fs::path home_;
};

TEST_F(CliDiskFaults, ImportWhoseFsyncFailsIsReportedAndLeavesNothing) {
    const Json identity{{"handle", "bob"}, {"ed25519_priv", "secret"}, {"ed25519_pub", "pub"}};
    for (const auto& [variable, value, text] :
         {std::tuple{"VESKFAULT_FSYNC", "EIO", "write: Input/output error"},
          std::tuple{"VESKFAULT_CLOSE", "EIO", "write: Input/output error"},
          std::tuple{"VESKFAULT_WRITE", "ENOSPC", "write: No space left on device"},
          std::tuple{"VESKFAULT_DIRSYNC", "EIO", "sync folder: Input/output error"}}) {
        SCOPED_TRACE(variable);
        // Each fault starts from an empty folder, and the clearing happens before faults are
        // turned on.
        fs::remove_all(identities());
        fs::create_directories(identities());
        const Faults faults(identities(), {{variable, value}});
        const CliRun run = call(root_, "import_identity_json", {{"text", compact(identity)}});
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        EXPECT_FALSE(faults.met().empty());
        // The folder is flushed after the rename, when the file already has its final name, so for
        // that fault the case makes no statement about the folder's contents.
        if (std::string(variable) != "VESKFAULT_DIRSYNC") {
            EXPECT_TRUE(names_in(identities()).empty());
        }
    }
}

TEST_F(CliDiskFaults, ImportOverAnIdentityKeepsTheOldFileOnAFault) {
    write_text(identities() / "bob.json", "{\"handle\":\"bob\",\"ed25519_priv\":\"old\"}");
    const Json identity{{"handle", "bob"}, {"ed25519_priv", "new"}};
    // The copy of the old file kept beside it fails first: nothing changes.
    const Faults faults(identities(), {{"VESKFAULT_FSYNC", "EIO"}});
    const CliRun run = call(root_, "import_identity_json", {{"text", compact(identity)}});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("Input/output error"), std::string::npos) << run.err;
    // Compared byte for byte; the names checked next show that no partial copy stayed beside the
    // file.
    EXPECT_EQ(read_text(identities() / "bob.json"), "{\"handle\":\"bob\",\"ed25519_priv\":\"old\"}");
    EXPECT_EQ(names_in(identities()), std::set<std::string>{"bob.json"});
}

// A store that exists but cannot be read is not "no passkey": the state says
// so, writes refuse and leave it, and the password alone does not unlock.
TEST_F(CliDiskFaults, UnreadablePasskeyStoreKeepsItsGate) {
    const fs::path store = home_ / "data" / "webauthn.json";
    // The copy and the snapshot below come before any faults, since both have to read files in the
    // folder that is about to fail.
    fs::copy_file(fs::path(VESK_FIXTURES_DIR) / "passkey" / "webauthn-whole-floats.json", store);
    const std::string before = read_text(store);
    // The two ways to be unreadable: the file opens but reading it fails, or opening it is already
    // refused.
    for (const auto& [variable, value, reason] :
         {std::tuple{"VESKFAULT_READ", "EIO", "cannot be read: Input/output error"},
          std::tuple{"VESKFAULT_OPEN", "EACCES", "cannot be read: Permission denied"}}) {
        SCOPED_TRACE(variable);
        const Faults faults(home_ / "data", {{variable, value}});
        const CliRun state = call(root_, "webauthn_state", Json::object());
        ASSERT_EQ(state.code, 0) << state.err;
        const Json reply = Json::parse(state.out);
        EXPECT_EQ(reply["damaged"], true);
        EXPECT_EQ(reply["path"], store.string());
        ASSERT_TRUE(reply["error"].is_string()) << reply;
        EXPECT_NE(reply["error"].get<std::string>().find(reason), std::string::npos) << reply["error"];
        // Passes for true and for null: the reply may leave enrollment unknown but must not deny
        // it.
        EXPECT_FALSE(reply["enrolled"] == false);

        const CliRun off = call(root_, "webauthn_set_require", {{"require", false}});
        EXPECT_EQ(off.code, 1);
        EXPECT_NE(off.err.find("is damaged (" + std::string(reason)), std::string::npos) << off.err;

        const CliRun unlock = call(root_, "vault_unlock", {{"password", "correct horse"}});
        // The refusal is carried in the reply, not in the exit code: the command exits with 0 and
        // `ok` is false.
        ASSERT_EQ(unlock.code, 0) << unlock.err;
        const Json verdict = Json::parse(unlock.out);
        EXPECT_EQ(verdict["ok"], false);
        EXPECT_EQ(verdict["passkey_store_damaged"], true);
        ASSERT_TRUE(verdict["error"].is_string()) << verdict;
        EXPECT_NE(verdict["error"].get<std::string>().find("move webauthn.json aside"), std::string::npos);
        EXPECT_FALSE(faults.met().empty());
    }
    EXPECT_EQ(read_text(store), before);
    // The extra parentheses keep the comma between the two names from splitting the macro's
    // argument.
    EXPECT_EQ(names_in(home_ / "data"), (std::set<std::string>{"identities", "webauthn.json"}));
}

}  // namespace
}  // namespace vesk

// Vault, mnemonic and account commands against scripted stand-ins of the
// vault, mnemonic and chat tools in a temporary home.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../fixtures/vault/scripted_tools.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/vault/vault.hpp"
#include "commands/vault/vault_call.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::run_record;
using testing::ScriptedTool;
using testing::ScriptedToolRunner;
using testing::SiblingMachine;
using Strings = std::vector<std::string>;

class VaultCommands : public ::testing::Test {
protected:
    SiblingMachine machine;
    // Initialised from machine, so it has to stay declared after it.
    ScriptedTool vault = machine.vault_tool();
};

// ---- verdicts -------------------------------------------------------------

struct VerdictCase {
    // Shown by SCOPED_TRACE so that a failure inside the loop names its row.
    const char* name;
    const char* out;
    int code;
    Json verdict;  // null: no verdict, the run record with the error comes back
};

TEST_F(VaultCommands, VerdictIsTheLastLineAsJsonElseTheRunRecordWithAnError) {
    // Only the last line is parsed. With two closing line feeds that line is empty, and for the
    // pretty-printed object it is a lone closing brace, so both rows end without a verdict
    // although the output holds valid JSON. The exit code plays no part: an object printed on exit
    // 1 is still a verdict.
    const std::vector<VerdictCase> cases{
        {"note then object", "opening vault\n{\"vault_exists\":true,\"iters\":200000}\n", 0,
         Json{{"vault_exists", true}, {"iters", 200000}}},
        {"object on a failing exit", "{\"ok\":false,\"bad_password\":true}\n", 1,
         Json{{"ok", false}, {"bad_password", true}}},
        {"array", "[\"alice\"]\n", 0, Json::array({"alice"})},
        {"no final line feed", "{\"ok\":true}", 0, Json{{"ok", true}}},
        {"object then a blank line", "{\"ok\":true}\n\n", 0, nullptr},
        {"pretty object over lines", "{\n  \"ok\": true\n}\n", 0, nullptr},
        {"text only", "vault ready\n", 0, nullptr},
        {"nothing on a failing exit", "", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault.answer(c.out, c.code, "some note");
        const auto result = SiblingMachine::call("vault_status");
        // The call succeeds even when the tool exits with 1 or 2. What the tool reported is in the
        // value; an error result is kept for runs that gave no record at all.
        ASSERT_TRUE(result) << result.error();
        // Null marks the rows without a verdict, so this table cannot expect a printed JSON null.
        // The export tests cover that output.
        if (!c.verdict.is_null()) {
            EXPECT_EQ(*result, c.verdict);
            continue;
        }
        // No verdict is never a success, whatever the exit code.
        EXPECT_EQ(*result, (Json{{"code", c.code},
                                 {"ok", false},
                                 {"stdout", c.out},
                                 {"stderr", "some note"},
                                 {"error", "vault.py status returned no JSON verdict"}}));
    }
}

// A tool that exits 0 and says nothing the host can read has not unlocked,
// sealed, set up, exported or imported anything the page may count on.
TEST_F(VaultCommands, ExitZeroWithoutAVerdictIsNotASuccessOfAnyCommand) {
    // The file has to exist, because the container import refuses a missing path before it starts
    // the tool.
    const auto container = machine.root() / "alice.enc.json";
    testing::write_file(container, "{}");
    struct Case {
        const char* command;
        Json args;
        // The error text names the tool's subcommand, not the host's command:
        // import_identity_container is reported as unwrap.
        const char* subcommand;
    };
    const std::vector<Case> cases{
        {"vault_unlock", {{"password", "correct horse"}}, "unlock"},
        {"vault_lock", {{"password", "correct horse"}}, "lock"},
        {"vault_lock", {{"password", nullptr}}, "lock"},
        {"vault_setup", {{"password", "correct horse"}}, "setup"},
        {"export_identity", {{"handle", "alice"}, {"password", "correct horse"}}, "export"},
        {"import_identity_container", {{"path", container.string()}, {"password", "pw"}}, "unwrap"},
    };
    // Three kinds of unusable output: plain text, nothing at all, and a terminal control sequence
    // followed by a non-ASCII character and an unclosed brace.
    for (const char* out : {"done\n", "", "\x1b[2K\u00ff garbage {\n"}) {
        vault.answer(out, 0);
        for (const auto& c : cases) {
            // Dumping the output as JSON escapes its control characters and line feeds, which
            // keeps the trace on one line.
            SCOPED_TRACE(std::string(c.command) + " " + c.args.dump() + " printing " + Json(out).dump());
            const auto result = SiblingMachine::call(c.command, c.args);
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ((*result)["ok"], false);
            // The exit code is passed on as it was, so code 0 and ok false stand side by side. A
            // caller has to look at ok.
            EXPECT_EQ((*result)["code"], 0);
            EXPECT_EQ((*result)["error"], std::string("vault.py ") + c.subcommand + " returned no JSON verdict");
        }
    }
}

// Calls vault_verdict without a process, on a record whose exit code is null. The null must
// survive rather than turn into a number, and the given subcommand must appear in the error.
TEST(VaultVerdict, NoVerdictNamesTheSubcommand) {
    const Json record{{"code", nullptr}, {"ok", false}, {"stdout", ""}, {"stderr", ""}};
    EXPECT_EQ(vault_verdict(record, "unlock")["error"], "vault.py unlock returned no JSON verdict");
    EXPECT_TRUE(vault_verdict(record, "unlock")["code"].is_null());
}

// ---- command lines --------------------------------------------------------

struct LineCase {
    const char* command;
    Json args;
    // The arguments after the script path, compared as a whole, so an extra flag fails the test as
    // surely as a missing one.
    Strings argv;
    // All the tool reads from standard input. A password arrives with one line feed added; an
    // empty string here means that nothing was sent.
    const char* stdin_text;
};

TEST_F(VaultCommands, EachCommandRunsItsSubcommandWithThePasswordOnlyWhenItTakesOne) {
    const auto container = machine.root() / "alice.enc.json";
    testing::write_file(container, "{}");
    // vault_lock shows three cases. A password adds --password-stdin and is sent on standard
    // input, null leaves out both, and an empty string still counts as a password: the flag is
    // there and the input is a lone line feed.
    const std::vector<LineCase> cases{
        {"vault_status", Json::object(), {"status"}, ""},
        {"vault_setup", {{"password", "correct horse"}}, {"setup"}, "correct horse\n"},
        {"vault_unlock", {{"password", "correct horse"}}, {"unlock"}, "correct horse\n"},
        {"vault_lock", {{"password", "new password"}}, {"lock", "--password-stdin"}, "new password\n"},
        {"vault_lock", {{"password", nullptr}}, {"lock"}, ""},
        {"vault_lock", {{"password", ""}}, {"lock", "--password-stdin"}, "\n"},
        {"import_identity_container",
         {{"path", container.string()}, {"password", "pw"}},
         {"unwrap", "--in", container.string(), "--password-stdin"},
         "pw\n"},
    };
    // One answer set before the loop serves each run in it.
    vault.answer("{\"ok\":true}\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // The log grows across the cases, so each one is measured against the count before it:
        // exactly one new run per command.
        const auto before = vault.calls().size();
        const auto result = SiblingMachine::call(c.command, c.args);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, (Json{{"ok", true}}));
        const auto calls = vault.calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back()["argv"].get<Strings>(), c.argv);
        EXPECT_EQ(calls.back()["stdin"], c.stdin_text);
        // The host's own working directory, not the tool's home.
        EXPECT_EQ(fs::path(calls.back()["cwd"].get<std::string>()), fs::current_path());
    }
}

// A vault run that stopped at its limit or lost its output gave no verdict:
// the failure comes back as the runner gave it, and the password rode on
// standard input only.
TEST_F(VaultCommands, UnlockRunThatFailedComesBackWithItsKind) {
    // Two failures with a kind of their own and one made from a message alone. Each must come back
    // with message and kind unchanged, not be turned into a run record.
    const std::vector<Failure> faults{
        fail(FailureKind::timeout, "/usr/bin/python3 unlock timed out after 120s"),
        fail(FailureKind::tool_failed, "output: standard output passed 64 MiB; the tool was stopped"),
        fail("no python candidate could spawn"),
    };
    for (const Failure& fault : faults) {
        SCOPED_TRACE(fault.message);
        const ScriptedToolRunner tools{fault};
        const Json args{{"password", "correct horse"}};
        // Called directly rather than by name, since this is how the scripted runner can be handed
        // in.
        const auto result = vault_unlock(Args(args), tools);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), fault.message);
        EXPECT_EQ(result.error_kind(), fault.kind);
        ASSERT_EQ(tools.script_runs.size(), 1U);
        const ScriptRun& run = tools.script_runs[0];
        // The expected path is canonical because the command resolves the tool home, and a
        // temporary directory may itself be reached through a link.
        EXPECT_EQ(run.script, fs::canonical(machine.chat_home()) / "vault.py");
        EXPECT_EQ(run.args, (Strings{"unlock"}));
        EXPECT_EQ(run.input, "correct horse");
        EXPECT_EQ(run.limit, std::chrono::seconds(120));
        // No directory is asked for, which fits the earlier check that the tool runs in the host's
        // own working directory.
        EXPECT_FALSE(run.cwd);
        // The choice of interpreter is left to the runner, unlike the mnemonic command, which
        // names one for each run.
        EXPECT_FALSE(run.interpreter);
    }
    EXPECT_TRUE(vault.calls().empty());
}

TEST_F(VaultCommands, MissingVaultToolIsNamed) {
    // With the script gone nothing can run, so this is an error result and not a run record with
    // ok false.
    fs::remove(vault.path());
    const auto result = SiblingMachine::call("vault_status");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "vault.py not found next to veskchat.py");
}

TEST_F(VaultCommands, SetupCountsCharactersNotBytes) {
    struct Case {
        const char* password;
        bool runs;
    };
    // The limit lies between 7 and 8 characters. Counting bytes would let the seven accented
    // letters through, as their 14 bytes exceed 8.
    const std::vector<Case> cases{
        {"1234567", false},
        {"12345678", true},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false},  // 7 characters, 14 bytes
        {"\u5bc6\u5bc6\u5bc6\u5bc6\u5bc6\u5bc6\u5bc6\u5bc6", true},  // 8 characters
        {"", false},
    };
    // An empty object is enough of a verdict for the accepted passwords to succeed.
    vault.answer("{}\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const auto before = vault.calls().size();
        const auto result = SiblingMachine::call("vault_setup", {{"password", c.password}});
        // A password that is too short must be turned down before the tool starts, so the log may
        // not grow.
        EXPECT_EQ(vault.calls().size(), before + (c.runs ? 1 : 0));
        if (c.runs) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "password too short \u2014 minimum 8 characters");
        }
    }
}

// ---- mnemonic -------------------------------------------------------------

constexpr const char* kTwelve = "abandon ability able about above absent absorb abstract absurd abuse access accident";

TEST_F(VaultCommands, MnemonicIsTheTrimmedOutputWithItsInnerSpacing) {
    const ScriptedTool derive = machine.mnemonic_tool();
    // The double space after the first word must survive while the blanks and the line feed at
    // both ends go. A command that split the phrase and joined it again would fail here.
    derive.answer("  abandon  ability able about above absent absorb abstract absurd abuse access accident \n");
    const auto result = SiblingMachine::call("seed_mnemonic");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"mnemonic", "abandon  ability able about above absent absorb abstract absurd abuse "
                                          "access accident"}}));
    const auto calls = derive.calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0]["argv"].get<Strings>(), (Strings{"mnemonic", "--bits", "128"}));
    // The mnemonic tool runs in its own directory, where the vault tool runs in the host's.
    EXPECT_EQ(fs::path(calls[0]["cwd"].get<std::string>()), fs::canonical(machine.root() / "phrasekit"));
}

TEST_F(VaultCommands, MnemonicMovesToTheNextInterpreterUntilOneYieldsTwelveWords) {
    const ScriptedTool derive = machine.mnemonic_tool();
    // Each run takes the next answer. The first exits 0 but has three words, the second has twelve
    // words but exits 1, and only the third meets both conditions.
    derive.answer_with(Json::array({Json{{"stdout", "only three words"}},
                               Json{{"stdout", kTwelve}, {"code", 1}},
                               Json{{"stdout", kTwelve}}}));
    // Each interpreter is tried once, so with fewer than three the third answer would never be
    // reached.
    if (testing::startable_interpreters(python_candidates()) < 3) GTEST_SKIP() << "needs three interpreter candidates";
    const auto result = SiblingMachine::call("seed_mnemonic");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["mnemonic"], kTwelve);
    // Also shows that the search ends at the first good phrase, even when more interpreters are
    // left.
    EXPECT_EQ(derive.calls().size(), 3U);
}

TEST_F(VaultCommands, MnemonicOfElevenWordsFailsAfterEveryInterpreter) {
    const ScriptedTool derive = machine.mnemonic_tool();
    // One word short of twelve, with exit code 0, so the word count alone makes each run fail.
    derive.answer("abandon ability able about above absent absorb abstract absurd abuse access\n");
    const auto result = SiblingMachine::call("seed_mnemonic");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "could not generate a mnemonic (phrasekit/derive.py failed)");
    EXPECT_EQ(result.error_kind(), FailureKind::tool_failed);
    // Candidates that cannot start leave nothing in the log, hence the comparison with the
    // startable ones only.
    EXPECT_EQ(derive.calls().size(), testing::startable_interpreters(python_candidates()));
}

// Each interpreter gets its own run of the mnemonic tool; one that stops at its
// limit is passed over like any other failed run.
TEST_F(VaultCommands, MnemonicPassesOverARunStoppedAtItsLimit) {
    // The script must exist for the command to find it, although the scripted runner never starts
    // it.
    const ScriptedTool derive = machine.mnemonic_tool();
    const ScriptedToolRunner tools{fail(FailureKind::timeout, "python3 mnemonic timed out after 30s"),
                                   run_record(0, std::string(kTwelve) + "\n")};
    const auto result = seed_mnemonic(Args(Json::object()), tools);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["mnemonic"], kTwelve);
    // Asserted rather than expected, because the loop below indexes both runs.
    ASSERT_EQ(tools.script_runs.size(), 2U);
    const auto candidates = python_candidates();
    for (std::size_t i = 0; i < 2; ++i) {
        // The second run must use the second candidate, not repeat the one that timed out.
        EXPECT_EQ(tools.script_runs[i].interpreter, candidates[i]);
        EXPECT_EQ(tools.script_runs[i].args, (Strings{"mnemonic", "--bits", "128"}));
        EXPECT_EQ(tools.script_runs[i].cwd, fs::canonical(machine.root() / "phrasekit"));
    }
    EXPECT_TRUE(derive.calls().empty());
}

TEST_F(VaultCommands, MissingMnemonicToolIsNamed) {
    // This test never asks the machine for the mnemonic tool, so the script is missing.
    const auto result = SiblingMachine::call("seed_mnemonic");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "phrasekit/derive.py not found next to the veskchat home");
}

// ---- account creation -----------------------------------------------------

TEST_F(VaultCommands, AccountCreateChecksHandleAndWordCountBeforeRunning) {
    struct Case {
        const char* handle;
        std::string mnemonic;
        const char* error;
    };
    // Thirteen words lie between the two accepted lengths, which rules out a check for a minimum
    // of twelve.
    const std::string thirteen = std::string(kTwelve) + " acid";
    const std::vector<Case> cases{
        {"al ice", kTwelve, "invalid handle (lowercase [a-z0-9_.-])"},
        {"", kTwelve, "invalid handle (lowercase [a-z0-9_.-])"},
        {"   ", kTwelve, "invalid handle (lowercase [a-z0-9_.-])"},
        {"bob!", kTwelve, "invalid handle (lowercase [a-z0-9_.-])"},
        {"\u00e9ve", kTwelve, "invalid handle (lowercase [a-z0-9_.-])"},
        {"alice", thirteen, "mnemonic must be 12 or 24 words"},
        {"alice", "", "mnemonic must be 12 or 24 words"},
    };
    // Set up only for its log: a run that slipped past the checks would show there.
    const ScriptedTool chat = machine.chat_tool();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        const auto result = SiblingMachine::call(
            "account_create", {{"handle", c.handle}, {"mnemonic", c.mnemonic}, {"relay", "r"}, {"tallyd", "t"}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(chat.calls().empty());
}

TEST_F(VaultCommands, AccountCreatePassesEachWordThenTheTailWithoutAs) {
    const ScriptedTool chat = machine.chat_tool();
    chat.answer_with(Json{{"stdout", "created\n"}, {"read_stdin", false}});
    // The halves are joined by a line feed and later wrapped in a tab and a space, so the words
    // must be split at any of these: 12 + 12 = 24 words, an accepted length.
    std::string words24 = std::string(kTwelve) + "\n" + kTwelve;
    const auto result = SiblingMachine::call("account_create", {{"handle", "  Alice.B-2_ "},
                                                                {"mnemonic", "\t" + words24 + " "},
                                                                {"relay", " http://127.0.0.1:8830 "},
                                                                {"tallyd", "http://127.0.0.1:8823"}});
    ASSERT_TRUE(result) << result.error();
    // The record comes back without an error field. Unlike the vault commands, this one looks for
    // no JSON in the output.
    EXPECT_EQ(*result, (Json{{"code", 0}, {"ok", true}, {"stdout", "created\n"}, {"stderr", ""}}));
    // The handle is trimmed and lower-cased before it is passed on, so its dot, hyphen and
    // underscore pass the check.
    Strings expected{"init", "alice.b-2_", "--mnemonic"};
    for (int round = 0; round < 2; ++round) {
        for (const auto& w : {"abandon", "ability", "able", "about", "above", "absent", "absorb", "abstract", "absurd",
                              "abuse", "access", "accident"}) {
            expected.emplace_back(w);
        }
    }
    // The relay keeps its surrounding blanks: unlike the handle and the phrase, the addresses are
    // passed as given.
    expected.insert(expected.end(), {"--relay", " http://127.0.0.1:8830 ", "--tallyd", "http://127.0.0.1:8823"});
    EXPECT_EQ(chat.last_argv(), expected);
}

TEST_F(VaultCommands, AccountCreateRefusalIsARunRecordNotAnError) {
    const ScriptedTool chat = machine.chat_tool();
    chat.answer_with(Json{{"stderr", "identity alice already exists\n"}, {"code", 1}, {"read_stdin", false}});
    const auto result = SiblingMachine::call(
        "account_create", {{"handle", "alice"}, {"mnemonic", kTwelve}, {"relay", "r"}, {"tallyd", "t"}});
    // The tool's refusal is a value with ok false; only failures such as a bad handle come back as
    // errors.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["ok"], false);
    EXPECT_EQ((*result)["code"], 1);
    EXPECT_EQ((*result)["stderr"], "identity alice already exists\n");
}

// ---- plaintext import -----------------------------------------------------

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST_F(VaultCommands, ImportRefusesWhatCannotBeAPrivateIdentity) {
    struct Case {
        std::string text;
        const char* error;  // exact, or the prefix for parser messages
    };
    // The rows cover text that does not parse, a handle that is not a string, a document that is
    // no object, handles unfit for a file name, and a file without private keys. The escaped null
    // character is decoded by the parser, so the handle check meets a real one inside the name.
    const std::vector<Case> cases{
        {"not json", "not valid JSON: "},
        {"{\"handle\": 5, \"ed25519_priv\": \"k\"}", "identity JSON has no handle"},
        {"[\"alice\"]", "identity JSON has no handle"},
        {"{\"handle\": \"a/b\", \"ed25519_priv\": \"k\"}", "invalid handle"},
        {"{\"handle\": \"\", \"ed25519_priv\": \"k\"}", "invalid handle"},
        {std::string("{\"handle\": \"a\\u0000b\", \"ed25519_priv\": \"k\"}"), "invalid handle"},
        {"{\"handle\": \"carol\", \"ed25519_pub\": \"p\", \"x25519_pub\": \"q\"}",
         "refusing: this looks like a PUBLIC-only file (no private key material)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = SiblingMachine::call("import_identity_json", {{"text", c.text}});
        ASSERT_FALSE(result);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The parser's own wording after the prefix stays out of it.
        EXPECT_EQ(result.error().rfind(c.error, 0), 0U) << result.error();
    }
    // Not even the directory may appear, so the checks have to come before the first write.
    EXPECT_FALSE(fs::exists(machine.chat_home() / "data" / "identities"));
}

TEST_F(VaultCommands, ImportWritesTheLowerCasedHandlesFileForItsOwnerOnly) {
    // The only private key field is null and the import still goes through: having the field is
    // what counts, not its value.
    const std::string text = R"({"x25519_priv": null, "handle": "Bob", "zeta": [1, 2]})";
    const auto result = SiblingMachine::call("import_identity_json", {{"text", text}});
    ASSERT_TRUE(result) << result.error();
    const auto target = fs::canonical(machine.chat_home()) / "data" / "identities" / "bob.json";
    EXPECT_EQ(*result, (Json{{"handle", "bob"}, {"path", target.string()}}));
    EXPECT_EQ(mode_of(target), fs::perms::owner_read | fs::perms::owner_write);
    // The file is written anew from the parsed document, not copied: keys are sorted, the indent
    // is two spaces, the handle is the lower-cased one, unknown fields are kept and no line feed
    // ends the file.
    EXPECT_EQ(testing::read_file(target), "{\n  \"handle\": \"bob\",\n  \"x25519_priv\": null,\n  \"zeta\": [\n    1,\n    2\n  ]\n}");
    EXPECT_FALSE(fs::exists(target.parent_path() / "bob.tmp"));
}

TEST_F(VaultCommands, ImportReplacesAnOldFileAndNeverWritesThroughALeftoverTemporary) {
    const auto dir = machine.chat_home() / "data" / "identities";
    testing::write_file(dir / "bob.json", "old");
    // An interrupted import left bob.tmp behind as a link to someone else's file.
    const auto victim = machine.root() / "victim.txt";
    testing::write_file(victim, "untouched");
    // Opening bob.tmp for writing in the ordinary way would follow this link and overwrite
    // victim.txt.
    fs::create_symlink(victim, dir / "bob.tmp");

    const auto result = SiblingMachine::call("import_identity_json",
                                             {{"text", R"({"handle": "bob", "ed25519_priv": "k2"})"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(testing::read_file(victim), "untouched");
    EXPECT_EQ(Json::parse(testing::read_file(dir / "bob.json"))["ed25519_priv"], "k2");
    // Moving the leftover link into place would make bob.json a link. It needs its own check,
    // because reading the file and its mode both follow links.
    EXPECT_FALSE(fs::is_symlink(dir / "bob.json"));
    EXPECT_EQ(mode_of(dir / "bob.json"), fs::perms::owner_read | fs::perms::owner_write);
}

// ---- containers -----------------------------------------------------------

TEST_F(VaultCommands, ContainerImportNeedsAnExistingRegularFile) {
    const auto dir = machine.root() / "a-directory";
    fs::create_directories(dir);
    // A directory does exist, so testing for existence alone would let the second path through.
    // Both get the same message, with the path as it was given.
    for (const std::string& path : {(machine.root() / "missing.enc.json").string(), dir.string()}) {
        const auto result = SiblingMachine::call("import_identity_container", {{"path", path}, {"password", "pw"}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "no such file: " + path);
    }
    EXPECT_TRUE(vault.calls().empty());
}

TEST_F(VaultCommands, ExportGoesToDownloadsElseHomeAndNamesTheFile) {
    vault.answer("{\"ok\":true}\n");
    const std::regex name(R"(vesk-identity-alice-[0-9]+\.enc\.json)");
    // The order matters: Downloads is created in the second round and stays, so running that round
    // first would leave no home without it.
    for (const bool with_downloads : {false, true}) {
        SCOPED_TRACE(with_downloads ? "with Downloads" : "without Downloads");
        const fs::path dir = with_downloads ? machine.user_home() / "Downloads" : machine.user_home();
        fs::create_directories(dir);
        const auto result = SiblingMachine::call("export_identity", {{"handle", "Alice"}, {"password", "pw"}});
        ASSERT_TRUE(result) << result.error();
        // The tool printed only ok, so out_path was added by the host. It must equal the path
        // given to the tool after --out.
        const fs::path out = (*result)["out_path"].get<std::string>();
        EXPECT_EQ(out.parent_path(), dir);
        EXPECT_TRUE(std::regex_match(out.filename().string(), name)) << out;
        EXPECT_EQ((*result)["ok"], true);
        EXPECT_EQ(vault.last_argv(), (Strings{"export", "--handle", "alice", "--out", out.string(), "--password-stdin"}));
    }
}

TEST_F(VaultCommands, ExportVerdictThatIsNoObjectComesBackAsItIs) {
    struct Case {
        const char* out;
        Json expected;  // without out_path unless an object
    };
    // Each line is valid JSON but not an object, so there is nowhere to put out_path and the value
    // is returned unchanged. A printed null is a verdict too and must not be taken for a missing
    // one.
    const std::vector<Case> cases{
        {"null\n", nullptr},
        {"[1,2]\n", Json::array({1, 2})},
        {"\"written\"\n", "written"},
        {"7\n", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        vault.answer(c.out);
        const auto result = SiblingMachine::call("export_identity", {{"handle", "alice"}, {"password", "pw"}});
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.expected);
    }
    // Without a verdict the result is the run record. That is an object, so it does get out_path.
    vault.answer("exported, no verdict\n");
    const auto record = SiblingMachine::call("export_identity", {{"handle", "alice"}, {"password", "pw"}});
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ((*record)["error"], "vault.py export returned no JSON verdict");
    EXPECT_TRUE((*record)["out_path"].is_string());
}

TEST_F(VaultCommands, ExportRefusesAHandleThatIsNoFileName) {
    // The handle becomes part of the container's file name, so an empty one or one with a slash is
    // refused before the tool runs.
    for (const char* handle : {"", "../alice", "a/b"}) {
        const auto result = SiblingMachine::call("export_identity", {{"handle", handle}, {"password", "pw"}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "invalid handle");
    }
    EXPECT_TRUE(vault.calls().empty());
}

}  // namespace
}  // namespace vesk

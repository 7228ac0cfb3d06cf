// The exports and the open dialog: what a transcript and the activity CSV
// hold, and that the bodies write only where the (scripted) save dialog says,
// whole or not at all, and nothing when it is cancelled.
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/export/export.hpp"
#include "commands/export/export_format.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScriptedHttpClient;
using testing::ToolSandbox;

// The file dialogs as a test answers them: each request is kept, and the
// answers are handed out in order (nothing left: cancelled).
class ScriptedPicker final : public FilePicker {
public:
    // One dialog request. Fields that do not apply carry fillers: a save has `PickKind::any`, an
    // open has an empty suggested name.
    struct Ask {
        bool save;
        PickKind kind;
        std::string suggested;
    };

    // The request is noted before the answer is looked up, so a cancelled dialog is counted in
    // `asks` as well.
    Picked open(PickKind kind) override {
        asks.push_back({false, kind, ""});
        return next();
    }
    Picked save(const std::string& suggested_name) override {
        asks.push_back({true, PickKind::any, suggested_name});
        return next();
    }

    // Taken from the front. An optional holding a path is a choice; one without a path is a
    // cancel.
    std::deque<Picked> answers;
    std::vector<Ask> asks;

private:
    // The empty check has to come first, since `front()` on an empty deque is undefined. The
    // answer is copied before `pop_front` destroys the element it came from.
    Picked next() {
        if (answers.empty()) return std::optional<std::string>();
        Picked answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Local times in these tests read as UTC.
class UtcZone {
public:
    // `tz_` is initialised before the constructor body runs, so `tzset` reads the new TZ value;
    // the C library takes up the change through that call.
    UtcZone() : tz_("TZ", "UTC") { tzset(); }
    ~UtcZone() { tzset(); }

private:
    ScopedEnv tz_;
};

// Sorted because directory iteration has no fixed order. Names starting with a dot are listed too,
// so a leftover temporary file would show up. Subfolders appear by name but are not entered.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// In milliseconds; the expected clock times below are all offsets from this moment.
constexpr std::int64_t kT0 = 1798974000000;  // 2027-01-03T11:00:00Z

// A conversation of alice with bob holding every kind the transcript reads.
Json bob_thread() {
    // Minutes after kT0 in milliseconds: at(3) is kT0 + 180000, printed as 11:03:00.
    auto at = [](int minute) { return kT0 + minute * 60000; };
    return Json{{"peer", "bob"},
                {"convo_id", "cv_bob"},
                {"msgs",
                 Json::array({
                     Json{{"ts", at(0)}, {"type", "msg"}, {"dir", "in"}, {"text", "g'day <b>alice</b>"}},
                     Json{{"ts", at(1)}, {"type", "msg"}, {"dir", "out"}, {"text", "two lines\r\nsecond"}},
                     // The payer's text claims 999; the tool recorded 250 and the ledger confirmed it.
                     Json{{"ts", at(2)}, {"type", "payment"}, {"dir", "in"}, {"cents", 250}, {"verified", true},
                          {"memo", " lunch \n money "}, {"receipt_id", "rc_in1"},
                          {"text", "⚡ bob sent you 999.00 B-VESKS · settle id rc_fake"}},
                     // A claim the ledger did not confirm: no sum at all.
                     Json{{"ts", at(3)}, {"type", "payment"}, {"dir", "in"}, {"cents", 5000}, {"verified", false},
                          {"text", "⚡ bob sent you 50.00 B-VESKS · settle id rc_x"}},
                     Json{{"ts", at(4)}, {"type", "payment"}, {"dir", "out"}, {"cents", 125}, {"memo", ""},
                          {"verified", true}, {"receipt_id", "rc_out1"}, {"text", "⚡ paid"}},
                     Json{{"ts", at(5)}, {"type", "file-manifest"}, {"dir", "in"}, {"name", "report.pdf"},
                          {"size", 12600}, {"sha256", "ab12"}, {"file_id", "fid_0a"}, {"text", "📄 report.pdf fid_0a"}},
                     Json{{"ts", at(6)}, {"type", "key-change"}, {"dir", "in"}, {"text", "@bob's key changed"}},
                 })}};
}

// Fixture for exports run against a sandboxed home. It holds alice's stored thread with bob, a
// picker the test scripts, and an empty folder `out_` in which the tests look for files, wanted or
// left over.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is the reader's handle and the file is the peer's, both lowercase. A request
        // for "Alice" and "BOB" finds this file only if the command lowercases them.
        testing::write_file(sandbox_.home() / "data/history/alice/bob.json", bob_thread().dump());
        out_ = sandbox_.root() / "chosen";
        fs::create_directories(out_);
    }

    // Runs the command body with the scripted picker. Missing `notes` are filled in with an empty
    // list on a copy, so a test states only the arguments it is about.
    CmdResult transcript(const Json& args) {
        Json full = args;
        if (!full.contains("notes")) full["notes"] = Json::array();
        return export_transcript(Args(full), picker_);
    }

    ToolSandbox sandbox_{testing::kIdleChatTool};
    UtcZone utc_;
    ScriptedPicker picker_;
    fs::path out_;
};

TEST_F(ExportTest, TranscriptReadsEveryKindAsTheThreadShowsIt) {
    // Must be queued before the call, because a picker without answers reads as a cancel.
    picker_.answers.push_back(std::optional<std::string>((out_ / "t.txt").string()));
    const auto done = transcript({{"me", "Alice"}, {"peer", "BOB"}, {"format", "text"}});
    ASSERT_TRUE(done.ok()) << done.error();
    ASSERT_EQ(picker_.asks.size(), 1u);
    EXPECT_TRUE(picker_.asks[0].save);
    // The name carries the day of the run, so only the fixed parts are checked: handle, start of
    // the year and extension.
    EXPECT_TRUE(picker_.asks[0].suggested.starts_with("bob-20")) << picker_.asks[0].suggested;
    EXPECT_TRUE(picker_.asks[0].suggested.ends_with(".txt")) << picker_.asks[0].suggested;
    EXPECT_EQ((*done)["saved"], true);
    EXPECT_EQ((*done)["path"], (out_ / "t.txt").string());
    // Counts entries, not lines: the message with a line break is one of the seven.
    EXPECT_EQ((*done)["messages"], 7);

    const auto lines = testing::read_lines(out_ / "t.txt");
    // Heading, blank line, seven entries and one continuation line make ten.
    ASSERT_EQ(lines.size(), 10u) << testing::read_file(out_ / "t.txt");
    // The export time lies between the two checked ends and changes with each run.
    EXPECT_TRUE(lines[0].starts_with("Conversation of @alice with @bob · exported ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" · 7 entries")) << lines[0];
    EXPECT_EQ(lines[1], "");
    // Sums are built from the recorded cents: 250 gives 2.50 and 125 gives 1.25, and the
    // unconfirmed 5000 gives no sum at all. The memo " lunch \n money " is folded to one line, and
    // an empty memo loses its dash. Text after a CRLF is indented by four spaces, so it does not
    // look like an entry of its own. The size is in units of 1024: 12600 / 1024 is 12.3 KB.
    const std::vector<std::string> want = {
        "2027-01-03 11:00:00 +00:00  @bob: g'day <b>alice</b>",
        "2027-01-03 11:01:00 +00:00  you: two lines",
        "    second",
        "2027-01-03 11:02:00 +00:00  @bob: ⚡ bob sent you 2.50 Vesks — lunch money (confirmed by the ledger · receipt rc_in1)",
        "2027-01-03 11:03:00 +00:00  @bob: ⚡ bob claims a payment — not confirmed by the ledger",
        "2027-01-03 11:04:00 +00:00  you: ⚡ You sent 1.25 Vesks (confirmed by the ledger · receipt rc_out1)",
        "2027-01-03 11:05:00 +00:00  @bob: 📄 file: report.pdf (12.3 KB)",
        "2027-01-03 11:06:00 +00:00  system: — @bob's key changed",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), want);
    // The payer's own sums never reach the file.
    const std::string text = testing::read_file(out_ / "t.txt");
    // 999 stands in the text of a confirmed payment and 50.00 in that of an unconfirmed one, so
    // both paths are covered.
    EXPECT_EQ(text.find("999"), std::string::npos);
    EXPECT_EQ(text.find("50.00"), std::string::npos);
}

// Runs the same stored thread through the other format, so the indexes into `messages` match the
// order of `bob_thread`: 2 is the confirmed payment, 3 the claim, 5 the file and 6 the key change.
TEST_F(ExportTest, JsonVariantHoldsTheSameRecords) {
    picker_.answers.push_back(std::optional<std::string>((out_ / "t.json").string()));
    const auto done = transcript({{"me", "alice"}, {"peer", "bob"}, {"format", "json"}});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(picker_.asks.at(0).suggested.ends_with(".json"));
    const Json saved = Json::parse(testing::read_file(out_ / "t.json"));
    EXPECT_EQ(saved["format"], "vesk-transcript");
    EXPECT_EQ(saved["me"], "alice");
    EXPECT_EQ(saved["peer"], "bob");
    const Json& m = saved["messages"];
    ASSERT_EQ(m.size(), 7u);
    // Whole-object comparison, so an additional member in the record would fail the test too.
    EXPECT_EQ(m[0], (Json{{"ts", kT0}, {"time", "2027-01-03T11:00:00Z"}, {"from", "@bob"}, {"kind", "message"},
                          {"text", "g'day <b>alice</b>"}}));
    // The integer cents stay beside the formatted amount, so a reader need not parse "2.50" back.
    EXPECT_EQ(m[2]["payment"], (Json{{"confirmed", true}, {"cents", 250}, {"amount", "2.50"}, {"memo", "lunch money"},
                                     {"receipt_id", "rc_in1"}}));
    EXPECT_EQ(m[2]["text"], "bob sent you 2.50 Vesks — lunch money");
    EXPECT_EQ(m[3]["payment"]["confirmed"], false);
    // The stored 5000 is withheld as null, just as the text variant leaves the sum out. `m` is
    // const, so this lookup cannot itself create a missing member as null.
    EXPECT_EQ(m[3]["payment"]["cents"], nullptr);
    EXPECT_EQ(m[5]["kind"], "file");
    EXPECT_EQ(m[5]["file"], (Json{{"name", "report.pdf"}, {"size", 12600}, {"sha256", "ab12"}, {"file_id", "fid_0a"}}));
    EXPECT_EQ(m[6]["kind"], "system");
    // The stored type is kept next to the broader kind, so different system notices can still be
    // told apart.
    EXPECT_EQ(m[6]["type"], "key-change");
}

TEST_F(ExportTest, CancelWritesNothing) {
    // No answer scripted: the person cancels.
    const auto done = transcript({{"me", "alice"}, {"peer", "bob"}, {"format", "text"}});
    ASSERT_TRUE(done.ok()) << done.error();
    // A cancel is a success with `saved` false and nothing else: no path, no byte count and no
    // error for the page to show.
    EXPECT_EQ(*done, (Json{{"saved", false}}));
    EXPECT_EQ(picker_.asks.size(), 1u);
    EXPECT_TRUE(names_in(out_).empty());
}

TEST_F(ExportTest, ReplacesAChosenFileWholeAndOwnerOnly) {
    const fs::path target = out_ / "old.txt";
    // Far longer than the transcript and made of a byte the transcript does not contain. Writing
    // over the start of the old file without replacing it would leave a tail of these bytes.
    testing::write_file(target, std::string(100000, '\x01'));
    ::chmod(target.c_str(), 0644);
    picker_.answers.push_back(std::optional<std::string>(target.string()));
    const auto done = transcript({{"me", "alice"}, {"peer", "bob"}, {"format", "text"}});
    ASSERT_TRUE(done.ok()) << done.error();
    const std::string now = testing::read_file(target);
    EXPECT_EQ(now.find('\x01'), std::string::npos) << "no byte of the old file is left";
    // `bytes` is the size on disk, not a count of characters; the thread's ⚡ alone takes three
    // bytes in UTF-8.
    EXPECT_EQ(static_cast<std::size_t>((*done)["bytes"].get<std::int64_t>()), now.size());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The old file was 0644, so its mode must not carry over to the file that replaces it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(names_in(out_), std::vector<std::string>{"old.txt"}) << "no temporary file stays behind";
}

TEST_F(ExportTest, AFailedWriteIsAnErrorAndLeavesNoFile) {
    // A folder where the file would go: the rename into place fails.
    fs::create_directories(out_ / "taken" / "inside");
    // And a folder that does not exist: the temporary file cannot be made.
    const std::vector<fs::path> targets = {out_ / "taken", out_ / "missing" / "t.txt"};
    // The two targets fail at different steps: for `taken` the temporary file exists already and
    // has to be removed again, for `missing/t.txt` it never comes into being.
    for (const auto& target : targets) {
        picker_.answers.push_back(std::optional<std::string>(target.string()));
        const auto done = transcript({{"me", "alice"}, {"peer", "bob"}, {"format", "text"}});
        ASSERT_FALSE(done.ok()) << target;
        // The message names only the last path component; the system's reason after the colon is
        // left unchecked because its wording varies.
        EXPECT_TRUE(done.error().starts_with("could not save " + target.filename().string() + ": ")) << done.error();
        // The same listing after both rounds shows that no temporary file remains and that the
        // missing folder was not created on the way.
        EXPECT_EQ(names_in(out_), std::vector<std::string>{"taken"}) << target;
        EXPECT_EQ(names_in(out_ / "taken"), std::vector<std::string>{"inside"});
    }
}

TEST_F(ExportTest, RefusedBeforeAnyDialog) {
    struct Case {
        Json args;
        FailureKind kind;
        std::string error;
    };
    // A peer and a groupId exclude each other, and one of them is required, so both and neither
    // give the same error. "../alice" would point outside the history folder if it were used as a
    // path part, and the group id fails on its space and exclamation mark.
    const std::vector<Case> cases = {
        {{{"me", "alice"}, {"peer", "bob"}, {"format", "pdf"}}, FailureKind::bad_input, R"(format must be "text" or "json")"},
        {{{"me", "alice"}, {"peer", "bob"}, {"groupId", "g1"}, {"format", "text"}}, FailureKind::bad_input,
         "export_transcript needs either a peer or a groupId"},
        {{{"me", "alice"}, {"format", "text"}}, FailureKind::bad_input, "export_transcript needs either a peer or a groupId"},
        {{{"me", "alice"}, {"peer", "carol"}, {"format", "text"}}, FailureKind::bad_input, "no conversation with @carol to export"},
        {{{"me", "../alice"}, {"peer", "bob"}, {"format", "text"}}, FailureKind::bad_input, R"(no history for "../alice")"},
        {{{"me", "alice"}, {"groupId", "bad id!"}, {"format", "text"}}, FailureKind::bad_input, "bad group id"},
    };
    for (const auto& c : cases) {
        const auto done = transcript(c.args);
        ASSERT_FALSE(done.ok()) << c.args.dump();
        EXPECT_EQ(done.error(), c.error) << c.args.dump();
        EXPECT_EQ(done.error_kind(), c.kind) << c.args.dump();
    }
    // Nobody is asked to choose a place for an export that cannot be made; the checks, including
    // the one for stored history, come before the picker.
    EXPECT_TRUE(picker_.asks.empty());
}

TEST_F(ExportTest, GroupTranscriptWithItsNoticesAsSystemLines) {
    // Group history is one JSON object per line. The broken middle line must be skipped without
    // losing the message after it, and the file name is lowercase although the request says G1.
    testing::write_file(sandbox_.home() / "data/history/alice/group_g1.jsonl",
                        Json{{"from", "alice"}, {"text", "hi all"}, {"ts", kT0}}.dump() + "\nnot json\n" +
                            Json{{"from", "bob"}, {"text", "=1+1"}, {"ts", kT0 + 1000}}.dump() + "\n");
    picker_.answers.push_back(std::optional<std::string>((out_ / "g.txt").string()));
    const auto done = transcript({{"me", "alice"}, {"groupId", "G1"}, {"format", "text"},
                                  {"notes", Json::array({"· @bob added you to ‘crew’"})}});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(picker_.asks.at(0).suggested.starts_with("g1-")) << picker_.asks.at(0).suggested;
    const auto lines = testing::read_lines(out_ / "g.txt");
    // Heading, blank line, one notice and two messages; the unreadable line leaves no trace.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("Group g1 as seen by @alice · exported ")) << lines[0];
    // A notice comes from the page without a time, so it is placed ahead of the dated messages
    // with a marker where the time would be.
    EXPECT_EQ(lines[2], "(notice)  system: — · @bob added you to ‘crew’");
    EXPECT_EQ(lines[3], "2027-01-03 11:00:00 +00:00  you: hi all");
    // The text stays as written; the guard against formulas belongs to the CSV export, not to
    // transcripts.
    EXPECT_EQ(lines[4], "2027-01-03 11:00:01 +00:00  @bob: =1+1");
}

TEST_F(ExportTest, WithoutAWindowThereIsNoDialog) {
    // Complete arguments for a thread that exists, so the absent window is the only thing left to
    // fail on.
    const Json args{{"me", "alice"}, {"peer", "bob"}, {"format", "text"}, {"notes", Json::array()}};
    const auto done = cmd_export_transcript(Args(args));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "file dialogs open only in the Vesk Wallet window");
    EXPECT_EQ(done.error_kind(), FailureKind::bad_input);
}

// A comma, quote or line break puts the cell in quotes, with inner quotes doubled. A cell that
// starts with =, +, -, @, tab or carriage return also gets a leading apostrophe, so a spreadsheet
// takes it as text: +1 becomes "'+1". Only the first character counts, which is why a=b is
// unchanged.
TEST(ExportCsv, CellsAreQuotedAndFormulasNeutralised) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain memo", "plain memo"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "\"'+1\""},
        {"-2", "\"'-2\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        {"a=b", "a=b"},
        {"ünïcödé ⚡", "ünïcödé ⚡"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(exports::csv_cell(in), want) << in;
}

TEST(ExportCsv, EveryReceiptOfMyAgentsWithItsDirection) {
    // Direction depends on which side is mine: rc_2 is paid by ag_me and is out, rc_1 goes to
    // ag_me and is in, rc_4 has both sides mine and is self. rc_3 touches neither agent and is
    // dropped, as is the entry that is not an object. rc_4 has no `cents`, so its 0.05 comes from
    // `actual_cents`.
    const Json receipts = Json::array({
        Json{{"receipt_id", "rc_1"}, {"kind", "topup"}, {"agent_id", ""}, {"to_agent_id", "ag_me"}, {"cents", 1000},
             {"memo", "paper top-up"}, {"settled_at", kT0}},
        Json{{"receipt_id", "rc_2"}, {"kind", "transfer"}, {"agent_id", "ag_me"}, {"to_agent_id", "ag_bob"}, {"cents", 250},
             {"memo", "=cmd|' /C calc'!A0"}, {"settled_at", kT0 + 1500}},
        Json{{"receipt_id", "rc_3"}, {"kind", "transfer"}, {"agent_id", "ag_carol"}, {"to_agent_id", "ag_bob"}, {"cents", 7}},
        Json{{"receipt_id", "rc_4"}, {"kind", "settle"}, {"agent_id", "ag_me"}, {"to_agent_id", "ag_me2"},
             {"actual_cents", 5}, {"memo", "split, \"job\""}, {"settled_at", kT0}},
        Json{{"receipt_id", "rc_5"}, {"kind", "transfer"}, {"agent_id", "-ag_evil"}, {"to_agent_id", "ag_me2"}, {"cents", 1},
             {"memo", "@x"}, {"settled_at", kT0}},
        "not a receipt",
    });
    const std::string csv = exports::activity_csv(receipts, {"ag_me", "ag_me2"});
    // Rows keep the order of the input and are not sorted by time: rc_2 at 11:00:01 stands before
    // rc_4 at 11:00:00. Its 1500 ms are cut to one second, not rounded. The counterparty cell gets
    // the same guard as the memo, as "-ag_evil" shows, and rows end in CRLF.
    EXPECT_EQ(csv,
              "time,direction,counterparty,amount,memo,receipt_id,kind\r\n"
              "2027-01-03T11:00:00Z,in,,10.00,paper top-up,rc_1,topup\r\n"
              "2027-01-03T11:00:01Z,out,ag_bob,2.50,\"'=cmd|' /C calc'!A0\",rc_2,transfer\r\n"
              "2027-01-03T11:00:00Z,self,ag_me2,0.05,\"split, \"\"job\"\"\",rc_4,settle\r\n"
              "2027-01-03T11:00:00Z,in,\"'-ag_evil\",0.01,\"'@x\",rc_5,transfer\r\n");
}

// More receipts than the page lists are served, and all that belong to alice must reach the file.
// Bob's identity is on the same machine, but the export is for alice, so his payments to others
// stay out.
TEST_F(ExportTest, ActivityHoldsEveryReceiptNotOnlyTheFifteenShown) {
    sandbox_.write_identity("alice.json", Json{{"handle", "alice"}, {"tallyd", {{"agent_id", "ag_a"}, {"api_secret", "s"}}}}.dump());
    sandbox_.write_identity("bob.json", Json{{"handle", "bob"}, {"tallyd", {{"agent_id", "ag_b"}}}}.dump());
    Json receipts = Json::array();
    for (int i = 0; i < 40; ++i) {
        // Even numbers are paid by alice to bob, odd ones by bob to a third agent. That leaves
        // alice 20 of the 40, from rc_0 to rc_38.
        receipts.push_back(Json{{"receipt_id", "rc_" + std::to_string(i)}, {"kind", "transfer"},
                                {"agent_id", i % 2 == 0 ? "ag_a" : "ag_b"}, {"to_agent_id", i % 2 == 0 ? "ag_b" : "ag_z"},
                                {"cents", 100 + i}, {"memo", ""}, {"settled_at", kT0}});
    }
    ScriptedHttpClient http{CmdResult(receipts)};
    picker_.answers.push_back(std::optional<std::string>((out_ / "a.csv").string()));
    const Json args{{"me", "ALICE"}, {"tallyd", "http://127.0.0.1:9"}};
    const auto done = export_activity(Args(args), picker_, http);
    ASSERT_TRUE(done.ok()) << done.error();
    // One request serves the whole export; the path is appended to the address given in `tallyd`.
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].method, "GET");
    EXPECT_EQ(http.requests[0].url, "http://127.0.0.1:9/receipts");
    EXPECT_TRUE(picker_.asks.at(0).suggested.starts_with("alice-activity-")) << picker_.asks.at(0).suggested;
    EXPECT_TRUE(picker_.asks.at(0).suggested.ends_with(".csv"));
    const auto lines = testing::read_lines(out_ / "a.csv");
    ASSERT_EQ(lines.size(), 21u) << "the header and alice's 20 receipts";
    // Lines are split at the newline only, so the carriage return of the CSV row ending is still
    // there.
    EXPECT_EQ(lines[1], "2027-01-03T11:00:00Z,out,ag_b,1.00,,rc_0,transfer\r");
    // Index 20 is alice's twentieth receipt, i = 38, and 100 + 38 cents is 1.38.
    EXPECT_EQ(lines[20], "2027-01-03T11:00:00Z,out,ag_b,1.38,,rc_38,transfer\r");
}

// Takes the failures in the order in which the command meets them: no agent to export for, no
// answer from the service, an answer of the wrong shape.
TEST_F(ExportTest, ActivityRefusals) {
    const Json args{{"me", "alice"}, {"tallyd", "http://127.0.0.1:9"}};
    {
        // A usable reply is scripted, so the refusal comes from the missing identity alone, and no
        // request is sent.
        ScriptedHttpClient http{CmdResult(Json::array())};
        const auto done = export_activity(Args(args), picker_, http);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), "no claimed tallyd agent for @alice");
        EXPECT_TRUE(http.requests.empty());
    }
    // Written only now because the block above needs alice to have no agent; the two blocks below
    // need her to have one.
    sandbox_.write_identity("alice.json", Json{{"handle", "alice"}, {"tallyd", {{"agent_id", "ag_a"}}}}.dump());
    {
        ScriptedHttpClient http{CmdResult(fail(FailureKind::unreachable, "tallyd unreachable: refused"))};
        const auto done = export_activity(Args(args), picker_, http);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error_kind(), FailureKind::unreachable);
    }
    {
        // `receipts` holds a string where a list is needed. That is reported as bad_reply and not
        // taken for an empty activity.
        ScriptedHttpClient http{CmdResult(Json{{"receipts", "no"}})};
        const auto done = export_activity(Args(args), picker_, http);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error_kind(), FailureKind::bad_reply);
    }
    // The receipts are fetched and checked before the dialog opens, so a failure there costs the
    // person no choice of file.
    EXPECT_TRUE(picker_.asks.empty()) << "no dialog before the file can be made";
    EXPECT_TRUE(names_in(out_).empty());
}

// One picker serves all three calls, so `asks` adds up: the image request uses the only answer,
// the second finds none and is cancelled, and the refused third leaves the count at 2.
TEST(PickFile, AnswersThePathOnlyAndFiltersImages) {
    ScriptedPicker picker;
    picker.answers.push_back(std::optional<std::string>("/home/a/cat.png"));
    const Json image{{"kind", "image"}};
    const Json any{{"kind", "any"}};
    const auto chosen = pick_file(Args(image), picker);
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(*chosen, (Json{{"path", "/home/a/cat.png"}}));
    const auto cancelled = pick_file(Args(any), picker);
    ASSERT_TRUE(cancelled.ok());
    // A cancel is a success with a null path, so the page can tell it from a failure.
    EXPECT_EQ(*cancelled, (Json{{"path", nullptr}}));
    ASSERT_EQ(picker.asks.size(), 2u);
    EXPECT_FALSE(picker.asks[0].save);
    EXPECT_EQ(picker.asks[0].kind, PickKind::image);
    EXPECT_EQ(picker.asks[1].kind, PickKind::any);
    // An unknown kind is refused before the dialog instead of being treated as any file.
    const Json odd{{"kind", "video"}};
    const auto refused = pick_file(Args(odd), picker);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error_kind(), FailureKind::bad_input);
    EXPECT_EQ(picker.asks.size(), 2u);
}

TEST(ExportNames, SuggestedNamesAreOnePlainFileName) {
    // Pins the zone: at UTC+13, kT0 already falls on 4 January, and a local date would then differ
    // from the expected names.
    UtcZone utc;
    EXPECT_EQ(exports::suggested_file_name("bob", "txt", kT0), "bob-2027-01-03.txt");
    // Slashes and spaces become underscores, and so does a leading dot, which would hide the file.
    // In "../etc/x y" the second dot is no longer leading and stays, giving "_._etc_x_y".
    EXPECT_EQ(exports::suggested_file_name("../etc/x y", "csv", kT0), "_._etc_x_y-2027-01-03.csv");
    // An empty stem falls back to "export", so the name does not begin with the hyphen before the
    // date.
    EXPECT_EQ(exports::suggested_file_name("", "json", kT0), "export-2027-01-03.json");
}

}  // namespace
}  // namespace vesk

// search_history over the chat tool's history folder: bounds, the folder
// rules read_history keeps, what is found where, snippets as plain text, and
// an index that never answers from a file that changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/tools/chat_calls.hpp"
#include "commands/chat/chat_search.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::write_file;

// A list, never the one message itself (a one-element brace list is the element to nlohmann).
Json direct_file(const std::string& peer, const std::vector<Json>& msgs) {
    return Json{{"peer", peer}, {"convo_id", "cv_" + peer}, {"msgs", Json(msgs)}};
}

// The id is derived from ts, so messages with distinct times also have distinct ids.
Json text_msg(std::int64_t ts, const std::string& text, const std::string& dir = "in") {
    return Json{{"id", "m_" + std::to_string(ts)}, {"ts", ts}, {"text", text}, {"type", "msg"}, {"dir", dir}};
}

// The hit as the page cuts it out of the snippet (UTF-16 offsets).
std::u16string hit_of(const Json& result) {
    // The snippet is UTF-8 while the hit counts UTF-16 units, so the text is converted before
    // cutting. The decoder does no checks of its own and expects whole, valid UTF-8 sequences.
    const std::string snippet = result["snippet"].get<std::string>();
    std::u16string units;
    for (std::size_t i = 0; i < snippet.size();) {
        const auto b = static_cast<unsigned char>(snippet[i]);
        char32_t c = b;
        std::size_t len = 1;
        // The lead byte tells the length of the sequence and holds the top bits of the character;
        // each following byte adds six more.
        if (b >= 0xF0) { c = b & 0x07; len = 4; }
        else if (b >= 0xE0) { c = b & 0x0F; len = 3; }
        else if (b >= 0xC0) { c = b & 0x1F; len = 2; }
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(snippet[i + k]) & 0x3F);
        // Characters above U+FFFF take two units, a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, giving 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
        i += len;
    }
    // The pair is a start and an end, with the end excluded.
    const auto start = result["hit"][0].get<std::size_t>();
    const auto end = result["hit"][1].get<std::size_t>();
    EXPECT_LE(start, end);
    EXPECT_LE(end, units.size());
    return units.substr(start, end - start);
}

// Each test writes files for alice in a sandboxed home. Most search through the command, which
// uses the index shared by the process; tests about stamps or time budgets build a HistorySearch
// of their own and hand it dir directly.
class SearchHistory : public ::testing::Test {
protected:
    testing::ToolSandbox box;
    fs::path dir = box.home() / "data" / "history" / "alice";

    void SetUp() override { write_file(box.home() / "veskchat.py", ""); }

    // Indented output spreads over several lines, which suits a direct conversation. Group files
    // need one JSON value per line, so tests write those with write_file.
    void file(const std::string& name, const Json& content) const { write_file(dir / name, content.dump(2)); }

    // The default "Alice" differs in case from the folder alice, so ordinary searches also depend
    // on the handle being lower-cased.
    [[nodiscard]] CmdResult search(const std::string& query, std::int64_t limit = 50, const std::string& me = "Alice") const {
        return call(cmd_search_history, Json{{"me", me}, {"query", query}, {"limit", limit}});
    }

    // For searches expected to succeed: a failure is recorded and a null value returned, while
    // tests about refusals call search and look at the error.
    [[nodiscard]] Json found(const std::string& query, std::int64_t limit = 50) const {
        auto got = search(query, limit);
        EXPECT_TRUE(got) << got.error();
        return got ? *got : Json();
    }
};

TEST_F(SearchHistory, RefusesQueriesAndLimitsOutOfBounds) {
    file("bob.json", direct_file("bob", {text_msg(1, "hello")}));
    struct Bound {
        std::string query;
        std::int64_t limit;
        const char* error;  // nullptr: accepted
    };
    // 200 characters but 400 bytes in UTF-8. It must be accepted, and one more character makes 201
    // and is refused.
    std::string two_hundred_e_acute;
    for (int i = 0; i < 200; ++i) two_hundred_e_acute += "\u00e9";
    const std::vector<Bound> bounds = {
        {"", 10, "query must be 1..200 characters"},
        {" \t\n ", 10, "query must be 1..200 characters"},
        {std::string(201, 'a'), 10, "query must be 1..200 characters"},
        {std::string(200, 'a'), 10, nullptr},
        {two_hundred_e_acute, 10, nullptr},  // characters, not bytes
        {two_hundred_e_acute + "e", 10, "query must be 1..200 characters"},
        {"hello", 0, "limit must be 1..200"},
        {"hello", -3, "limit must be 1..200"},
        {"hello", 201, "limit must be 1..200"},
        {"hello", 1, nullptr},
        {"hello", 200, nullptr},
    };
    // Each limit is tried at its edges: 0 and 201 fail, 1 and 200 pass. A query of blanks is
    // refused like an empty one, although it is four characters long.
    for (const Bound& b : bounds) {
        const auto got = search(b.query, b.limit);
        if (b.error == nullptr) {
            EXPECT_TRUE(got) << b.query.size() << " / " << b.limit << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << b.query.size() << " / " << b.limit;
            EXPECT_EQ(got.error(), b.error);
            EXPECT_EQ(got.error_kind(), FailureKind::bad_input);
        }
    }
}

TEST_F(SearchHistory, KeepsToTheLimitNewestFirstAcrossConversations) {
    file("bob.json", direct_file("bob", {text_msg(1000, "pizza tonight?"), text_msg(3000, "more pizza"),
                                         text_msg(5000, "no more PIZZA")}));
    file("carol.json", direct_file("carol", {text_msg(2000, "pizza!"), text_msg(4000, "salad")}));
    // Hits from both files are merged by time, so carol's 2000 falls between bob's 3000 and 1000.
    // The salad message at 4000 must not appear.
    const Json all = found("pizza");
    std::vector<std::int64_t> times;
    for (const auto& r : all["results"]) times.push_back(r["ts"].get<std::int64_t>());
    EXPECT_EQ(times, (std::vector<std::int64_t>{5000, 3000, 2000, 1000}));
    EXPECT_EQ(all["more"], false);

    // Four messages match, so a limit of 2 keeps 5000 and 3000 and reports more as true. partial
    // is a separate flag for a search that ran out of time, and stays false here.
    const Json two = found("pizza", 2);
    ASSERT_EQ(two["results"].size(), 2u);
    EXPECT_EQ(two["results"][0]["ts"], 5000);
    EXPECT_EQ(two["results"][1]["ts"], 3000);
    EXPECT_EQ(two["more"], true);
    EXPECT_EQ(two["partial"], false);
}

TEST_F(SearchHistory, KeepsToTheOneConversationAskedFor) {
    // The file spells the peer "Bob", so the bounds "bob" and "BOB" both have to match without
    // regard to case.
    file("bob.json", direct_file("Bob", {text_msg(1000, "needle one"), text_msg(3000, "needle two")}));
    file("carol.json", direct_file("carol", {text_msg(2000, "needle for carol")}));
    write_file(dir / "group_grp_00aa.jsonl", "{\"from\":\"bob\",\"text\":\"needle in a group\",\"ts\":5000}\n");
    write_file(dir / "group_grp_00bb.jsonl", "{\"from\":\"bob\",\"text\":\"needle elsewhere\",\"ts\":6000}\n");
    // Starts from a search of everything and lays the bound over it, so a case names only the
    // members that matter to it.
    const auto within = [&](Json bound) {
        Json a{{"me", "alice"}, {"query", "NEEDLE"}, {"limit", 50}};
        a.update(bound);
        return call(cmd_search_history, a);
    };
    struct Case {
        Json bound;
        std::vector<std::int64_t> times;  // of the results, newest first
    };
    // Each message has its own ts, so the list of times alone tells which conversations answered.
    // A group id is trimmed and lower-cased before it is matched, and null bounds count as no
    // bound at all.
    const std::vector<Case> cases = {
        {{{"peer", "bob"}}, {3000, 1000}},
        {{{"peer", "BOB"}}, {3000, 1000}},
        {{{"peer", "carol"}}, {2000}},
        {{{"peer", "grp_00aa"}}, {}},  // a group is no peer
        {{{"peer", "nobody"}}, {}},
        {{{"groupId", "grp_00aa"}}, {5000}},
        {{{"groupId", " GRP_00BB "}}, {6000}},
        {{{"groupId", "grp_00cc"}}, {}},
        {{{"peer", nullptr}, {"groupId", nullptr}}, {6000, 5000, 3000, 2000, 1000}},
    };
    for (const Case& c : cases) {
        const auto got = within(c.bound);
        ASSERT_TRUE(got) << c.bound.dump() << ": " << got.error();
        std::vector<std::int64_t> times;
        for (const auto& r : (*got)["results"]) times.push_back(r["ts"].get<std::int64_t>());
        EXPECT_EQ(times, c.times) << c.bound.dump();
    }
    // An empty peer is an error where a null one is not. A malformed group id is refused, while a
    // well-formed but unknown one, such as grp_00cc above, just finds nothing.
    const std::vector<std::pair<Json, std::string>> refused = {
        {{{"peer", "bob"}, {"groupId", "grp_00aa"}}, "search one conversation: a peer or a groupId, not both"},
        {{{"peer", ""}}, "peer must not be empty"},
        {{{"groupId", "../bob"}}, "bad group id"},
    };
    for (const auto& [bound, error] : refused) {
        const auto got = within(bound);
        ASSERT_FALSE(got) << bound.dump();
        EXPECT_EQ(got.error(), error);
        EXPECT_EQ(got.error_kind(), FailureKind::bad_input);
    }
}

TEST_F(SearchHistory, HostileHandlesFindNothingOutsideTheirFolder) {
    file("bob.json", direct_file("bob", {text_msg(1, "needle")}));
    // What a climbing handle would reach: the data folder, the history root, another identity.
    write_file(box.home() / "data" / "secret.json", direct_file("secret", {text_msg(2, "needle")}).dump());
    write_file(box.home() / "data" / "history" / "stolen.json", direct_file("stolen", {text_msg(3, "needle")}).dump());
    // The explicit length 6 keeps the zero byte and what follows it; built from the literal alone,
    // the string would end at "al". "/etc" is there because joining an absolute path with
    // std::filesystem replaces the left side.
    const std::vector<std::string> hostile = {"..", ".", "alice/..", "../history/alice", "alice/../..", "/etc",
                                              std::string("al\0ice", 6)};
    // These handles get a successful, empty answer, the same as a handle with no history.
    for (const std::string& me : hostile) {
        const auto got = search("needle", 50, me);
        ASSERT_TRUE(got) << me << ": " << got.error();
        EXPECT_EQ((*got)["results"], Json::array()) << me;
    }
    // A link inside the folder is no history file, whatever it points at.
    fs::create_symlink(box.home() / "data" / "secret.json", dir / "linked.json");
    // Following the link would add a second hit with the peer "secret".
    const Json own = found("needle");
    ASSERT_EQ(own["results"].size(), 1u);
    EXPECT_EQ(own["results"][0]["peer"], "bob");
}

TEST_F(SearchHistory, APlantedFifoDoesNotStallTheSearch) {
    file("bob.json", direct_file("bob", {text_msg(1, "needle")}));
    // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does.
    // There is one for each kind of history file name, direct and group, and a search that waits
    // on either would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "group_grp_aa.jsonl").c_str(), 0600), 0);
    EXPECT_EQ(found("needle")["results"].size(), 1u);
}

TEST_F(SearchHistory, FindsTextsFileNamesMemosAndRecordedAmounts) {
    file("bob.json",
         direct_file("bob", {text_msg(1000, "see you at the Harbour"),
                             {{"id", "m_f"}, {"ts", 2000}, {"type", "file-manifest"}, {"dir", "out"},
                              {"text", "\U0001F4C4 file \u00b7 1.2 KB \u00b7 fid_ab12"}, {"name", "Quarterly-Report.pdf"}},
                             // The text is the payer's and claims another amount: only memo and cents count.
                             {{"id", "m_p"}, {"ts", 3000}, {"type", "payment"}, {"dir", "in"}, {"cents", 250},
                              {"verified", true}, {"memo", "rent share"},
                              {"text", "\u26a1 bob sent you 999.00 B-VESKS \u2014 harbour \u00b7 settle id r_1"}}}));
    write_file(dir / "group_grp_0123456789ab.jsonl",
               "{\"from\":\"carol\",\"id\":\"g1\",\"text\":\"harbour walk on Sunday\",\"ts\":4000}\n");

    struct Expect {
        const char* query;
        std::vector<std::string> fields;  // of the results, newest first
    };
    // Each query must match in exactly the fields listed. "2.5" finds the amount because 250 cents
    // are searched as the text "2.50", while "999" stands only in the payer's text and finds
    // nothing.
    const std::vector<Expect> cases = {
        {"harbour", {"text", "text"}},  // the group's and bob's text, not the payment's
        {"quarterly-report", {"name"}},
        {"RENT", {"memo"}},
        {"2.50", {"amount"}},
        {"2.5", {"amount"}},
        {"999", {}},
        {"settle id", {}},
    };
    for (const Expect& c : cases) {
        const Json got = found(c.query);
        std::vector<std::string> fields;
        for (const auto& r : got["results"]) fields.push_back(r["field"].get<std::string>());
        EXPECT_EQ(fields, c.fields) << c.query;
    }

    const Json pay = found("rent")["results"][0];
    EXPECT_EQ(pay["kind"], "direct");
    EXPECT_EQ(pay["peer"], "bob");
    // The index is the zero-based place in msgs, not a rank among the hits: the payment is the
    // third message.
    EXPECT_EQ(pay["index"], 2);
    EXPECT_EQ(pay["id"], "m_p");
    EXPECT_EQ(pay["type"], "payment");
    EXPECT_EQ(pay["cents"], 250);
    EXPECT_EQ(pay["verified"], true);
    EXPECT_EQ(pay["snippet"], "rent share");

    const Json group = found("sunday")["results"][0];
    EXPECT_EQ(group["kind"], "group");
    // The group id comes from the file name, without the "group_" prefix and the ".jsonl" ending;
    // the lines themselves do not carry it.
    EXPECT_EQ(group["group_id"], "grp_0123456789ab");
    EXPECT_EQ(group["from"], "carol");
    EXPECT_EQ(group["index"], 0);
    EXPECT_FALSE(group.contains("peer"));
}

TEST_F(SearchHistory, IsCaseBlindBeyondAsciiAndMarksTheHitInPageUnits) {
    // Two emoji before the hit make the ways of counting disagree: in this text the L stands at
    // byte 9, character 3 and UTF-16 unit 5. Offsets in any unit but the last would cut out the
    // wrong text.
    file("bob.json", direct_file("bob", {text_msg(1, "\U0001F600\U0001F600 L'\u00c9COLE est ferm\u00e9e"),
                                         text_msg(2, "\u0391\u03b8\u0397\u039d\u0391 \u2014 \u041c\u041e\u0421\u041a\u0412\u0410"),
                                         text_msg(3, "\uff36\uff25\uff33\uff2b")}));
    struct Blind {
        const char* query;
        std::u16string hit;
    };
    // The cases cover accented Latin, Greek, Cyrillic and fullwidth Latin. Each expected hit keeps
    // the case of the message, since the snippet must show the text as written and not its folded
    // form.
    const std::vector<Blind> cases = {
        {"l'\u00e9cole", u"L'\u00c9COLE"},
        {"FERM\u00c9E", u"ferm\u00e9e"},
        {"\u03b1\u03b8\u03b7\u03bd\u03b1", u"\u0391\u03b8\u0397\u039d\u0391"},
        {"\u043c\u043e\u0441\u043a\u0432\u0430", u"\u041c\u041e\u0421\u041a\u0412\u0410"},
        {"\uff56\uff45\uff53\uff4b", u"\uff36\uff25\uff33\uff2b"},
    };
    for (const Blind& c : cases) {
        const Json got = found(c.query);
        // Exactly one hit also shows that folding does not make a query match one of the other
        // messages.
        ASSERT_EQ(got["results"].size(), 1u) << c.query;
        EXPECT_EQ(hit_of(got["results"][0]), c.hit) << c.query;
    }
}

TEST_F(SearchHistory, SnippetsArePlainTextAroundTheHit) {
    // Long enough on both sides of the hit that the snippet has to drop text at each end.
    const std::string before(120, 'x');
    const std::string after(150, 'y');
    file("bob.json",
         direct_file("bob", {text_msg(1, "<img src=x onerror=alert(1)> the needle <b>here</b>"),
                             text_msg(2, "=HYPERLINK(\"http://evil.example\",\"needle\")"),
                             text_msg(3, "line one\nthe needle\tline two"),
                             text_msg(4, before + " needle " + after)}));
    const Json got = found("needle");
    ASSERT_EQ(got["results"].size(), 4u);
    // Newest first: the long one is cut on both sides with an ellipsis.
    const Json& cut = got["results"][0];
    const std::string snippet = cut["snippet"].get<std::string>();
    // Finding the ellipsis at position 0 means the snippet starts with it. The next check takes
    // three bytes, the length of that character in UTF-8.
    EXPECT_EQ(snippet.rfind("\u2026", 0), 0u);
    EXPECT_EQ(snippet.substr(snippet.size() - 3), "\u2026");
    // The whole message is 278 bytes and this bound is 270, so a snippet that kept everything
    // would fail.
    EXPECT_LT(snippet.size(), before.size() + after.size());
    EXPECT_EQ(hit_of(cut), u"needle");
    // The line break and the tab each come back as a space, and the hit offsets must still fit the
    // changed text.
    EXPECT_EQ(got["results"][1]["snippet"], "line one the needle line two");
    EXPECT_EQ(hit_of(got["results"][1]), u"needle");
    // Markup and formulas come back exactly as written: the page shows them as text.
    EXPECT_EQ(got["results"][2]["snippet"], "=HYPERLINK(\"http://evil.example\",\"needle\")");
    EXPECT_EQ(got["results"][3]["snippet"], "<img src=x onerror=alert(1)> the needle <b>here</b>");
    EXPECT_EQ(hit_of(got["results"][3]), u"needle");
    // A hit never spans two fields of a message.
    file("carol.json", direct_file("carol", {{{"ts", 9}, {"type", "file-manifest"}, {"text", "abc"}, {"name", "def"}}}));
    // The fields hold "abc" and "def"; run together without a break they would contain "cd".
    EXPECT_EQ(found("cd")["results"].size(), 0u);
}

TEST_F(SearchHistory, CountsGroupMessagesAsTheGroupViewDrawsThem) {
    write_file(dir / "group_grp_00aa.jsonl",
               "{\"from\":\"carol\",\"text\":\"first\",\"ts\":1}\n"
               "\n"
               "{not json\n"
               "42\n"
               "{\"from\":\"dave\",\"text\":\"the target\",\"ts\":2}\n");
    // Names the group commands would refuse are no group.
    write_file(dir / "group_GRP-bad.jsonl", "{\"from\":\"x\",\"text\":\"the target\",\"ts\":3}\n");
    // Here the id between the prefix and the ending is empty.
    write_file(dir / "group_.jsonl", "{\"from\":\"x\",\"text\":\"the target\",\"ts\":3}\n");
    // Counting goes carol 0, the number 42 is 1, dave 2. The blank line and the line that does not
    // parse take no index. The two badly named files hold the same words, so accepting either
    // would raise the number of results.
    const Json got = found("target");
    ASSERT_EQ(got["results"].size(), 1u);
    EXPECT_EQ(got["results"][0]["group_id"], "grp_00aa");
    EXPECT_EQ(got["results"][0]["index"], 2);  // the number line is a message, as veskchat_grecv counts it
}

TEST_F(SearchHistory, TwoFilesOfOnePeerAnswerOnlyForTheOneOnScreen) {
    file("bob.json", direct_file("bob", {text_msg(1, "needle")}));
    // The same peer once case is ignored, and both files hold a match. Only the number of results
    // is checked, so the test does not settle which file answers.
    file("bob-old.json", direct_file("Bob", {text_msg(2, "needle")}));
    EXPECT_EQ(found("needle")["results"].size(), 1u);
}

TEST_F(SearchHistory, NeverAnswersFromAFileRewrittenSinceItWasRead) {
    // Trusting stamps at once, so only the stamp can tell the rewrite.
    HistorySearch index(std::chrono::nanoseconds(0));
    // "alpha" and the later "omega" have the same length, so the rewrite leaves the file size
    // unchanged.
    file("bob.json", direct_file("bob", {text_msg(1, "alpha")}));
    const auto first = index.search(dir, "alpha", 10);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["results"].size(), 1u);

    // Same size, and the modification time put back: the change time still moves.
    struct stat before {};
    ASSERT_EQ(::stat((dir / "bob.json").c_str(), &before), 0);
    // The change time advances in ticks; without the pause the rewrite could fall within the same
    // tick and leave the stamp identical.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file("bob.json", direct_file("bob", {text_msg(1, "omega")}));
    // UTIME_OMIT leaves the access time alone; the second entry restores the old modification
    // time. A program cannot set the change time this way, and the call itself moves it.
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "bob.json").c_str(), times, 0), 0);

    const auto old_word = index.search(dir, "alpha", 10);
    ASSERT_TRUE(old_word) << old_word.error();
    // Both halves matter: the old word must be gone and the new one found. Answering from the kept
    // text would fail the two checks.
    EXPECT_EQ((*old_word)["results"].size(), 0u);
    EXPECT_EQ((*index.search(dir, "omega", 10))["results"].size(), 1u);

    // Entries for files that have gone must not answer either, and a folder that has gone is an
    // empty result, not an error.
    fs::remove(dir / "bob.json");
    EXPECT_EQ((*index.search(dir, "omega", 10))["results"].size(), 0u);
    fs::remove_all(dir);
    EXPECT_EQ((*index.search(dir, "omega", 10))["results"], Json::array());
}

TEST_F(SearchHistory, AnIndexStillSettlingReadsAgainThroughTheCommand) {
    // The process's index: a file written just now is read again on every
    // search until its stamp has settled, so back-to-back rewrites are seen.
    for (const char* word : {"first", "second", "third"}) {
        file("dan.json", direct_file("dan", {text_msg(1, word)}));
        const Json got = found(word);
        // Each word replaces the one before it in the same file, so an answer from the earlier
        // text would find nothing.
        ASSERT_EQ(got["results"].size(), 1u) << word;
        EXPECT_EQ(got["results"][0]["snippet"], word);
    }
}

TEST_F(SearchHistory, ATimeBudgetSpentAnswersWithWhatItHas) {
    file("bob.json", direct_file("bob", {text_msg(1, "needle")}));
    // The second argument is the time budget. At zero it is spent before bob.json can be read.
    HistorySearch spent(std::chrono::nanoseconds(0), std::chrono::milliseconds(0));
    const auto got = spent.search(dir, "needle", 10);
    ASSERT_TRUE(got) << got.error();
    // The search still succeeds, and partial is what lets a caller tell this empty list from a
    // real lack of matches.
    EXPECT_EQ((*got)["partial"], true);
    EXPECT_EQ((*got)["results"], Json::array());
    // A file left unread is read by the next search that has time.
    HistorySearch ample(std::chrono::nanoseconds(0));
    EXPECT_EQ((*ample.search(dir, "needle", 10))["partial"], false);
    EXPECT_EQ((*ample.search(dir, "needle", 10))["results"].size(), 1u);
}

TEST_F(SearchHistory, BrokenAndOddFilesAreSkippedWithoutAWord) {
    // Cut off in the middle of a message: the word is in the bytes, but the file does not parse
    // and so gives no hit.
    write_file(dir / "torn.json", "{\"peer\":\"eve\",\"msgs\":[{\"text\":\"needle\"");
    file("nopeer.json", Json{{"msgs", Json::array({text_msg(1, "needle")})}});
    // The list holds a string, a number, an object whose text is not a string, and one proper
    // message. The first three give no hit but keep their places, so the hit has index 3.
    file("odd.json", direct_file("odd", {"needle", 7, {{"text", {{"nested", "needle"}}}}, text_msg(5, "a needle")}));
    const Json got = found("needle");
    ASSERT_EQ(got["results"].size(), 1u);
    EXPECT_EQ(got["results"][0]["peer"], "odd");
    EXPECT_EQ(got["results"][0]["index"], 3);
}

TEST(SearchAmounts, ShowsCentsAsThePageDoes) {
    EXPECT_EQ(amount_text(250), "2.50");
    // The part after the point is padded to two digits: 5 cents must not read as "0.5".
    EXPECT_EQ(amount_text(5), "0.05");
    EXPECT_EQ(amount_text(0), "0.00");
    EXPECT_EQ(amount_text(-125), "-1.25");
    // The smallest value has no positive counterpart in 64 signed bits, so negating it as a signed
    // number would overflow. All its digits must still come out.
    EXPECT_EQ(amount_text(INT64_MIN), "-92233720368547758.08");
}

}  // namespace
}  // namespace vesk

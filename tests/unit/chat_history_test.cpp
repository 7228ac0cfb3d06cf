// read_history over the chat tool's history folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "../fixtures/tools/chat_calls.hpp"
#include "commands/chat/chat.hpp"
#include "commands/chat/chat_history.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::write_file;

// Each test gets its own sandboxed home and writes history files for the identity alice. Tests
// then go through the command itself, so handle folding, folder rules and summaries are checked
// together.
class ReadHistory : public ::testing::Test {
protected:
    // Must stay declared before dir, whose initializer calls box.home(); members are initialized
    // in declaration order.
    testing::ToolSandbox box;
    fs::path dir = box.home() / "data" / "history" / "alice";

    // An empty veskchat.py is enough to make the folder count as the tool's home; without it the
    // command fails, as the last test here shows.
    void SetUp() override { write_file(box.home() / "veskchat.py", ""); }

    // The file name is given apart from the peer inside, because tests need names that disagree
    // with the content.
    void conversation(const std::string& file, const Json& history) const { write_file(dir / file, compact(history)); }

    static Json convo(const std::string& peer, const Json& msgs) {
        return Json{{"peer", peer}, {"convo_id", "c-" + peer}, {"msgs", msgs}};
    }

    // A null peer asks for the conversation list. "Alice" in capitals must reach the folder alice,
    // so each test using this also relies on the handle being lower-cased.
    [[nodiscard]] Json list() const {
        auto got = call(cmd_read_history, Json{{"me", "Alice"}, {"peer", nullptr}});
        EXPECT_TRUE(got) << got.error();
        return got ? *got : Json();
    }

    // Keeps the order of the result, which the sorting tests compare.
    static std::vector<std::string> peers(const Json& result) {
        std::vector<std::string> out;
        for (const auto& summary : result["convos"]) out.push_back(summary["peer"].get<std::string>());
        return out;
    }
};

// A missing folder is a normal state for a new handle: both the list and the thread request
// succeed, with an empty list and a null thread.
TEST_F(ReadHistory, HandleThatNeverChattedHasNothing) {
    for (const Json& peer : {Json(nullptr), Json("bob")}) {
        const auto got = call(cmd_read_history, Json{{"me", "nobody"}, {"peer", peer}});
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, (Json{{"convos", Json::array()}, {"thread", nullptr}}));
    }
}

TEST_F(ReadHistory, HistoryPathThatIsAFileIsNotAnError) {
    // Puts a plain file where the identity's folder would be, so listing it as a directory cannot
    // work.
    write_file(box.home() / "data" / "history" / "alice", "not a folder");
    EXPECT_EQ(list(), (Json{{"convos", Json::array()}, {"thread", nullptr}}));
}

// The summary describes the element at the end of msgs, here the payment with ts 2000. Being a
// payment, it also carries last_cents and last_verified.
TEST_F(ReadHistory, SummarisesTheLastMessage) {
    conversation("bob.json", convo("bob", {{{"ts", 1000}, {"text", "hi"}, {"type", "msg"}, {"dir", "in"}, {"ctr", 0}},
                                           {{"ts", 2000}, {"text", "\u26a1 paid"}, {"type", "payment"},
                                            {"dir", "out"}, {"ctr", 1}, {"cents", 250}, {"verified", true}}}));
    EXPECT_EQ(list()["convos"], Json::array({{{"peer", "bob"},
                                              {"convo_id", "c-bob"},
                                              {"count", 2},
                                              {"last_ts", 2000},
                                              {"last_text", "\u26a1 paid"},
                                              {"last_type", "payment"},
                                              {"last_dir", "out"},
                                              {"last_cents", 250},
                                              {"last_verified", true}}}));
}

// The payer writes the text; only the tool's record says what was paid and
// whether the ledger confirmed it.
TEST_F(ReadHistory, APaymentSummaryCarriesOnlyTheRecordedCentsAndConfirmation) {
    // cents and verified are the expected summary values, extra is what the file records. A null
    // cents means the recorded value was absent or not an integer.
    const struct {
        const char* name;
        Json extra;
        Json cents;
        bool verified;
    } cases[] = {
        {"unconfirmed", {{"cents", 50000}, {"verified", false}}, 50000, false},
        {"no flag", {{"cents", 50000}}, 50000, false},
        {"flag not a boolean", {{"cents", 7}, {"verified", "true"}}, 7, false},
        {"cents not an integer", {{"cents", "500"}, {"verified", true}}, nullptr, true},
        {"no cents", {{"verified", true}}, nullptr, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Json message{{"ts", 1}, {"text", "\u26a1 bob sent you 500.00 B-VESKS"}, {"type", "payment"}, {"dir", "in"}};
        // Lays the case's members over a payment whose text claims 500.00, so an amount taken from
        // the text would differ from the expected cents.
        message.update(cases[i].extra);
        conversation("p" + std::to_string(i) + ".json", convo("p" + std::to_string(i), Json::array({message})));
    }
    std::map<std::string, Json> by_peer;
    const Json listed = list();
    // Keyed by peer because the messages share one ts, which leaves their order to the directory
    // listing. The size check comes first, since looking up a missing peer in the map would
    // quietly create a null entry.
    for (const auto& s : listed["convos"]) by_peer[s["peer"].get<std::string>()] = s;
    ASSERT_EQ(by_peer.size(), std::size(cases)) << listed.dump();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json& summary = by_peer["p" + std::to_string(i)];
        EXPECT_EQ(summary["last_cents"], cases[i].cents) << cases[i].name;
        EXPECT_EQ(summary["last_verified"], cases[i].verified) << cases[i].name;
    }
}

TEST_F(ReadHistory, MissingMembersTakeTheirDefaults) {
    conversation("empty.json", Json{{"peer", "bob"}, {"msgs", Json::array()}});
    conversation("bare.json", Json{{"peer", 7}, {"msgs", "not a list"}});
    conversation("partial.json", Json{{"peer", "carol"}, {"msgs", {{{"ts", 5}}}}});
    // The summaries are compared whole, so last_cents and last_verified must also be absent when
    // the last message is no payment.
    const Json defaults{{"convo_id", nullptr}, {"count", 0}, {"last_ts", 0}, {"last_text", ""},
                        {"last_type", "msg"}, {"last_dir", "in"}};
    std::map<std::string, Json> by_peer_count;
    const Json listed = list();
    // The key joins peer and count, as in "bob/0" or "carol/1". The file whose peer is the number
    // 7 is listed with an empty peer and so lands under "/0".
    for (const auto& s : listed["convos"]) by_peer_count[s["peer"].get<std::string>() + "/" + s["count"].dump()] = s;
    ASSERT_EQ(by_peer_count.size(), 3U);
    Json empty = defaults;
    empty["peer"] = "bob";
    EXPECT_EQ(by_peer_count["bob/0"], empty);
    Json bare = defaults;
    bare["peer"] = "";
    EXPECT_EQ(by_peer_count["/0"], bare);
    Json partial = defaults;
    partial.update(Json{{"peer", "carol"}, {"count", 1}, {"last_ts", 5}});
    EXPECT_EQ(by_peer_count["carol/1"], partial);
}

// The files with a wrong name hold the same valid conversation as bob.json, so accepting one would
// add a second "bob" to the list.
TEST_F(ReadHistory, OnlyLowerCaseDotJsonFilesAreConversations) {
    const Json one = convo("bob", {{{"ts", 1}}});
    conversation("bob.json", one);
    conversation("group_grp_0123456789ab.jsonl", one);
    conversation("upper.JSON", one);
    // A name that is only ".json" has no extension by the rules of std::filesystem; the dot starts
    // the name.
    conversation(".json", one);
    conversation("notes.txt", one);
    write_file(dir / "broken.json", "{\"peer\": \"bob\", \"msgs\": [");
    write_file(dir / "latin1.json", "{\"peer\": \"b\xe9\", \"msgs\": []}");
    // A folder may carry a matching name too and must be passed over without failing the listing.
    fs::create_directories(dir / "folder.json");
    EXPECT_EQ(peers(list()), std::vector<std::string>{"bob"});
}

// The fraction and the text both stand for later times than "late", yet they sort as zero and come
// after "early". Only integer times take part in the order.
TEST_F(ReadHistory, NewestFirstAndNonIntegerTimesCountAsZero) {
    conversation("a.json", convo("early", {{{"ts", 1'700'000'000'000LL}}}));
    conversation("b.json", convo("late", {{{"ts", 1'700'000'005'000LL}}}));
    conversation("c.json", convo("fraction", {{{"ts", 1'700'000'010'000.5}}}));
    conversation("d.json", convo("text", {{{"ts", "1700000020000"}}}));
    const Json got = list();
    const auto order = peers(got);
    ASSERT_EQ(order.size(), 4U);
    EXPECT_EQ(order[0], "late");
    EXPECT_EQ(order[1], "early");
    // Both zero-keyed ones come last, with their stored values passed through.
    EXPECT_EQ(std::set<std::string>(order.begin() + 2, order.end()), (std::set<std::string>{"fraction", "text"}));
    // Searched by peer, since the order of the two zero-keyed entries is not fixed.
    for (const auto& summary : got["convos"]) {
        if (summary["peer"] == "fraction") {
            EXPECT_EQ(summary["last_ts"], Json(1'700'000'010'000.5));
        }
        if (summary["peer"] == "text") {
            EXPECT_EQ(summary["last_ts"], Json("1700000020000"));
        }
    }
}

TEST_F(ReadHistory, EqualTimesComeBackInReverseListingOrder) {
    for (const char* peer : {"p1", "p2", "p3", "p4", "p5"}) conversation(std::string(peer) + ".json", convo(peer, {{{"ts", 9}}}));
    std::vector<std::string> listing;
    // The order of a directory listing is unspecified, so the expectation is taken from the folder
    // itself. The stem can stand for the peer because each file here is named after its peer.
    for (const auto& entry : fs::directory_iterator(dir)) listing.push_back(entry.path().stem().string());
    std::reverse(listing.begin(), listing.end());
    EXPECT_EQ(peers(list()), listing);
}

// The file is called x1.json, so the peer must be matched against the member inside it and not the
// file name. Members the summary does not know, such as "extra" and "more", must survive in the
// thread.
TEST_F(ReadHistory, PeerGivenInCapitalsFindsTheWholeFile) {
    const Json bob = Json{{"peer", "bob"}, {"convo_id", {{"k", 1}}}, {"msgs", {{{"ts", 1}, {"extra", true}}}}, {"more", 2}};
    conversation("x1.json", bob);
    conversation("x2.json", convo("carol", Json::array()));
    const auto got = call(cmd_read_history, Json{{"me", "alice"}, {"peer", "BOB"}});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (Json{{"convos", Json::array()}, {"thread", bob}}));
    const auto none = call(cmd_read_history, Json{{"me", "alice"}, {"peer", "dave"}});
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, (Json{{"convos", Json::array()}, {"thread", nullptr}}));
}

// Joined to the history folder, ".." would reach data and its secret.json, and "../history/alice"
// would come back to the folder holding bob.json. The command answers with an empty list, not an
// error.
TEST_F(ReadHistory, HandleCannotClimbOutOfTheHistoryFolder) {
    conversation("bob.json", convo("bob", {{{"ts", 1}}}));
    write_file(box.home() / "data" / "secret.json", compact(convo("secret", Json::array())));
    for (const char* me : {"..", "alice/..", "../history/alice"}) {
        const auto got = call(cmd_read_history, Json{{"me", me}, {"peer", nullptr}});
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ((*got)["convos"], Json::array()) << me;
    }
}

TEST_F(ReadHistory, NoHomeIsAnError) {
    fs::remove(box.home() / "veskchat.py");
    // HOME and the working directory are pointed into the sandbox so that a home on the machine
    // running the test cannot change the answer.
    testing::ScopedEnv home_dir("HOME", box.root().string());
    testing::ScopedCwd cwd(box.root());
    const auto got = call(cmd_read_history, Json{{"me", "alice"}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "veskchat home not found \u2014 set VESKCHAT_HOME to the dir containing veskchat.py");
}

}  // namespace
}  // namespace vesk

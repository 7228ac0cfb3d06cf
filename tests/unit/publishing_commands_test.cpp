// Publishing commands against scripted dovovud.py and rivararorovu.py found
// beside the veskchat home, and the rule that turns a tool run into a result.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../fixtures/vault/scripted_tools.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/publishing/publishing.hpp"
#include "commands/publishing/publishing_checks.hpp"
#include "commands/publishing/publishing_home.hpp"
#include "commands/publishing/publishing_runner.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::run_record;
using testing::ScriptedTool;
using testing::ScriptedToolRunner;
using testing::SiblingMachine;
using Strings = std::vector<std::string>;

// Each test gets its own machine with both scripted tools in place. Commands go through the static
// SiblingMachine::call, which is not handed the fixture, so a test sets up the tool's answers
// first, makes the call, and then reads the recorded runs to see what the tool was asked to do.
class PublishingCommands : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and both tools
    // below are made from this machine.
    SiblingMachine machine;
    ScriptedTool locked = machine.locked_tool();
    ScriptedTool channels = machine.channel_tool();

    /// The tool's next run lists `listings` (the purchase reads them first);
    /// every run after it answers `buy`.
    void list_then(const Json& listings, const Json& buy) const {
        Json replies = Json::array();
        // Replies are matched to runs by position, counted from the tool's first run, so runs
        // already recorded need a filler entry. After two earlier runs the array is {}, {},
        // listings, buy; without the fillers the next run would be given an answer meant for a
        // later one.
        for (std::size_t i = 0; i < locked.calls().size(); ++i) replies.push_back(Json::object());
        // The indented dump spreads the listings over several lines, so the command has to parse
        // the whole output and cannot rely on its last line.
        replies.push_back(Json{{"stdout", Json{{"listings", listings}}.dump(2) + "\n"}});
        replies.push_back(buy);
        locked.answer_with(replies);
    }

    /// As list_then, with one listing `id` at `cents` and the purchase printing `out`.
    void sell_then(const std::string& id, std::int64_t cents, const std::string& out) const {
        list_then(Json::array({Json{{"listing_id", id}, {"price_cents", cents}, {"title", "t"}}}),
                  Json{{"stdout", out}, {"code", 0}});
    }
};

// ---- result rule ----------------------------------------------------------

struct OutcomeCase {
    const char* name;
    // Held as Json and not as an int so that null can stand for a run that ended without an exit
    // code.
    Json code;
    std::string out;
    std::string err;
    Json value;         // expected when `error` is empty
    std::string error;  // expected error text
};

// On exit code 0 the output becomes its JSON, where a one-line value after a note also counts, or
// else {"raw": text} with its whitespace kept. On any other code the error text is taken from the
// JSON error member first, then from stderr, then from a fixed sentence. Line breaks in it become
// spaces, and a long text is cut.
TEST(PublishingOutcome, JsonOrRawOnSuccessElseTheShortError) {
    const std::string long_error(300, 'e');
    // 219 ASCII bytes then a two-byte character across the 220-byte cut.
    const std::string split_char = std::string(219, 'a') + "\u00e9" + "tail";
    // The last two rows fix the cut at 220 bytes. 300 letters become 220 plus an ellipsis, so the
    // ellipsis comes on top of the limit. In split_char the two-byte character fills bytes 220 and
    // 221, so a plain cut would leave half of it; the text must fall back to 219 bytes before the
    // ellipsis is added.
    const std::vector<OutcomeCase> cases{
        {"pretty object over many lines", 0, "{\n  \"posts\": [\n    {\"seq\": 1}\n  ]\n}\n", "",
         Json{{"posts", {Json{{"seq", 1}}}}}, ""},
        {"note then one-line array", 0, "synced\n[1,2]\n", "", Json::array({1, 2}), ""},
        {"plain text kept untrimmed", 0, "  posted #4\n", "", Json{{"raw", "  posted #4\n"}}, ""},
        {"empty output", 0, "", "", Json{{"raw", ""}}, ""},
        {"error member on exit 3", 3, "{\"error\": \"listing sold out\\nretry later\"}\n", "", nullptr,
         "listing sold out retry later"},
        {"JSON without error, stderr", 1, "{\"ok\": false}\n", "relay down\n", nullptr, "relay down"},
        {"JSON without error, nothing else", 1, "[]\n", "", nullptr, "rerozoz CLI failed"},
        {"text and stderr", 2, "Usage: ...\n", "bad option --x\n", nullptr, "bad option --x"},
        {"nothing at all", 1, "", "", nullptr, "rerozoz CLI failed"},
        {"killed by a signal", nullptr, "{\"ok\": true}\n", "", nullptr, "rerozoz CLI failed"},
        {"300-byte error", 1, "{\"error\": \"" + long_error + "\"}", "", nullptr, std::string(220, 'e') + "\u2026"},
        {"cut inside a character", 1, "", split_char, nullptr, std::string(219, 'a') + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ok member is derived from the code. A null code does not equal 0, so the run killed
        // by a signal counts as failed even though its output is valid JSON with a true ok member.
        const auto result =
            publishing_outcome(Json{{"code", c.code}, {"ok", c.code == 0}, {"stdout", c.out}, {"stderr", c.err}});
        // An empty error marks a row that must succeed; in the failing rows value is null and is
        // not compared.
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, c.value);
        } else {
            // The streamed message is evaluated just when the assertion fails, which is when a
            // value exists, so result->dump() does not touch an empty result.
            ASSERT_FALSE(result) << result->dump();
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// ---- listings and unlocking -----------------------------------------------

TEST_F(PublishingCommands, ListingsAddTheIdentityOnlyWhenGiven) {
    locked.answer("{\n  \"listings\": [\n    {\"listing_id\": \"lst_1\"}\n  ]\n}\n");
    // The handle is trimmed and lowercased before it reaches the tool, so " Alice " becomes alice.
    // A handle of blanks counts as not given: the --as pair is dropped altogether and no empty
    // argument is passed.
    for (const auto& [me, argv] : std::vector<std::pair<std::string, Strings>>{
             {" Alice ", {"listings", "--json", "--as", "alice"}}, {"  ", {"listings", "--json"}}}) {
        SCOPED_TRACE(me);
        const auto result = SiblingMachine::call("dovovud_listings", {{"me", me}});
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, (Json{{"available", true}, {"listings", {Json{{"listing_id", "lst_1"}}}}}));
        EXPECT_EQ(locked.last_argv(), argv);
        // The tool runs with the machine's root as its working directory. The expected side is
        // canonical because a temporary folder may be reached through a symbolic link, which would
        // make equal folders differ as text.
        EXPECT_EQ(fs::path(locked.calls().back()["cwd"].get<std::string>()), fs::canonical(machine.root()));
    }
}

TEST_F(PublishingCommands, BuyUnlockSavesIntoTheIdentitysDownloadsAndReportsThePath) {
    // A purchase takes two runs of the same tool, first the listings and then buy-unlock, so both
    // answers have to be queued before the call.
    sell_then("lst_1", 250, "paying\n\u2714 UNLOCKED lst_1 \u2192 /tmp/x/song.ogg\n");
    const auto result = SiblingMachine::call("dovovud_buy_unlock",
                                             {{"me", " Alice"}, {"listingId", " lst_1 "}, {"priceCents", 250}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"unlocked", true}, {"path", "/tmp/x/song.ogg"}}));
    // The download folder lies under the chat home, not beside the tool, and ends in the
    // normalised handle: " Alice" saves into alice.
    const auto out_dir = fs::canonical(machine.chat_home()) / "data" / "downloads" / "alice";
    const auto runs = locked.calls();
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[0]["argv"].get<Strings>(), (Strings{"listings", "--json", "--as", "alice"}));
    EXPECT_EQ(runs[1]["argv"].get<Strings>(), (Strings{"buy-unlock", "lst_1", "--as", "alice", "--out", out_dir.string()}));

    // The first UNLOCKED line has no arrow and the second has one. The path is not picked up from
    // the later line, yet the purchase still counts as unlocked: the answer then carries a note
    // and the output with its line breaks turned into spaces, so the user can find the file.
    sell_then("lst_1", 250, "\u2714 UNLOCKED lst_1 (saved)\n\u2714 UNLOCKED lst_1 \u2192 /tmp/x/late.ogg\n");
    const auto unparsed =
        SiblingMachine::call("dovovud_buy_unlock", {{"me", "alice"}, {"listingId", "lst_1"}, {"priceCents", 250}});
    ASSERT_TRUE(unparsed) << unparsed.error();
    EXPECT_EQ(*unparsed, (Json{{"unlocked", true},
                               {"note", "unlock completed \u2014 output path not parsed"},
                               {"stdout", "\u2714 UNLOCKED lst_1 (saved) \u2714 UNLOCKED lst_1 \u2192 /tmp/x/late.ogg"}}));
}

TEST_F(PublishingCommands, BuyUnlockRefusesAHandleThatLeavesTheDownloadsFolder) {
    // The tool is set to answer with a successful unlock, so a handle that slipped past the check
    // would show up as a success or a different error and not be hidden by a failing tool.
    locked.answer("\u2714 UNLOCKED lst_1 \u2192 /tmp/x/song.ogg\n");
    const std::size_t runs_before = locked.calls().size();
    // The handle becomes a folder name under downloads, so dots, separators and a NUL byte are
    // refused. The last value needs its explicit length of 6: built from the literal alone, the
    // string would end at the NUL and be the harmless handle "al".
    for (const std::string& me : std::vector<std::string>{"..", ".", "../bob", "a/b", std::string("al\0ice", 6)}) {
        SCOPED_TRACE(me);
        const auto result =
            SiblingMachine::call("dovovud_buy_unlock", {{"me", me}, {"listingId", "lst_1"}, {"priceCents", 100}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "invalid handle");
    }
    EXPECT_EQ(locked.calls().size(), runs_before);  // the tool never ran, nothing was paid
}

// Builds n euro signs of three UTF-8 bytes each, which lets a test tell a byte limit from a
// character limit.
std::string euros(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\u20ac";
    return out;
}

TEST_F(PublishingCommands, ListingIdMustBeOneTo128Bytes) {
    struct Case {
        std::string id;
        bool accepted;
    };
    // The limit applies to bytes after trimming. 128 letters inside two spaces pass although the
    // argument is 130 bytes long. 42 euro signs and two letters are 126 + 2 = 128 bytes and pass;
    // 43 euro signs are 129 bytes and fail despite being far fewer characters.
    const std::vector<Case> cases{
        {std::string(128, 'k'), true},
        {" " + std::string(128, 'k') + " ", true},
        {std::string(129, 'k'), false},
        {euros(42) + "kk", true},  // 128 bytes
        {euros(43), false},        // 43 characters, 129 bytes
        {"   ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.size());
        // The scripted listing has to carry the trimmed id, or an accepted id would fail as not on
        // sale. Blank input works too: find_first_not_of gives npos, so the first erase empties
        // the string, and in the second npos + 1 wraps to 0, a valid position in an empty string.
        std::string trimmed = c.id;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        // The unlock line names "ok" and not the requested id; the purchase must succeed all the
        // same.
        sell_then(trimmed, 100, "\u2714 UNLOCKED ok \u2192 /p\n");
        const auto result =
            SiblingMachine::call("dovovud_buy_unlock", {{"me", "alice"}, {"listingId", c.id}, {"priceCents", 100}});
        if (c.accepted) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "bad listing id");
        }
    }
}

// The listings are read again right before paying, and the current price must equal the agreed one
// exactly. A lower price is refused as well: 299 against an agreed 300 stops the purchase just as
// 400 does.
TEST_F(PublishingCommands, BuyUnlockPaysOnlyThePriceTheUserAgreedTo) {
    // Another listing with the same price comes first, so the right one has to be found by its id;
    // taking the first entry or matching on price would go unnoticed without it.
    const Json on_sale = Json::array({Json{{"listing_id", "ls_other"}, {"price_cents", 300}},
                                      Json{{"listing_id", "ls_q3"}, {"price_cents", 300}, {"title", "q3.txt"}}});
    const Json bought{{"stdout", "\u2714 UNLOCKED ls_q3 \u2192 /dl/q3.txt\n"}, {"code", 0}};
    struct Case {
        const char* name;
        Json listings;  // what the read right before the purchase lists
        Json args;
        const char* error;  // nullptr: the purchase runs
        FailureKind kind;
    };
    const Json agreed_300{{"me", "alice"}, {"listingId", "ls_q3"}, {"priceCents", 300}};
    // A price has to be a whole JSON number. The text "300" and the number 300.5 are both refused
    // as unreadable, although converting or truncating them would give the agreed 300. The kind is
    // compared in the refused rows; the first row just fills it in.
    const std::vector<Case> cases{
        {"the agreed price", on_sale, agreed_300, nullptr, FailureKind::failed},
        {"raised while the dialog was open", Json::array({Json{{"listing_id", "ls_q3"}, {"price_cents", 400}}}),
         agreed_300, "price changed \u2014 nothing was paid", FailureKind::refused},
        {"lowered counts as changed too", Json::array({Json{{"listing_id", "ls_q3"}, {"price_cents", 299}}}),
         agreed_300, "price changed \u2014 nothing was paid", FailureKind::refused},
        {"withdrawn", Json::array({Json{{"listing_id", "ls_other"}, {"price_cents", 300}}}), agreed_300,
         "listing ls_q3 is not on sale \u2014 nothing was paid", FailureKind::refused},
        {"a price in text", Json::array({Json{{"listing_id", "ls_q3"}, {"price_cents", "300"}}}), agreed_300,
         "the listing has no readable price \u2014 nothing was paid", FailureKind::refused},
        {"a price with a fraction", Json::array({Json{{"listing_id", "ls_q3"}, {"price_cents", 300.5}}}),
         agreed_300, "the listing has no readable price \u2014 nothing was paid", FailureKind::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool's record grows across the rows, so this count marks where the row begins:
        // runs[before] is its listings read, and a purchase, if made, is the next entry. A refused
        // row must add exactly one run, a paid one exactly two.
        const std::size_t before = locked.calls().size();
        list_then(c.listings, bought);
        const auto result = SiblingMachine::call("dovovud_buy_unlock", c.args);
        const auto runs = locked.calls();
        ASSERT_GT(runs.size(), before);
        EXPECT_EQ(runs[before]["argv"].get<Strings>(), (Strings{"listings", "--json", "--as", "alice"}));
        if (c.error == nullptr) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, (Json{{"unlocked", true}, {"path", "/dl/q3.txt"}}));
            ASSERT_EQ(runs.size(), before + 2);
            EXPECT_EQ(runs.back()["argv"][0], "buy-unlock");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            EXPECT_EQ(result.error_kind(), c.kind);
            EXPECT_EQ(runs.size(), before + 1) << "the purchase never ran";
        }
    }
}

TEST_F(PublishingCommands, BuyUnlockWithoutAnAgreedPriceOrAReadableListingPaysNothing) {
    // Refused before any run: no price, a price below one cent.
    for (const Json& args : {Json{{"me", "alice"}, {"listingId", "ls_q3"}},
                             Json{{"me", "alice"}, {"listingId", "ls_q3"}, {"priceCents", 0}},
                             Json{{"me", "alice"}, {"listingId", "ls_q3"}, {"priceCents", -300}}}) {
        SCOPED_TRACE(args.dump());
        const auto result = SiblingMachine::call("dovovud_buy_unlock", args);
        ASSERT_FALSE(result);
        // All three rows share the kind bad_input; the wording is checked further down for the
        // zero price alone.
        EXPECT_EQ(result.error_kind(), FailureKind::bad_input);
    }
    EXPECT_TRUE(locked.calls().empty());
    EXPECT_EQ(SiblingMachine::call("dovovud_buy_unlock", {{"me", "alice"}, {"listingId", "ls_q3"}, {"priceCents", 0}})
                  .error(),
              "price must be positive");

    // A listing read that fails stops the purchase.
    locked.answer("{\"error\": \"social server unreachable\"}\n", 3);
    // Every run now answers with exit code 3, so the listings read fails first. Its short error is
    // appended to the sentence that says nothing was paid, and the kind is failed, not refused,
    // because no price was ever compared.
    const auto unread =
        SiblingMachine::call("dovovud_buy_unlock", {{"me", "alice"}, {"listingId", "ls_q3"}, {"priceCents", 300}});
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), "could not read the listing \u2014 nothing was paid: social server unreachable");
    EXPECT_EQ(unread.error_kind(), FailureKind::failed);
    // The refused calls above left no runs, so this single one is the listings read and no
    // buy-unlock followed.
    ASSERT_EQ(locked.calls().size(), 1U);
    EXPECT_EQ(locked.last_argv()[0], "listings");
}

TEST(PublishingPurchase, ARunStoppedAtItsLimitMayHavePaid) {
    struct Case {
        const char* name;
        CmdResult run;
        bool ok;
        FailureKind kind;
    };
    // Only the timeout changes its kind, to outcome_unknown, since a tool stopped midway may
    // already have paid. An error the tool reported itself and a tool that could not start keep
    // their kinds, and the error text stays as it was in each failing row. The kind in the
    // finished row is not compared.
    const std::vector<Case> cases{
        {"stopped at the limit", fail(FailureKind::timeout, "python3 buy-unlock timed out after 90s"), false,
         FailureKind::outcome_unknown},
        {"the tool said no", fail(FailureKind::failed, "insufficient funds"), false, FailureKind::failed},
        {"never started", fail(FailureKind::unreachable, "no python candidate could spawn"), false,
         FailureKind::unreachable},
        {"finished", CmdResult(Json{{"raw", "ok"}}), true, FailureKind::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = purchase_outcome(c.run);
        ASSERT_EQ(out.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(out.error(), c.run.error());
            EXPECT_EQ(out.error_kind(), c.kind);
        }
    }
}

// ---- send locked ----------------------------------------------------------

TEST_F(PublishingCommands, SendLockedChecksPriceBeforeTheFile) {
    const auto missing = (machine.root() / "nope.pdf").string();
    // The path is missing too, so getting the price error shows that the price is looked at before
    // the file.
    for (const int price : {0, -5}) {
        const auto result = SiblingMachine::call("dovovud_send_locked", {{"me", "a"}, {"to", "b"}, {"path", missing},
                                                                         {"priceCents", price}, {"title", ""},
                                                                         {"previewText", ""}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "price must be positive");
    }
    // The machine's root exists but is a folder, and it gets the same answer as a missing path:
    // existing is not enough, it has to be a file.
    for (const auto& path : {missing, machine.root().string()}) {
        const auto result = SiblingMachine::call("dovovud_send_locked", {{"me", "a"}, {"to", "b"}, {"path", path},
                                                                         {"priceCents", 1}, {"title", ""},
                                                                         {"previewText", ""}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "no such file: " + path);
    }
    EXPECT_TRUE(locked.calls().empty());
}

TEST_F(PublishingCommands, SendLockedWritesThePreviewToAFileAndReadsTheListingId) {
    const auto content = machine.root() / "track.ogg";
    testing::write_file(content, "ogg");
    // The listing id is read out of the completion line, here lst_42, while the whole output is
    // returned beside it on one line.
    locked.answer("uploading\n\u2714 send-locked complete: listing lst_42\n");
    const auto result = SiblingMachine::call("dovovud_send_locked",
                                             {{"me", " Alice "}, {"to", "BOB"}, {"path", content.string()},
                                              {"priceCents", 250}, {"title", "  Demo take  "},
                                              {"previewText", "  first verse only \n"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"ok", true},
                             {"listing_id", "lst_42"},
                             {"stdout", "uploading \u2714 send-locked complete: listing lst_42"}}));
    const auto argv = locked.last_argv();
    ASSERT_EQ(argv.size(), 12U);
    // The first eleven arguments are fixed and compared as a block. The twelfth is the preview's
    // path, whose file name holds a varying number, so it is checked on its own below.
    EXPECT_EQ(Strings(argv.begin(), argv.begin() + 11),
              (Strings{"send-locked", "bob", content.string(), "--price-cents", "250", "--public", "--as", "alice",
                       "--title", "Demo take", "--preview"}));
    const fs::path preview = argv[11];
    // The preview goes under the publishing home, unlike downloads, which go under the chat home.
    // The file must still exist after the run, because its trimmed content is read back here.
    EXPECT_EQ(preview.parent_path(), fs::canonical(machine.publishing_home()) / "data" / "previews");
    EXPECT_TRUE(std::regex_match(preview.filename().string(), std::regex(R"(preview_[0-9]+\.txt)")));
    EXPECT_EQ(testing::read_file(preview), "first verse only");
}

TEST_F(PublishingCommands, BlankTitleAndPreviewAddNothingAndWriteNoFile) {
    const auto content = machine.root() / "track.ogg";
    testing::write_file(content, "ogg");
    locked.answer("uploaded\n");
    const auto result = SiblingMachine::call("dovovud_send_locked",
                                             {{"me", "alice"}, {"to", "bob"}, {"path", content.string()},
                                              {"priceCents", 1}, {"title", "   "}, {"previewText", " \n\t "}});
    ASSERT_TRUE(result) << result.error();
    // Output without a completion line is no failure: exit code 0 gives ok, and the listing id is
    // left empty.
    EXPECT_EQ(*result, (Json{{"ok", true}, {"listing_id", ""}, {"stdout", "uploaded"}}));
    EXPECT_EQ(locked.last_argv(), (Strings{"send-locked", "bob", content.string(), "--price-cents", "1", "--public",
                                           "--as", "alice"}));
    // The folder is made when a preview is written, so its absence shows that blank text caused no
    // write.
    EXPECT_FALSE(fs::exists(machine.publishing_home() / "data" / "previews"));
}

// ---- channels -------------------------------------------------------------

TEST_F(PublishingCommands, ChannelListAndReadReduceTheAnswer) {
    channels.answer("{\n  \"channels\": [\n    {\"channel_id\": \"general\"}\n  ]\n}\n");
    const auto list = SiblingMachine::call("veskch_list");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(*list, (Json{{"available", true}, {"channels", {Json{{"channel_id", "general"}}}}}));
    EXPECT_EQ(channels.last_argv(), (Strings{"list", "--json"}));

    // This tool answers with a bare array, where the list above came inside an object. The command
    // puts the array under posts and adds the normalised channel: "##General " loses both hash
    // signs, the blank and the capital.
    channels.answer("[{\"seq\": 1, \"text\": \"hi\"}]\n");
    const auto read = SiblingMachine::call("veskch_read", {{"channel", "##General "}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (Json{{"available", true}, {"channel", "general"}, {"posts", {Json{{"seq", 1}, {"text", "hi"}}}}}));
    EXPECT_EQ(channels.last_argv(), (Strings{"read", "general", "--json"}));

    // An inner space and letters outside ASCII are refused; trimming and lowercasing do not repair
    // them.
    for (const char* bad : {"gen eral", "g\u00e9n\u00e9ral"}) {
        const auto refused = SiblingMachine::call("veskch_read", {{"channel", bad}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "bad channel id");
    }
}

TEST_F(PublishingCommands, PostChecksChannelTextIdentityAndReplyInThatOrder) {
    struct Case {
        const char* name;
        Json args;
        const char* error;
    };
    std::string euro_text;
    // 1,334 characters at three bytes each make 4,002 bytes. The character count is well below
    // 4,000, so the refusal shows that the limit counts bytes, whatever the word "chars" in the
    // message suggests.
    for (int i = 0; i < 1334; ++i) euro_text += "\u20ac";  // 4,002 bytes
    // Several rows break more than one rule at once, and the expected error belongs to the check
    // that comes first. The first row also has empty text and no identity; the fourth lacks an
    // identity and replies to 0, yet the identity is what gets reported.
    const std::vector<Case> cases{
        {"bad channel before empty text", {{"channel", "a b"}, {"text", ""}, {"me", ""}}, "bad channel id"},
        {"blank text before identity", {{"channel", "general"}, {"text", "   "}, {"me", ""}},
         "post text must be 1..4000 chars"},
        {"4,002 bytes in 1,334 characters", {{"channel", "general"}, {"text", euro_text}, {"me", "alice"}},
         "post text must be 1..4000 chars"},
        {"no identity before reply",
         {{"channel", "general"}, {"text", "hi"}, {"me", "  "}, {"replyTo", 0}},
         "pick an identity first"},
        {"reply to 0", {{"channel", "general"}, {"text", "hi"}, {"me", "alice"}, {"replyTo", 0}},
         "reply_to must be a positive post seq"},
        {"reply to -2", {{"channel", "general"}, {"text", "hi"}, {"me", "alice"}, {"replyTo", -2}},
         "reply_to must be a positive post seq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = SiblingMachine::call("veskch_post", c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(channels.calls().empty());
}

TEST_F(PublishingCommands, PostPassesTrimmedTextAndTheReplyAfterTheIdentity) {
    struct Case {
        Json args;
        Strings argv;
    };
    const std::string longest(4000, 'x');
    // A null replyTo counts as no reply and adds no argument. The last text is 4,002 bytes with
    // its outer spaces and 4,000 without them, so trimming has to happen before the length is
    // checked.
    const std::vector<Case> cases{
        {{{"channel", "#General"}, {"text", "  hello there \n"}, {"me", " Alice "}},
         {"post", "general", "hello there", "--as", "alice"}},
        {{{"channel", "general"}, {"text", "hi"}, {"me", "alice"}, {"replyTo", nullptr}},
         {"post", "general", "hi", "--as", "alice"}},
        {{{"channel", "general"}, {"text", "hi"}, {"me", "alice"}, {"replyTo", 12}},
         {"post", "general", "hi", "--as", "alice", "--reply-to", "12"}},
        {{{"channel", "general"}, {"text", " " + longest + " "}, {"me", "alice"}},
         {"post", "general", longest, "--as", "alice"}},
    };
    channels.answer("posted seq 5\n");
    for (const auto& c : cases) {
        // The trace is cut to 80 bytes because the longest case would otherwise print over 4,000
        // letters.
        SCOPED_TRACE(c.args.dump().substr(0, 80));
        const auto result = SiblingMachine::call("veskch_post", c.args);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, (Json{{"raw", "posted seq 5\n"}}));  // the tool's result unchanged
        EXPECT_EQ(channels.last_argv(), c.argv);
    }
}

TEST_F(PublishingCommands, DigestReturnsTheWholeOutputUnshortened) {
    // The text is longer than the 220 bytes an error may have and contains a line break and a
    // double space. Each of these would be lost if the digest went through the shortening or
    // one-line folding used elsewhere.
    const std::string output = "anchoring " + std::string(400, '.') + "\ndigest tx  0xabc123\n";
    channels.answer(output);
    const auto result = SiblingMachine::call("veskch_digest", {{"channel", "#News"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"ok", true}, {"stdout", output}}));
    EXPECT_EQ(channels.last_argv(), (Strings{"digest", "news"}));
}

// ---- homes, missing tools, probe --------------------------------------------

TEST_F(PublishingCommands, MissingToolOrHomeIsSaidPlainly) {
    // With one tool gone the other still marks the home, so the error is about the missing tool.
    // Once both are removed below, there is no home left to find and the message changes to say
    // so.
    fs::remove(locked.path());
    const auto absent = SiblingMachine::call("dovovud_listings", {{"me", "alice"}});
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "dovovud.py not present \u2014 veskpub protocol pending");

    fs::remove(channels.path());
    // Moves into the machine's root so that the result does not depend on the directory the tests
    // were started from.
    testing::ScopedCwd cwd(machine.root());
    const auto no_home = SiblingMachine::call("veskch_list");
    ASSERT_FALSE(no_home);
    EXPECT_EQ(no_home.error(), "rerozoz home not found \u2014 set REROZOZ_HOME to the dir containing dovovud.py");
}

TEST_F(PublishingCommands, EnvironmentHomeComesFirstAndEitherToolMarksAHome) {
    const auto other = machine.root() / "pub";
    ScriptedTool(other / "rivararorovu.py").install();  // only the channel tool
    ScopedEnv env("REROZOZ_HOME", other.string());
    auto home = publishing_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(other));

    // This folder is not created here, so the variable points to nothing usable. The search then
    // falls back to the machine's own publishing home and does not fail.
    env.set((machine.root() / "empty").string());
    home = publishing_home();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(*home, fs::canonical(machine.publishing_home()));
}

TEST_F(PublishingCommands, CapabilityProbeReadsEachToolsHelp) {
    struct Case {
        const char* name;
        const char* locked_help;  // nullptr: dovovud.py absent
        int locked_code;
        const char* channel_help;  // nullptr: rivararorovu.py absent
        Json expected;             // dovovud, seal, channels
    };
    // The seal answer depends on send-locked appearing in the help text. A help run with a
    // non-zero exit code counts for nothing, even when its text names every command: in the third
    // row both answers about that tool are false.
    const std::vector<Case> cases{
        {"everything", "usage: dovovud listings | buy-unlock | send-locked\n", 0, "usage: list read post digest\n",
         Json::array({true, true, true})},
        {"no send-locked yet", "usage: dovovud listings buy-unlock\n", 0, "usage: list\n",
         Json::array({true, false, true})},
        {"help fails", "listings buy-unlock send-locked\n", 1, "list\n", Json::array({false, false, true})},
        {"channel tool absent", "listings buy-unlock send-locked\n", 0, nullptr, Json::array({true, true, false})},
        {"locked tool absent", nullptr, 0, "list\n", Json::array({false, false, true})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine per row, because asking for a tool is what puts it in place: a null help
        // text skips that request and leaves the tool absent. The expected home is this machine's,
        // so the call must find it and not the fixture's.
        SiblingMachine fresh;
        if (c.locked_help != nullptr) fresh.locked_tool().answer(c.locked_help, c.locked_code);
        if (c.channel_help != nullptr) fresh.channel_tool().answer(c.channel_help);
        const auto result = SiblingMachine::call("rerozoz_capable");
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, (Json{{"home", fs::canonical(fresh.publishing_home()).string()},
                                 {"dovovud", c.expected[0]},
                                 {"seal", c.expected[1]},
                                 {"channels", c.expected[2]}}));
        if (c.locked_help != nullptr) {
            const auto calls = fresh.locked_tool().calls();
            ASSERT_EQ(calls.size(), 1U) << "one --help answers both questions about the locked-content tool";
            EXPECT_EQ(calls[0]["argv"].get<Strings>(), Strings{"--help"});
        }
        if (c.channel_help != nullptr) {
            EXPECT_EQ(fresh.channel_tool().calls().size(), 1U);
        }
    }
}

// The purchase through a runner that lists the listing at the agreed price
// and then loses the buy: stopped at its limit or its output lost, it may
// have paid (outcome_unknown, the runner's text); a tool that never started
// paid nothing. A failed listing read stops before the buy runs.
TEST_F(PublishingCommands, PurchaseRunLostAfterItStartedMayHavePaid) {
    const Json listing{{"listing_id", "ls_q3"}, {"price_cents", 300}};
    const CmdResult listed = run_record(0, Json{{"listings", Json::array({listing})}}.dump());
    struct Case {
        const char* name;
        CmdResult read;
        // The last row stops at the read, so its buy value is just a filler that is not used.
        CmdResult buy;
        std::size_t runs;
        FailureKind kind;
    };
    // Once the buy has started, a timeout and lost output both end as outcome_unknown. A timeout
    // in the listings read is plain failed, because the payment step was not reached.
    const std::vector<Case> cases{
        {"stopped at its limit", listed, fail(FailureKind::timeout, "/usr/bin/python3 buy-unlock timed out after 90s"),
         2, FailureKind::outcome_unknown},
        {"output lost", listed, fail(FailureKind::tool_failed, "wait failed: No child processes"), 2,
         FailureKind::outcome_unknown},
        {"never started", listed, fail("no python candidate could spawn"), 2, FailureKind::failed},
        {"listing read stopped", fail(FailureKind::timeout, "/usr/bin/python3 listings timed out after 20s"), listed, 1,
         FailureKind::failed},
    };
    const Json agreed{{"me", "Alice"}, {"listingId", "ls_q3"}, {"priceCents", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedToolRunner tools{c.read, c.buy};
        // Called directly and not through SiblingMachine::call, so that the scripted runner can
        // stand in for the real one. It returns the read result first and the buy result second,
        // and records each run it was asked for.
        const auto result = dovovud_buy_unlock(Args(agreed), tools);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error_kind(), c.kind);
        ASSERT_EQ(tools.script_runs.size(), c.runs);
        EXPECT_EQ(tools.script_runs[0].args, (Strings{"listings", "--json", "--as", "alice"}));
        if (c.runs == 1) {
            EXPECT_EQ(result.error(), "could not read the listing \u2014 nothing was paid: " + c.read.error());
            continue;
        }
        EXPECT_EQ(result.error(), c.buy.error());
        const ScriptRun& buy = tools.script_runs[1];
        EXPECT_EQ(buy.script, fs::canonical(machine.publishing_home()) / "dovovud.py");
        EXPECT_EQ(buy.args, (Strings{"buy-unlock", "ls_q3", "--as", "alice", "--out",
                                     (fs::canonical(machine.chat_home()) / "data" / "downloads" / "alice").string()}));
        EXPECT_EQ(buy.limit, std::chrono::seconds(90));
    }
    // The runner replaced real processes entirely, so the scripted tool on disk must have no runs.
    EXPECT_TRUE(locked.calls().empty());
}

TEST(PublishingCapability, NoHomeIsNoFailure) {
    // Neither tool is requested from this machine, so no home is found. The probe then still
    // succeeds, with a null home and every capability false.
    SiblingMachine machine;
    testing::ScopedCwd cwd(machine.root());
    const auto result = SiblingMachine::call("rerozoz_capable");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"home", nullptr}, {"dovovud", false}, {"seal", false}, {"channels", false}}));
}

TEST_F(PublishingCommands, ToolThatOverrunsIsKilledOnceAndNotRetried) {
    // The script sleeps for 30 seconds against a limit of one, so it is certain to be stopped. Its
    // single recorded run shows that a timeout leads to no second attempt, which for a purchase
    // could mean paying twice.
    locked.answer_with(Json{{"stdout", "{}\n"}, {"sleep", 30}});
    const auto result =
        run_publishing(system_tool_runner(), "dovovud.py", {"buy-unlock", "lst_1"}, std::chrono::seconds(1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "/usr/bin/python3 buy-unlock timed out after 1s");
    EXPECT_EQ(result.error_kind(), FailureKind::timeout);
    EXPECT_EQ(locked.calls().size(), 1U);
}

TEST(PublishingCapability, ReferenceToolsOfferEveryHalf) {
    const fs::path reference = fs::path(VESK_SOURCE_DIR) / "siblings" / "rerozoz";
    if (!fs::exists(reference / "dovovud.py") || !fs::exists(reference / "rivararorovu.py")) {
        GTEST_SKIP() << "reference publishing tools not present";
    }
    SiblingMachine machine;
    // The variable takes precedence over homes found beside the machine, so the probe reads the
    // real tools' help and not scripted answers.
    ScopedEnv env("REROZOZ_HOME", reference.string());
    const auto result = SiblingMachine::call("rerozoz_capable");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"home", fs::canonical(reference).string()},
                             {"dovovud", true},
                             {"seal", true},
                             {"channels", true}}));
}

}  // namespace
}  // namespace vesk

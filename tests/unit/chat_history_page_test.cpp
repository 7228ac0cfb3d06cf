// Pages of one thread (read_history with limit and before): each page is
// exactly the slice of the whole thread it names, the file's layout is never
// trusted past a change of the file, and counts from the page are checked.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/tools/chat_calls.hpp"
#include "commands/chat/chat.hpp"
#include "commands/chat/chat_history.hpp"
#include "commands/chat/chat_history_cache.hpp"
#include "commands/chat/chat_history_scan.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::write_file;

Json thread_of(const std::string& peer, int messages, const std::string& word = "m") {
    Json msgs = Json::array();
    for (int i = 0; i < messages; ++i) {
        msgs.push_back({{"ts", 1'700'000'000'000LL + i * 1000}, {"text", word + std::to_string(i)}, {"type", "msg"},
                        {"dir", i % 2 == 0 ? "in" : "out"}, {"ctr", i + 1}});
    }
    return Json{{"peer", peer}, {"convo_id", "c-" + peer}, {"extra", {{"kept", true}}}, {"msgs", msgs}};
}

// What a page must be, cut from the whole document by hand.
Json expected_page(Json whole, std::int64_t limit, std::optional<std::int64_t> before) {
    Json msgs = whole.contains("msgs") && whole["msgs"].is_array() ? whole["msgs"] : Json::array();
    whole.erase("msgs");
    const auto total = static_cast<std::int64_t>(msgs.size());
    const std::int64_t end = before ? std::clamp<std::int64_t>(*before, 0, total) : total;
    const std::int64_t start = std::max<std::int64_t>(0, end - limit);
    whole["msgs"] = Json(std::vector<Json>(msgs.begin() + start, msgs.begin() + end));
    return Json{{"convos", Json::array()}, {"thread", whole}, {"total", total}, {"start", start}};
}

struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Rewrites in place with the same size and the old modification time, until
// the change time has moved (it advances in ticks).
void rewrite_keeping_mtime(const fs::path& path, const std::string& bytes) {
    const struct stat before = stat_of(path);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
    for (;;) {
        write_file(path, bytes);
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const struct stat after = stat_of(path);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class ThreadPages : public ::testing::Test {
protected:
    testing::ToolSandbox box;
    fs::path dir = box.home() / "data" / "history" / "alice";
    // Stamps are trusted at once, so a second page comes from the kept layout.
    HistoryCache cache{std::chrono::nanoseconds(0)};

    void SetUp() override { write_file(box.home() / "veskchat.py", ""); }

    Json page(const std::string& peer, std::int64_t limit, std::optional<std::int64_t> before = std::nullopt) {
        auto got = cache.read_page(dir, peer, ThreadPage{limit, before});
        EXPECT_TRUE(got) << got.error();
        return got ? *got : Json();
    }
};

TEST_F(ThreadPages, EachPageIsTheSliceOfTheWholeThreadItNames) {
    const Json whole = thread_of("bob", 10);
    write_file(dir / "bob.json", whole.dump(2));  // spread over lines: spans must not care
    write_file(dir / "carol.json", compact(thread_of("carol", 3)));
    struct Case {
        std::int64_t limit;
        std::optional<std::int64_t> before;
    };
    const std::vector<Case> cases{
        {3, std::nullopt},   // the tail
        {10, std::nullopt},  // exactly all
        {50, std::nullopt},  // more than there are
        {2, 5},              // a page in the middle
        {4, 3},              // the first page, cut at the start
        {1, 0},              // before the first: nothing
        {3, 10},             // before the end: the tail
        {3, 99},             // past the end: as at the end
        {1000, 1},
    };
    // Twice over: the first pass lays the file out, the second reads from that layout.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE("pass " + std::to_string(pass) + " limit " + std::to_string(c.limit) + " before " +
                         (c.before ? std::to_string(*c.before) : "-"));
            EXPECT_EQ(page("BOB", c.limit, c.before), expected_page(whole, c.limit, c.before));
        }
    }
    EXPECT_EQ(page("carol", 2), expected_page(thread_of("carol", 3), 2, std::nullopt));
    EXPECT_EQ(page("nobody", 2), (Json{{"convos", Json::array()}, {"thread", nullptr}, {"total", 0}, {"start", 0}}));
    // The plain read still hands the thread over whole.
    EXPECT_EQ((*cache.read(dir, "bob"))["thread"], whole);
}

TEST_F(ThreadPages, OddlyShapedFilesPageLikeAFullParse) {
    const std::vector<std::pair<const char*, std::string>> files{
        {"no msgs", R"({"peer":"bob","convo_id":1})"},
        {"msgs not a list", R"({"peer":"bob","msgs":{"a":1}})"},
        {"empty msgs", R"({"peer":"bob","msgs":[ ]})"},
        {"repeated msgs: the last counts", R"({"msgs":[{"text":"old"}],"peer":"bob","msgs":[{"text":"a"},{"text":"b"}]})"},
        {"escaped key", R"({"peer":"bob","m\u0073gs":[{"text":"x"},{"text":"y"}]})"},
        {"brackets and quotes in texts",
         R"({"peer":"bob","msgs":[{"text":"a]},\"{["},{"text":"\\","n":{"deep":[1,[2,{"x":"]"}]]}},7,"s",null,[]]})"},
        {"msgs before peer, blanks everywhere", "{ \"msgs\" :\n [ {\"t\":1} ,\n\t{\"t\":2} ] ,\r\n \"peer\" : \"bob\" }"},
    };
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        HistoryCache fresh{std::chrono::nanoseconds(0)};
        write_file(dir / "bob.json", text);
        const Json whole = *parse_json(text);
        for (const std::int64_t limit : {1, 2, 5}) {
            for (int pass = 0; pass < 2; ++pass) {
                auto got = fresh.read_page(dir, "bob", ThreadPage{limit, std::nullopt});
                ASSERT_TRUE(got) << got.error();
                EXPECT_EQ(*got, expected_page(whole, limit, std::nullopt)) << "limit " << limit;
            }
        }
        auto got = fresh.read_page(dir, "bob", ThreadPage{1, 1});
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, expected_page(whole, 1, 1));
    }
}

TEST_F(ThreadPages, AFileRewrittenBetweenReadsIsReadAgain) {
    const fs::path file = dir / "bob.json";
    write_file(file, compact(thread_of("bob", 8, "a")));
    ASSERT_EQ(page("bob", 3), expected_page(thread_of("bob", 8, "a"), 3, std::nullopt));

    // Same size, same modification time, other texts: the layout must not be trusted.
    rewrite_keeping_mtime(file, compact(thread_of("bob", 8, "b")));
    EXPECT_EQ(page("bob", 2, 4), expected_page(thread_of("bob", 8, "b"), 2, 4));

    // Grown by one, as a receive leaves it: the tail and the count follow.
    write_file(file, compact(thread_of("bob", 9, "b")));
    EXPECT_EQ(page("bob", 3), expected_page(thread_of("bob", 9, "b"), 3, std::nullopt));

    // Cut shorter than the page the reader stood at: a page past the end is the tail.
    write_file(file, compact(thread_of("bob", 2, "c")));
    EXPECT_EQ(page("bob", 3, 6), expected_page(thread_of("bob", 2, "c"), 3, 6));

    // Broken mid-write, then someone else's: neither is bob's thread.
    write_file(file, compact(thread_of("bob", 5)).substr(0, 40));
    EXPECT_EQ(page("bob", 3)["thread"], Json(nullptr));
    write_file(file, compact(thread_of("carol", 5)));
    EXPECT_EQ(page("bob", 3)["thread"], Json(nullptr));
    EXPECT_EQ(page("carol", 3), expected_page(thread_of("carol", 5), 3, std::nullopt));
}

TEST_F(ThreadPages, AFileReadBeforeItSettledIsLaidOutAgainOnlyWhenItsBytesDiffer) {
    // No stamp is ever old enough to vouch: every read opens the file, and only
    // its bytes tell whether the kept layout still holds.
    HistoryCache young{std::chrono::hours(1)};
    const fs::path file = dir / "bob.json";
    const auto tail = [&](std::int64_t limit, std::optional<std::int64_t> before = std::nullopt) {
        auto got = young.read_page(dir, "bob", ThreadPage{limit, before});
        EXPECT_TRUE(got) << got.error();
        return got ? *got : Json();
    };
    Json moved = thread_of("bob", 6, "ab");
    moved["msgs"][4]["text"] = "ab4x";  // the same size, the boundary between two messages moved
    moved["msgs"][5]["text"] = "a5";
    ASSERT_EQ(compact(moved).size(), compact(thread_of("bob", 6, "ab")).size());
    // (the file's text before a read, the page read)
    const std::vector<std::pair<Json, std::optional<std::int64_t>>> reads{
        {thread_of("bob", 6, "ab"), std::nullopt},
        {thread_of("bob", 6, "ab"), std::nullopt},  // the same bytes again: the kept layout
        {thread_of("bob", 6, "ab"), 3},
        {moved, std::nullopt},                      // other bytes of the same size
        {thread_of("bob", 7, "ab"), std::nullopt},  // grown by one
        {thread_of("bob", 7, "ab"), 2},
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        const auto& [whole, before] = reads[i];
        write_file(file, compact(whole));
        EXPECT_EQ(tail(2, before), expected_page(whole, 2, before));
        // The list read beside it keeps the summary of what is there now.
        auto list = young.read(dir, std::nullopt);
        ASSERT_TRUE(list);
        EXPECT_EQ((*list)["convos"][0]["count"], whole["msgs"].size());
        EXPECT_EQ((*list)["convos"][0]["last_text"], whole["msgs"].back()["text"]);
    }
}

TEST_F(ThreadPages, TheCommandChecksItsCounts) {
    write_file(dir / "bob.json", compact(thread_of("bob", 4)));
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        Json args;
        const char* error;  // nullptr: answered
    };
    const std::vector<Case> cases{
        {{{"peer", "bob"}, {"limit", 0}}, "limit must be 1 to 1000"},
        {{{"peer", "bob"}, {"limit", -3}}, "limit must be 1 to 1000"},
        {{{"peer", "bob"}, {"limit", 1001}}, "limit must be 1 to 1000"},
        {{{"peer", "bob"}, {"limit", kMax}}, "limit must be 1 to 1000"},
        {{{"peer", "bob"}, {"limit", kMin}}, "limit must be 1 to 1000"},
        {{{"peer", "bob"}, {"limit", 2}, {"before", -1}}, "before must not be negative"},
        {{{"peer", "bob"}, {"limit", 2}, {"before", kMin}}, "before must not be negative"},
        {{{"peer", "bob"}, {"before", 2}}, "before needs a limit"},
        {{{"peer", nullptr}, {"limit", 2}}, "limit and before page a thread: give a peer"},
        {{{"peer", "bob"}, {"limit", 2}, {"before", kMax}}, nullptr},
        {{{"peer", "bob"}, {"limit", 1000}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Json args = c.args;
        args["me"] = "alice";
        const auto got = call(cmd_read_history, args);
        if (c.error != nullptr) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
            EXPECT_EQ(got.error_kind(), FailureKind::bad_input);
        } else {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ((*got)["total"], 4);
        }
    }
    // Without limit and before, the answer is the plain one.
    const auto plain = call(cmd_read_history, Json{{"me", "alice"}, {"peer", "bob"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (Json{{"convos", Json::array()}, {"thread", thread_of("bob", 4)}}));
    const auto tail = call(cmd_read_history, Json{{"me", "alice"}, {"peer", "bob"}, {"limit", 1}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, expected_page(thread_of("bob", 4), 1, std::nullopt));
}

}  // namespace
}  // namespace vesk

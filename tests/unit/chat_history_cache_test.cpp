// The history cache must answer exactly what a full scan of the folder
// answers, while reading only the files that changed. Reads are observed from
// outside through inotify (IN_OPEN events), not through the code under test.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "commands/chat/chat_history_cache.hpp"
#include "core/json_text.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using Names = std::multiset<std::string>;

// Every file opened in one folder while the watch is alive, by name.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_OPEN), 0);
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    Names opened() const {
        Names names;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return names;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
                if (event->len > 0) names.insert(event->name);  // unnamed: the folder itself
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

Json history(const std::string& peer, int messages, const std::string& last_text = "last") {
    Json msgs = Json::array();
    for (int i = 0; i < messages; ++i) {
        msgs.push_back({{"ts", 1'700'000'000'000LL + i * 1000}, {"text", i + 1 == messages ? last_text : "m"},
                        {"type", "msg"}, {"dir", i % 2 == 0 ? "in" : "out"}, {"ctr", i}});
    }
    return Json{{"peer", peer}, {"convo_id", "c-" + peer}, {"msgs", msgs}};
}

struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

void set_mtime(const fs::path& path, const timespec& mtime) {
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Rewrites in place with the same size and puts the modification time back.
// Repeats until the change time has moved: timestamps advance in ticks, and a
// rewrite within the tick of the first write would leave every stamp alike.
void rewrite_keeping_mtime(const fs::path& path, const std::string& bytes) {
    const struct stat before = stat_of(path);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
    for (;;) {
        write_file(path, bytes);
        set_mtime(path, before.st_mtim);
        const struct stat after = stat_of(path);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The same text with its last "last" turned into "LAST": same size, new content.
std::string same_size_edit(std::string text) {
    const auto at = text.rfind("\"last\"");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 6, "\"LAST\"");
    return text;
}

class HistoryCacheTest : public ::testing::Test {
protected:
    testing::ToolSandbox box;
    fs::path dir = box.root() / "history" / "alice";
    // Stamps are trusted at once here; the settling delay has its own test.
    HistoryCache cache{std::chrono::nanoseconds(0)};

    void SetUp() override {
        put("a.json", history("bob", 3));
        put("b.json", history("carol", 2));
        put("c.json", history("dave", 5));
        put("d.json", history("erin", 1));
        put("e.json", history("Bob", 4));  // a second file for bob: the later one in listing order wins
        put("group_g1.jsonl", std::string("{\"not\": \"read\"}\n"));
    }

    void put(const std::string& name, const Json& value) const { write_file(dir / name, compact(value)); }
    void put(const std::string& name, const std::string& bytes) const { write_file(dir / name, bytes); }

    // A cache that has never seen the folder reads and parses every file: the full scan.
    Json full_scan(const std::optional<std::string>& peer) const {
        auto got = HistoryCache(std::chrono::nanoseconds(0)).read(dir, peer);
        EXPECT_TRUE(got) << got.error();
        return got ? *got : Json();
    }

    Json cached(const std::optional<std::string>& peer) {
        auto got = cache.read(dir, peer);
        EXPECT_TRUE(got) << got.error();
        return got ? *got : Json();
    }

    // The list through the cache, with the names of the files it opened.
    std::pair<Json, Names> watched_list() {
        const OpenWatch watch(dir);
        Json got = cached(std::nullopt);
        return {std::move(got), watch.opened()};
    }
};

struct Change {
    const char* what;
    std::function<void(const fs::path& dir)> apply;
    Names read_again;  // the files the next list must open, and no others
};

TEST_F(HistoryCacheTest, EveryChangeIsSeenAndOnlyChangedFilesAreRead) {
    const std::vector<Change> changes{
        {"nothing changed", [](const fs::path&) {}, {}},
        {"a message appended",
         [](const fs::path& d) { write_file(d / "a.json", compact(history("bob", 4, "appended"))); },
         {"a.json"}},
        {"rewritten with the same size and a new modification time",
         [](const fs::path& d) {
             const struct stat before = stat_of(d / "b.json");
             write_file(d / "b.json", same_size_edit(testing::read_file(d / "b.json")));
             // Earlier, not later: a time in the future is never trusted.
             set_mtime(d / "b.json", {before.st_mtim.tv_sec - 1, before.st_mtim.tv_nsec});
         },
         {"b.json"}},
        {"rewritten with the same size and the old modification time put back",
         [](const fs::path& d) { rewrite_keeping_mtime(d / "c.json", same_size_edit(testing::read_file(d / "c.json"))); },
         {"c.json"}},
        {"replaced by another file (new inode) of the same size and time",
         [](const fs::path& d) {
             const struct stat before = stat_of(d / "d.json");
             write_file(d / "d.json.tmp", same_size_edit(testing::read_file(d / "d.json")));
             set_mtime(d / "d.json.tmp", before.st_mtim);
             fs::rename(d / "d.json.tmp", d / "d.json");
         },
         {"d.json"}},
        {"a file removed", [](const fs::path& d) { fs::remove(d / "b.json"); }, {}},
        {"a new file", [](const fs::path& d) { write_file(d / "f.json", compact(history("frank", 2))); }, {"f.json"}},
        {"a file renamed", [](const fs::path& d) { fs::rename(d / "c.json", d / "g.json"); }, {"g.json"}},
        {"a damaged line added",
         [](const fs::path& d) {
             std::ofstream(d / "a.json", std::ios::app) << "\n{\"ts\": 17, \"text\": \"half writ";
         },
         {"a.json"}},
        {"the damaged file, unchanged, is not read again", [](const fs::path&) {}, {}},
        {"the damaged file mended",
         [](const fs::path& d) { write_file(d / "a.json", compact(history("bob", 6, "mended"))); },
         {"a.json"}},
        {"a file's peer changed", [](const fs::path& d) { write_file(d / "e.json", compact(history("carol", 4))); },
         {"e.json"}},
        {"a file turned into a symbolic link", [](const fs::path& d) {
             fs::remove(d / "f.json");
             fs::create_symlink(d / "g.json", d / "f.json");
         },
         {}},
    };
    const std::vector<std::optional<std::string>> threads{"bob", "BOB", "carol", "dave", "erin", "frank", "nobody"};

    // Everything read_history could answer for this folder, to judge its stamp by.
    const auto answers = [&] {
        std::vector<Json> all{full_scan(std::nullopt)};
        for (const auto& peer : threads) all.push_back(full_scan(peer));
        return all;
    };
    const auto stamp = [&] { return history_folder_stamp(dir, std::chrono::nanoseconds(0)); };

    (void)cached(std::nullopt);
    auto answered = answers();
    auto stamped = stamp();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(dir);
        const auto [list, opened] = watched_list();
        EXPECT_EQ(list, full_scan(std::nullopt));
        EXPECT_EQ(opened, change.read_again);
        for (const auto& peer : threads) EXPECT_EQ(cached(peer), full_scan(peer)) << *peer;

        // A poll skips read_history while the stamp stays: it must move with
        // every answer that changes, and stay when nothing was touched.
        const auto now_answered = answers();
        const auto now_stamped = stamp();
        ASSERT_TRUE(now_stamped.has_value());
        if (now_answered != answered) {
            EXPECT_NE(now_stamped, stamped);
        } else if (change.read_again.empty()) {
            EXPECT_EQ(now_stamped, stamped);
        }
        answered = now_answered;
        stamped = now_stamped;
    }
}

TEST_F(HistoryCacheTest, FolderStampVouchesOnlyForSettledHistoryFiles) {
    const auto settled = [&] { return history_folder_stamp(dir, std::chrono::nanoseconds(0)); };
    const auto before = settled();
    ASSERT_TRUE(before.has_value());
    // A file written within the settling time: its stamp may not yet show a
    // second write, so there is no stamp to trust.
    EXPECT_EQ(history_folder_stamp(dir, std::chrono::hours(1)), std::nullopt);
    // Group transcripts are not read by read_history: they leave the stamp alone.
    put("group_g1.jsonl", std::string("{\"not\": \"read\", \"either\": true}\n"));
    put("group_g2.jsonl", std::string("{}\n"));
    EXPECT_EQ(settled(), before);
    EXPECT_EQ(history_folder_stamp(box.root() / "history" / "nobody", std::chrono::nanoseconds(0)), "absent");
}

TEST_F(HistoryCacheTest, ThreadReadOpensOnlyTheFileItReturns) {
    (void)cached(std::nullopt);
    const auto thread_of = [this](const std::string& peer) {
        const OpenWatch watch(dir);
        Json thread = cached(peer)["thread"];
        return std::pair{thread, watch.opened()};
    };
    // Both a.json and e.json belong to bob; whichever is listed later is the thread.
    const Json expected = full_scan("bob")["thread"];
    ASSERT_TRUE(expected == history("bob", 3) || expected == history("Bob", 4));
    const std::string bob_file = expected == history("bob", 3) ? "a.json" : "e.json";
    EXPECT_EQ(thread_of("bob"), (std::pair{expected, Names{bob_file}}));
    EXPECT_EQ(thread_of("dave"), (std::pair{history("dave", 5), Names{"c.json"}}));
    EXPECT_EQ(thread_of("nobody"), (std::pair{Json(nullptr), Names{}}));

    // The open conversation grows: its file is opened once, parsed whole,
    // and what it taught the cache serves the next list without a read.
    write_file(dir / "c.json", compact(history("dave", 6, "new")));
    EXPECT_EQ(thread_of("dave"), (std::pair{history("dave", 6, "new"), Names{"c.json"}}));
    const auto [list, opened] = watched_list();
    EXPECT_EQ(list, full_scan(std::nullopt));
    EXPECT_EQ(opened, Names{});
}

TEST_F(HistoryCacheTest, FilesChangedWithinTheSettlingTimeAreReadAgain) {
    HistoryCache cautious{std::chrono::hours(1)};
    ASSERT_TRUE(cautious.read(dir, std::nullopt));
    const Json expected = full_scan(std::nullopt);
    const OpenWatch watch(dir);
    const auto again = cautious.read(dir, std::nullopt);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, expected);
    EXPECT_EQ(watch.opened(), (Names{"a.json", "b.json", "c.json", "d.json", "e.json"}));
}

TEST_F(HistoryCacheTest, FolderGoneAndBackIsReadAfresh) {
    (void)cached(std::nullopt);
    fs::rename(dir, dir.parent_path() / "away");
    EXPECT_EQ(cached(std::nullopt), (Json{{"convos", Json::array()}, {"thread", nullptr}}));
    fs::rename(dir.parent_path() / "away", dir);
    const auto [list, opened] = watched_list();
    EXPECT_EQ(list, full_scan(std::nullopt));
    EXPECT_EQ(opened.size(), 5U);
}

TEST_F(HistoryCacheTest, RemembersABoundedNumberOfFolders) {
    (void)cached(std::nullopt);
    for (std::size_t i = 0; i < HistoryCache::kFolderBound; ++i) {
        const fs::path other = box.root() / "history" / ("other" + std::to_string(i));
        write_file(other / "x.json", compact(history("x", 1)));
        ASSERT_TRUE(cache.read(other, std::nullopt));
    }
    const auto [list, opened] = watched_list();
    EXPECT_EQ(list, full_scan(std::nullopt));
    EXPECT_EQ(opened.size(), 5U) << "the least recently read folder is the one forgotten";
}

TEST_F(HistoryCacheTest, UnlistableFolderIsAnErrorEvenWhenCached) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    (void)cached(std::nullopt);
    fs::permissions(dir, fs::perms::none);
    const auto got = cache.read(dir, std::nullopt);
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "read_dir: Permission denied");
}

}  // namespace
}  // namespace vesk

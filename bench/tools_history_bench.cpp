// read_history over a large history folder: 500 conversations of 200
// messages each. Prints the median time per call, as JSON lines, for the
// conversation list and for one thread: a full scan (a cache that has never
// seen the folder, so every file is read and parsed), the host's cache with
// nothing changed, and the host's cache with one file appended before each
// call; and, as the yardstick for a thread, parsing the thread's one file.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bridge/args.hpp"
#include "commands/chat/chat.hpp"
#include "commands/chat/chat_history_cache.hpp"
#include "core/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kConversations = 500;
constexpr int kMessages = 200;
constexpr int kRounds = 15;

void write_conversation(const fs::path& dir, int c, int messages) {
    const std::string peer = "peer" + std::to_string(c);
    vesk::Json msgs = vesk::Json::array();
    for (int m = 0; m < messages; ++m) {
        msgs.push_back({{"ts", 1'700'000'000'000LL + c * 1000LL + m},
                        {"text", "message " + std::to_string(m) + " of a conversation with " + peer},
                        {"type", "msg"},
                        {"dir", m % 2 == 0 ? "in" : "out"},
                        {"ctr", m},
                        {"hash", std::string(64, 'a')}});
    }
    std::ofstream(dir / (peer + ".json")) << vesk::compact(
        vesk::Json{{"peer", peer}, {"convo_id", "cv_" + std::to_string(c)}, {"msgs", msgs}});
}

void write_history(const fs::path& dir) {
    fs::create_directories(dir);
    for (int c = 0; c < kConversations; ++c) write_conversation(dir, c, kMessages);
}

struct Figures {
    double wall_ms = 0;  // what the caller waits
    double cpu_ms = 0;   // this thread's processor time, steadier on a busy machine
};

double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Median figures of `call`, with `before` run untimed ahead of each call and
// the result measured (serialised) after the clock stops.
Figures median_of(const std::function<vesk::CmdResult()>& call, const std::function<void(int)>& before,
                  std::size_t& result_size) {
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < kRounds; ++i) {
        before(i);
        const double cpu_start = thread_cpu_ms();
        const auto start = Clock::now();
        const vesk::CmdResult got = call();
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpus.push_back(thread_cpu_ms() - cpu_start);
        if (!got) {
            std::fprintf(stderr, "read_history failed: %s\n", got.error().c_str());
            std::exit(1);
        }
        result_size = vesk::compact(*got).size();
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

void report(const char* what, const Figures& figures, std::size_t bytes) {
    std::printf(
        "{\"bench\":\"%s\",\"files\":%d,\"messages_each\":%d,\"median_ms\":%.3f,\"median_cpu_ms\":%.3f,"
        "\"result_bytes\":%zu}\n",
        what, kConversations, kMessages, figures.wall_ms, figures.cpu_ms, bytes);
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-history-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path home = root / "veskchat";
    const fs::path dir = home / "data" / "history" / "alice";
    fs::create_directories(home);
    std::ofstream(home / "veskchat.py") << "";
    write_history(dir);
    ::setenv("VESKCHAT_HOME", home.c_str(), 1);
    // Files changed within the settling time are read again by design; the
    // unchanged figures are for a folder that has been left alone.
    std::this_thread::sleep_for(vesk::HistoryCache::kSettle + std::chrono::milliseconds(200));

    const vesk::Json list_args{{"me", "alice"}, {"peer", nullptr}};
    const vesk::Json thread_args{{"me", "alice"}, {"peer", "peer250"}};
    const auto nothing = [](int) {};
    const auto command = [](const vesk::Json& args) {
        return [args] { return vesk::cmd_read_history(vesk::Args(args)); };
    };
    const auto full_scan = [&dir](std::optional<std::string> peer) {
        return [&dir, peer] { return vesk::HistoryCache(std::chrono::nanoseconds(0)).read(dir, peer); };
    };
    std::size_t bytes = 0;

    Figures figures = median_of(full_scan(std::nullopt), nothing, bytes);
    report("read_history list, full scan", figures, bytes);
    figures = median_of(full_scan("peer250"), nothing, bytes);
    report("read_history thread, full scan", figures, bytes);

    (void)command(list_args)();  // the first call of the process reads everything once
    figures = median_of(command(list_args), nothing, bytes);
    report("read_history list, cached, nothing changed", figures, bytes);
    std::this_thread::sleep_for(vesk::HistoryCache::kSettle + std::chrono::milliseconds(200));
    figures = median_of(command(thread_args), nothing, bytes);
    report("read_history thread, cached, nothing changed", figures, bytes);

    // A new message lands in another conversation before each list call, and
    // in the open one before each thread call. Always the same file: a file
    // is read again while it is younger than the settling time, and real
    // polls come 3 s apart, so earlier rounds' files would not be re-read.
    figures = median_of(command(list_args), [&dir](int round) { write_conversation(dir, 7, kMessages + 1 + round); },
                        bytes);
    report("read_history list, cached, one file appended", figures, bytes);
    std::this_thread::sleep_for(vesk::HistoryCache::kSettle + std::chrono::milliseconds(200));
    figures = median_of(command(thread_args), [&dir](int round) { write_conversation(dir, 250, kMessages + 1 + round); },
                        bytes);
    report("read_history thread, cached, its file appended", figures, bytes);

    const fs::path thread_file = dir / "peer250.json";
    figures = median_of(
        [&thread_file] {
            std::ifstream in(thread_file, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            auto parsed = vesk::parse_json(text);
            if (!parsed) std::exit(1);
            return vesk::CmdResult(std::move(*parsed));
        },
        nothing, bytes);
    report("reading and parsing the thread's one file", figures, bytes);

    fs::remove_all(root);
    return 0;
}

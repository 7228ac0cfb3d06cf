// read_history over a large history folder: 500 conversations of 200
// messages each. Prints the median time per call for the conversation list
// and for one thread, as JSON lines.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "commands/chat.hpp"
#include "core/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kConversations = 500;
constexpr int kMessages = 200;
constexpr int kRounds = 15;

void write_history(const fs::path& dir) {
    fs::create_directories(dir);
    for (int c = 0; c < kConversations; ++c) {
        const std::string peer = "peer" + std::to_string(c);
        vesk::Json msgs = vesk::Json::array();
        for (int m = 0; m < kMessages; ++m) {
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
}

double median_ms(const vesk::Json& args, std::size_t& result_size) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        const auto got = vesk::cmd_read_history(vesk::Args(args));
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!got) {
            std::fprintf(stderr, "read_history failed: %s\n", got.error().c_str());
            std::exit(1);
        }
        result_size = vesk::compact(*got).size();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-history-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path home = root / "veskchat";
    fs::create_directories(home);
    std::ofstream(home / "veskchat.py") << "";
    write_history(home / "data" / "history" / "alice");
    ::setenv("VESKCHAT_HOME", home.c_str(), 1);

    std::size_t bytes = 0;
    const double list_ms = median_ms(vesk::Json{{"me", "alice"}, {"peer", nullptr}}, bytes);
    std::printf("{\"bench\":\"read_history list\",\"files\":%d,\"messages_each\":%d,\"median_ms\":%.2f,\"result_bytes\":%zu}\n",
                kConversations, kMessages, list_ms, bytes);
    const double thread_ms = median_ms(vesk::Json{{"me", "alice"}, {"peer", "peer250"}}, bytes);
    std::printf("{\"bench\":\"read_history thread\",\"files\":%d,\"messages_each\":%d,\"median_ms\":%.2f,\"result_bytes\":%zu}\n",
                kConversations, kMessages, thread_ms, bytes);
    fs::remove_all(root);
    return 0;
}

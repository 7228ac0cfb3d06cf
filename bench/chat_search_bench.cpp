// search_history over 50 conversations of 2,000 messages each, written the
// way the chat tool writes them (direct conversations as indented JSON with
// sorted keys and the hash chain, group transcripts as JSON lines). Prints,
// as JSON lines, one search on an index that has never seen the folder
// ("cold": every file read and parsed; the files themselves are in the
// system's page cache) and the median of searches on a warm index, with
// nothing changed and with one conversation grown before each search.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/args.hpp"
#include "commands/chat/chat_search.hpp"
#include "core/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDirect = 45;
constexpr int kGroups = 5;
constexpr int kMessages = 2000;
constexpr int kRounds = 21;

const std::vector<std::string> kWords = {"lunch", "tomorrow", "invoice", "harbour", "train", "meeting", "photo",
                                         "weekend", "coffee", "budget", "ticket", "review", "garden", "concert"};

// A message text of a few words that differs from message to message.
std::string sentence(int c, int m) {
    std::string out;
    const int words = 4 + (c * 7 + m * 3) % 9;
    for (int w = 0; w < words; ++w) {
        if (w > 0) out += ' ';
        out += kWords[static_cast<std::size_t>((c * 31 + m * 17 + w * 5) % static_cast<int>(kWords.size()))];
    }
    if (m % 97 == 0) out += " Zanzibar";  // a rare word: about 1 message in 100
    return out;
}

vesk::Json direct_message(int c, int m) {
    const std::string peer = "peer" + std::to_string(c);
    const long long ts = 1'700'000'000'000LL + c * 10'000'000LL + m * 1000LL;
    const bool out = m % 2 == 1;
    vesk::Json msg{{"id", "m_" + std::to_string(c) + "_" + std::to_string(m)},
                   {"ts", ts},
                   {"dir", out ? "out" : "in"},
                   {"from", out ? "alice" : peer},
                   {"ctr", m + 1},
                   {"h", std::string(64, static_cast<char>('a' + m % 6))}};
    if (m % 50 == 7) {
        const int cents = 50 * (1 + m % 9);  // 0.50 to 4.50, 2.50 among them
        msg["type"] = "payment";
        msg["cents"] = cents;
        msg["memo"] = "share of the " + kWords[static_cast<std::size_t>(m % 14)];
        msg["receipt_id"] = "r_" + std::to_string(c * 10000 + m);
        msg["verified"] = true;
        msg["text"] = "\u26a1 " + peer + " sent you " + std::to_string(cents / 100) + "." +
                      std::to_string(cents % 100 / 10) + std::to_string(cents % 10) + " B-VESKS \u00b7 settle id r_x";
    } else if (m % 50 == 19) {
        const std::string name = kWords[static_cast<std::size_t>(m % 14)] + "-" + std::to_string(m) + ".pdf";
        msg["type"] = "file-manifest";
        msg["file_id"] = "fid_" + std::to_string(100000 + m);
        msg["name"] = name;
        msg["size"] = 20480 + m;
        msg["sha256"] = std::string(64, 'b');
        msg["text"] = "\U0001F4C4 " + name + " \u00b7 20.0 KB \u00b7 fid_" + std::to_string(100000 + m);
    } else {
        msg["type"] = "msg";
        msg["text"] = sentence(c, m);
    }
    return msg;
}

void write_direct(const fs::path& dir, int c, int messages) {
    vesk::Json msgs = vesk::Json::array();
    for (int m = 0; m < messages; ++m) msgs.push_back(direct_message(c, m));
    const std::string peer = "peer" + std::to_string(c);
    std::ofstream(dir / (peer + ".json"))
        << vesk::pretty(vesk::Json{{"peer", peer}, {"convo_id", "cv_" + std::to_string(c)}, {"msgs", msgs},
                                   {"anchors", vesk::Json::array()}})
        << "\n";
}

void write_group(const fs::path& dir, int g) {
    char id[32];
    std::snprintf(id, sizeof id, "grp_%012x", 0xabc000 + g);
    std::ofstream out(dir / ("group_" + std::string(id) + ".jsonl"));
    for (int m = 0; m < kMessages; ++m) {
        out << vesk::compact(vesk::Json{{"id", "g_" + std::to_string(g) + "_" + std::to_string(m)},
                                        {"from", "member" + std::to_string(m % 5)},
                                        {"text", sentence(100 + g, m)},
                                        {"ts", 1'700'000'000'000LL + g * 7'000'000LL + m * 1000LL}})
            << "\n";
    }
}

struct Figures {
    double wall_ms = 0;
    double cpu_ms = 0;
    std::size_t results = 0;
};

double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Figures once(const std::function<vesk::CmdResult()>& call) {
    const double cpu_start = thread_cpu_ms();
    const auto start = Clock::now();
    const vesk::CmdResult got = call();
    Figures f{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), thread_cpu_ms() - cpu_start, 0};
    if (!got) {
        std::fprintf(stderr, "search_history failed: %s\n", got.error().c_str());
        std::exit(1);
    }
    if ((*got)["partial"] == true) {
        std::fprintf(stderr, "search_history ran out of its time budget\n");
        std::exit(1);
    }
    f.results = (*got)["results"].size();
    return f;
}

Figures median_of(const std::function<vesk::CmdResult()>& call, const std::function<void(int)>& before) {
    std::vector<Figures> all;
    for (int i = 0; i < kRounds; ++i) {
        before(i);
        all.push_back(once(call));
    }
    std::vector<double> walls;
    std::vector<double> cpus;
    for (const Figures& f : all) {
        walls.push_back(f.wall_ms);
        cpus.push_back(f.cpu_ms);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2], all.back().results};
}

void report(const char* what, const char* query, const Figures& f, double goal_ms) {
    std::printf(
        "{\"bench\":\"search_history %s\",\"query\":\"%s\",\"conversations\":%d,\"messages_each\":%d,"
        "\"ms\":%.3f,\"cpu_ms\":%.3f,\"results\":%zu,\"goal_ms\":%.0f}\n",
        what, query, kDirect + kGroups, kMessages, f.wall_ms, f.cpu_ms, f.results, goal_ms);
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-search-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path home = root / "veskchat";
    const fs::path dir = home / "data" / "history" / "alice";
    fs::create_directories(dir);
    std::ofstream(home / "veskchat.py") << "";
    for (int c = 0; c < kDirect; ++c) write_direct(dir, c, kMessages);
    for (int g = 0; g < kGroups; ++g) write_group(dir, g);
    ::setenv("VESKCHAT_HOME", home.c_str(), 1);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(dir)) bytes += entry.file_size();
    std::printf("{\"bench\":\"search_history folder\",\"files\":%d,\"bytes\":%ju}\n", kDirect + kGroups, bytes);
    // Files changed within the settling time are read again by design; the
    // warm figures are for a folder that has been left alone.
    std::this_thread::sleep_for(vesk::HistoryCache::kSettle + std::chrono::milliseconds(200));

    const auto nothing = [](int) {};
    for (const char* query : {"zanzibar", "coffee", "2.50"}) {
        // A fresh index for every cold figure: the first search reads everything.
        const Figures cold = median_of(
            [&dir, query] { return vesk::HistorySearch().search(dir, query, 50); }, nothing);
        report("cold (index never saw the folder, median)", query, cold, 300);
    }

    const auto command = [](const char* query) {
        return [query] {
            return vesk::cmd_search_history(vesk::Args(vesk::Json{{"me", "alice"}, {"query", query}, {"limit", 50}}));
        };
    };
    const Figures first = once(command("zanzibar"));  // the process's index, first use
    report("cold, first search of the process", "zanzibar", first, 300);
    for (const char* query : {"zanzibar", "coffee", "2.50", "e"}) {
        report("warm, nothing changed (median)", query, median_of(command(query), nothing), 30);
    }
    // A message lands in one conversation before each search (a receive
    // does that): that file alone is read again.
    const Figures grown = median_of(command("zanzibar"), [&dir](int round) {
        write_direct(dir, 3, kMessages + 1 + round);
    });
    report("warm, one conversation grown before each (median)", "zanzibar", grown, 30);

    fs::remove_all(root);
    return 0;
}

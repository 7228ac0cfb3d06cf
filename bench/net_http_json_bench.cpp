// Overhead of http_json for a small GET to a loopback server, next to the curl
// command-line tool doing the same requests.
//
//   vesk_bench_net [calls]        (default 1000)
//
// Prints the median wall time per request of: http_json (fresh handle per
// call, as the host does), one curl process per request, and one curl process
// fetching every URL with "Connection: close" (mean per request, since one
// process cannot be timed per request).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "net/http_json.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median_us(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Runs argv to completion with its output discarded; the wall time it took.
bool run_quietly(std::vector<std::string> args, Clock::duration& took) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    took = Clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    httplib::Server server;
    server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true,"service":"bench"})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health";

    for (int i = 0; i < 20; ++i) (void)vesk::http_json("GET", url, std::nullopt, std::nullopt, std::chrono::seconds(5));

    std::vector<double> ours;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        const vesk::CmdResult reply = vesk::http_json("GET", url, std::nullopt, std::nullopt, std::chrono::seconds(5));
        ours.push_back(micros(Clock::now() - start));
        if (!reply) {
            std::fprintf(stderr, "http_json failed: %s\n", reply.error().c_str());
            return 1;
        }
    }

    std::vector<double> per_process;
    for (int i = 0; i < calls; ++i) {
        Clock::duration took{};
        if (!run_quietly({"curl", "-s", "-f", "-o", "/dev/null", url}, took)) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        per_process.push_back(micros(took));
    }

    // One curl process, a fresh connection per request.
    const std::string config = "/tmp/vesk_net_bench_" + std::to_string(port) + ".curlrc";
    {
        std::ofstream out(config);
        for (int i = 0; i < calls; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    Clock::duration batch{};
    const bool batch_ok = run_quietly({"curl", "-s", "-f", "-H", "Connection: close", "-K", config}, batch);
    std::remove(config.c_str());

    server.stop();
    listener.join();

    const double ours_med = median_us(ours);
    const double proc_med = median_us(per_process);
    std::printf("requests per series:                     %d (GET %s)\n", calls, url.c_str());
    std::printf("http_json, fresh handle per call:        median %8.1f us\n", ours_med);
    std::printf("curl CLI, one process per request:       median %8.1f us   ratio http_json/curl %.3f\n", proc_med,
                ours_med / proc_med);
    if (batch_ok) {
        const double batch_mean = micros(batch) / calls;
        std::printf("curl CLI, one process, Connection: close: mean   %8.1f us   ratio http_json/curl %.3f\n",
                    batch_mean, ours_med / batch_mean);
    }
    return 0;
}

// Overhead of run_veskchat beyond the interpreter's own start-up: the same
// command line (a chat tool that exits at once) run through the runner and
// from a shell loop. Prints the medians and their ratio as a JSON line.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/process_runner.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 60;
const char* const kPython = "/usr/bin/python3";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-runner-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path home = root / "veskchat";
    fs::create_directories(home);
    std::ofstream(home / "veskchat.py") << "import sys\nsys.exit(0)\n";
    ::setenv("VESKCHAT_HOME", home.c_str(), 1);
    ::setenv("VESKCHAT_PYTHON", kPython, 1);

    const std::vector<std::string> args{"recv"};
    const auto tail = vesk::chat_tail("alice", "http://127.0.0.1:8830", "http://127.0.0.1:8823");

    // The same command line, started by a shell; and the shell's own start-up,
    // to take out of the comparison. Interleaved so that load changes on the
    // machine touch all three alike.
    std::string line = std::string(kPython) + " " + (home / "veskchat.py").string() + " recv";
    for (const auto& word : tail) line += " '" + word + "'";
    const std::string shell_command = "cd " + root.string() + " && " + line + " >/dev/null 2>&1";
    const std::string bare_command = "cd " + root.string() + " && true";

    std::vector<double> runner;
    std::vector<double> shell;
    std::vector<double> bare_shell;
    const auto ms_since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (int i = 0; i < kRuns; ++i) {
        auto start = Clock::now();
        const auto got = vesk::run_veskchat(args, tail, std::chrono::seconds(30));
        runner.push_back(ms_since(start));
        if (!got || (*got)["code"] != 0) {
            std::fprintf(stderr, "run failed\n");
            return 1;
        }
        start = Clock::now();
        if (std::system(shell_command.c_str()) != 0) return 1;
        shell.push_back(ms_since(start));
        start = Clock::now();
        if (std::system(bare_command.c_str()) != 0) return 1;
        bare_shell.push_back(ms_since(start));
    }
    const double runner_ms = median(runner);
    const double shell_ms = median(shell) - median(bare_shell);
    std::printf("{\"bench\":\"run_veskchat exit-at-once\",\"runs\":%d,\"runner_median_ms\":%.2f,"
                "\"shell_median_ms\":%.2f,\"shell_startup_ms\":%.2f,\"ratio\":%.2f,\"overhead_ms\":%.2f}\n",
                kRuns, runner_ms, shell_ms, median(bare_shell), runner_ms / shell_ms, runner_ms - shell_ms);
    fs::remove_all(root);
    return 0;
}

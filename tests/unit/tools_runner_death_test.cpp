// A tool dies with its host: a host killed outright (SIGKILL, no handler
// runs) takes the tool it was running with it, whichever thread started it,
// and what the tool started itself goes too.
// And a bare interpreter name is looked up on PATH as execvp would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "tools/process_runner.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::read_lines;
using testing::ScopedEnv;
using testing::ToolSandbox;
using testing::write_file;

// True once nothing runs under `pid` (a zombie left to its new parent counts as gone).
bool gone_or_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, comm, state;
    return !(stat >> pid_text >> comm >> state) || state == "Z";
}

template <typename Pred>
bool becomes_true_within(std::chrono::seconds limit, Pred done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct ToolDeathCase {
    const char* what;
    bool on_worker_thread;
};

TEST(ToolDeath, AHostKilledOutrightTakesItsToolWithIt) {
    for (const ToolDeathCase row : {ToolDeathCase{"started from the main thread", false},
                                ToolDeathCase{"started from a long-lived worker thread", true}}) {
        SCOPED_TRACE(row.what);
        ToolSandbox box;
        const fs::path script = box.copy_script("sleep_past_limit.py");
        const pid_t host = ::fork();
        ASSERT_GE(host, 0);
        if (host == 0) {
            const auto run = [&] {
                (void)spawn_py("/usr/bin/python3", script, {}, std::nullopt, std::chrono::seconds(120), std::nullopt);
            };
            if (row.on_worker_thread) {
                std::thread worker(run);
                worker.join();
            } else {
                run();
            }
            ::_exit(0);
        }
        const fs::path starts = box.root() / "starts";
        ASSERT_TRUE(becomes_true_within(std::chrono::seconds(30), [&] { return read_lines(starts).size() == 1; }));
        const pid_t tool = static_cast<pid_t>(std::stol(read_lines(starts).front()));
        ::kill(host, SIGKILL);
        int status = 0;
        ::waitpid(host, &status, 0);
        const bool died = becomes_true_within(std::chrono::seconds(20), [&] { return gone_or_zombie(tool); });
        EXPECT_TRUE(died) << "the tool outlived its killed host";
        if (!died) ::kill(tool, SIGKILL);
    }
}

// What a tool starts itself (a subprocess of a Python tool) is not the
// host's child, and the death signal does not reach it: it goes with the
// tool's group, however the run or the host ends.
enum class HostEnd { tool_time_limit, host_exits_mid_run, host_killed_outright };

struct GrandchildCase {
    const char* what;
    HostEnd end;
};

TEST(ToolDeath, WhatAToolStartedGoesWithItHoweverTheRunEnds) {
    for (const GrandchildCase row : {GrandchildCase{"the tool's time limit", HostEnd::tool_time_limit},
                                     GrandchildCase{"the host exits while the tool runs", HostEnd::host_exits_mid_run},
                                     GrandchildCase{"the host is killed outright", HostEnd::host_killed_outright}}) {
        SCOPED_TRACE(row.what);
        ToolSandbox box;
        const fs::path script = box.copy_script("sleep_with_grandchild.py");
        const fs::path grandchildren = box.root() / "grandchildren";
        const auto started = [&] { return read_lines(grandchildren).size() == 1; };
        pid_t host = -1;
        if (row.end == HostEnd::tool_time_limit) {
            const auto got = spawn_py("/usr/bin/python3", script, {}, std::nullopt, std::chrono::seconds(2), std::nullopt);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error_kind(), FailureKind::timeout);
        } else {
            host = ::fork();
            ASSERT_GE(host, 0);
            if (host == 0) {
                // The run on a worker, as in the app; the host's main thread goes on without it.
                std::thread([&] {
                    (void)spawn_py("/usr/bin/python3", script, {}, std::nullopt, std::chrono::seconds(120), std::nullopt);
                }).detach();
                if (row.end == HostEnd::host_exits_mid_run) {
                    while (!started()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    ::_exit(0);
                }
                for (;;) ::pause();
            }
        }
        ASSERT_TRUE(becomes_true_within(std::chrono::seconds(30), started));
        const pid_t grandchild = static_cast<pid_t>(std::stol(read_lines(grandchildren).front()));
        if (host > 0) {
            if (row.end == HostEnd::host_killed_outright) ::kill(host, SIGKILL);
            int status = 0;
            ::waitpid(host, &status, 0);
        }
        const bool died = becomes_true_within(std::chrono::seconds(20), [&] { return gone_or_zombie(grandchild); });
        EXPECT_TRUE(died) << "the tool's own child " << grandchild << " outlived the run";
        if (!died) ::kill(grandchild, SIGKILL);
    }
}

TEST(ToolStart, ABareInterpreterNameIsLookedUpOnPathLikeExecvp) {
    ToolSandbox box;
    const auto script = box.copy_script("exit_at_once.py");
    // A python3 that is not executable, in the first PATH folder: passed over.
    const fs::path shadow = box.root() / "shadow";
    fs::create_directories(shadow);
    write_file(shadow / "python3", "#!/bin/sh\n");
    {
        ScopedEnv path("PATH", shadow.string() + "::/usr/bin");
        const auto got = spawn_py("python3", script, {}, std::nullopt, std::chrono::seconds(20), std::nullopt);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ((*got)["ok"], true);
    }
    {
        // Found nowhere but a folder where it may not run: denied, as execvp says.
        ScopedEnv path("PATH", shadow.string());
        const auto got = spawn_py("python3", script, {}, std::nullopt, std::chrono::seconds(20), std::nullopt);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "spawn " + script.string() + ": " + std::system_category().message(EACCES));
    }
}

}  // namespace
}  // namespace vesk

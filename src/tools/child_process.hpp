// One child process with piped output: started with posix_spawnp so a
// program that cannot be executed is reported as an errno, watched under a
// wall-clock limit with both pipes drained while it runs, and always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/unique_fd.hpp"

namespace vesk::proc {

enum class StdinMode { Inherit, Null, Piped };

struct LaunchPlan {
    std::string program;              // looked up on PATH when it has no slash
    std::vector<std::string> argv;    // argv[0] included
    std::optional<std::filesystem::path> cwd;
    StdinMode stdin_mode = StdinMode::Inherit;
};

/// A started child. Killed and reaped on destruction if it was never reaped.
class ChildProcess {
public:
    ChildProcess(pid_t pid, UniqueFd out, UniqueFd err, UniqueFd in) noexcept
        : pid_(pid), out_(std::move(out)), err_(std::move(err)), in_(std::move(in)) {}
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    struct Finished {
        int status = 0;  // as waitpid reports it
        std::string out;
        std::string err;
    };
    struct TimedOut {};
    struct WaitFailed { int error; };
    struct OutputFailed { int error; };
    using Outcome = std::variant<Finished, TimedOut, WaitFailed, OutputFailed>;

    /// Polls for the exit every `tick` (draining the pipes in between) until
    /// it exits or more than `limit` has passed, then SIGKILL and reap.
    /// `input`, when given, is fed to the piped standard input, then closed.
    Outcome watch(std::chrono::seconds limit, std::chrono::milliseconds tick, std::string input);

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

private:
    void kill_and_reap() noexcept;

    pid_t pid_;
    UniqueFd out_;
    UniqueFd err_;
    UniqueFd in_;
};

/// Starts the plan; the errno when the program cannot be started.
std::variant<ChildProcess, int> launch(const LaunchPlan& plan);

}  // namespace vesk::proc

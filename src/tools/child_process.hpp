// One child process with piped output: started with fork and exec so a
// program that cannot be executed is reported as an errno, in a process group
// of its own so that ending it ends whatever it started, killed by the kernel
// when the host goes (even killed outright; what it started then goes with
// its group, through the group guard), watched under a wall-clock limit
// with both pipes drained (and bounded) while it runs, done when it exits,
// and always reaped.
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

enum class StdinMode { Null, Piped };

/// What one output stream may hold; a tool that writes more is ended.
inline constexpr std::size_t kOutputCap = 64u * 1024u * 1024u;

/// How long, and how much, the pipes are still read once the tool has
/// exited. What the tool itself wrote and the host has not read yet is at
/// most what its pipes hold (1 MiB at most for a user's pipe,
/// fs.pipe-max-size), and is read in the drain's first pass.
inline constexpr std::chrono::milliseconds kDrainAfterExit{200};
inline constexpr std::size_t kDrainAfterExitBytes = 1u << 20;

struct LaunchPlan {
    std::string program;              // looked up on PATH when it has no slash
    std::vector<std::string> argv;    // argv[0] included
    std::optional<std::filesystem::path> cwd;
    StdinMode stdin_mode = StdinMode::Null;
    std::size_t output_cap = kOutputCap;  // per stream
};

/// A started child. Killed and reaped on destruction if it was never reaped.
class ChildProcess {
public:
    ChildProcess(pid_t pid, UniqueFd out, UniqueFd err, UniqueFd in, std::size_t output_cap) noexcept
        : pid_(pid), out_(std::move(out)), err_(std::move(err)), in_(std::move(in)), output_cap_(output_cap) {}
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
    struct OutputTooLarge { bool standard_error; };
    using Outcome = std::variant<Finished, TimedOut, WaitFailed, OutputFailed, OutputTooLarge>;

    /// Polls for the exit every `tick` (draining the pipes in between) until
    /// it exits, or more than `limit` has passed: then SIGKILL to its whole
    /// process group, and reap. After the exit the pipes are read to their
    /// end, but for no longer than kDrainAfterExit and no more than
    /// kDrainAfterExitBytes (something the tool started may hold them open);
    /// then what is left of its group is killed and the tool reaped, so a
    /// finished run leaves nothing of its own running. A stream that outgrows
    /// the cap ends the run like the limit.
    /// `input`, when given, is fed to the piped standard input, then closed.
    Outcome watch(std::chrono::seconds limit, std::chrono::milliseconds tick, std::string input);

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

private:
    void kill_and_reap() noexcept;

    pid_t pid_;
    UniqueFd out_;
    UniqueFd err_;
    UniqueFd in_;
    std::size_t output_cap_;
};

/// Starts the plan; the errno when the program cannot be started. The child
/// gets SIGKILL when the thread that called this ends (the kernel ties the
/// death signal to the forking thread), so call it from the thread that
/// watches the run: the command worker, or the main thread.
std::variant<ChildProcess, int> launch(const LaunchPlan& plan);

}  // namespace vesk::proc

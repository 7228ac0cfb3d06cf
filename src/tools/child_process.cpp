#include "tools/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <thread>

extern char** environ;

namespace vesk::proc {

namespace {

using Clock = std::chrono::steady_clock;

int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    return 0;
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attr_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
};

// Writing to a child that already closed its standard input must not end the
// host with SIGPIPE: the signal is blocked on this thread while the child is
// watched, and one raised by our own writes is consumed before unblocking.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
    }
    ~SigpipeBlock() {
        if (!was_pending_) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t previous_{};
    bool was_pending_ = false;
};

// Moves bytes between the child's pipes and our buffers.
class PipePump {
public:
    // `exit_fd`, when valid, becomes readable when the child exits: serving
    // then stops early so the exit is seen without waiting out the tick.
    PipePump(UniqueFd& out, UniqueFd& err, UniqueFd& in, std::string input, int exit_fd, std::size_t cap)
        : out_(out), err_(err), in_(in), input_(std::move(input)), exit_fd_(exit_fd), cap_(cap) {
        if (in_.valid() && input_.empty()) in_.reset();
    }

    // Serves the pipes until `deadline`; returns an errno on a read failure.
    int serve_until(Clock::time_point deadline) { return serve(deadline, false); }

    // Reads both pipes to their end, but not past `deadline` nor past
    // `allowance` more bytes: a grandchild may hold them open, or keep
    // writing, after the child has gone.
    int drain(Clock::time_point deadline, std::size_t allowance) {
        in_.reset();
        drain_stop_ = out_text_.size() + err_text_.size() + allowance;
        return serve(deadline, true);
    }

    // Which stream outgrew the cap, if one did.
    [[nodiscard]] std::optional<bool> overflowed_stderr() const { return overflow_; }

    std::string take_out() { return std::move(out_text_); }
    std::string take_err() { return std::move(err_text_); }

private:
    int serve(Clock::time_point deadline, bool stop_at_eof) {
        for (;;) {
            std::array<pollfd, 4> fds{};
            nfds_t count = 0;
            if (out_.valid()) fds[count++] = pollfd{out_.get(), POLLIN, 0};
            if (err_.valid()) fds[count++] = pollfd{err_.get(), POLLIN, 0};
            if (in_.valid()) fds[count++] = pollfd{in_.get(), POLLOUT, 0};
            if (!stop_at_eof && exit_fd_ >= 0) fds[count++] = pollfd{exit_fd_, POLLIN, 0};
            const auto now = Clock::now();
            if (count == 0) {
                if (!stop_at_eof && now < deadline) std::this_thread::sleep_until(deadline);
                return 0;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            const int timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
            const int ready = ::poll(fds.data(), count, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (ready == 0) {
                if (Clock::now() >= deadline) return 0;
                continue;
            }
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == exit_fd_) return 0;
                if (fds[i].fd == in_.get()) {
                    feed_input(fds[i].revents);
                } else if (const int error = read_some(fds[i].fd)) {
                    return error;
                }
                if (overflow_) return 0;
            }
            // Past the deadline or the allowance a drain stops even while
            // bytes keep coming: the first pass has read what the pipes held
            // when it began.
            if (stop_at_eof &&
                (Clock::now() >= deadline || out_text_.size() + err_text_.size() >= drain_stop_)) {
                return 0;
            }
        }
    }

    int read_some(int fd) {
        std::array<char, 65536> buf;
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : errno;
        UniqueFd& source = fd == out_.get() ? out_ : err_;
        if (n == 0) {
            source.reset();
            return 0;
        }
        std::string& text = fd == out_.get() ? out_text_ : err_text_;
        if (text.size() + static_cast<std::size_t>(n) > cap_) {
            overflow_ = fd == err_.get();
            return 0;
        }
        text.append(buf.data(), static_cast<std::size_t>(n));
        return 0;
    }

    // Failures of the input writes are ignored: the tool then sees end of file.
    void feed_input(short revents) {
        if ((revents & (POLLERR | POLLHUP)) != 0) {
            in_.reset();
            return;
        }
        const ssize_t n = ::write(in_.get(), input_.data() + written_, input_.size() - written_);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) in_.reset();
            return;
        }
        written_ += static_cast<std::size_t>(n);
        if (written_ == input_.size()) in_.reset();
    }

    UniqueFd& out_;
    UniqueFd& err_;
    UniqueFd& in_;
    std::string input_;
    int exit_fd_;
    std::size_t cap_;
    std::optional<bool> overflow_;
    std::size_t written_ = 0;
    std::size_t drain_stop_ = 0;
    std::string out_text_;
    std::string err_text_;
};

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      in_(std::move(other.in_)),
      output_cap_(other.output_cap_) {}

ChildProcess::~ChildProcess() { kill_and_reap(); }

// The child leads its own process group, and is not reaped before this runs,
// so its id still names that group and nothing else.
void ChildProcess::kill_and_reap() noexcept {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

ChildProcess::Outcome ChildProcess::watch(std::chrono::seconds limit, std::chrono::milliseconds tick,
                                          std::string input) {
    const SigpipeBlock no_sigpipe;
    for (UniqueFd* fd : {&out_, &err_, &in_}) {
        if (fd->valid()) set_nonblocking(fd->get());
    }
    // Without pidfd support (old kernels) the exit is simply seen at the next tick.
    const UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    PipePump pump(out_, err_, in_, std::move(input), exit_fd.get(), output_cap_);
    const auto start = Clock::now();
    const auto too_large = [&]() -> Outcome {
        kill_and_reap();
        return OutputTooLarge{*pump.overflowed_stderr()};
    };
    for (;;) {
        // The exit is noticed without reaping (WNOWAIT): until the pipes are
        // drained the child's id must keep naming its process group.
        siginfo_t info{};
        const int waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid_) break;
        if (waited < 0) {
            if (errno == EINTR) continue;
            // The child is no longer ours to wait for (reaped elsewhere): its pid
            // may already name another process, so it is forgotten, never signalled.
            const int error = errno;
            pid_ = -1;
            return WaitFailed{error};
        }
        if (Clock::now() - start > limit) {
            kill_and_reap();
            return TimedOut{};
        }
        if (const int error = pump.serve_until(Clock::now() + tick)) {
            kill_and_reap();
            return OutputFailed{error};
        }
        if (pump.overflowed_stderr()) return too_large();
    }
    // What the tool wrote before it exited is already in the pipes; a pipe
    // still open after the short drain is held by something it started, and
    // the run does not wait for that.
    if (const int error = pump.drain(Clock::now() + kDrainAfterExit, kDrainAfterExitBytes)) {
        kill_and_reap();
        return OutputFailed{error};
    }
    if (pump.overflowed_stderr()) return too_large();
    // The run ends with the tool: whatever it left in its group is ended now,
    // while the unreaped tool's id still names that group and nothing else.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        pid_ = -1;
        return WaitFailed{error};
    }
    pid_ = -1;
    return Finished{status, pump.take_out(), pump.take_err()};
}

std::variant<ChildProcess, int> launch(const LaunchPlan& plan) {
    UniqueFd out_read, out_write, err_read, err_write, in_read, in_write;
    if (const int error = make_pipe(out_read, out_write)) return error;
    if (const int error = make_pipe(err_read, err_write)) return error;
    if (plan.stdin_mode == StdinMode::Piped) {
        if (const int error = make_pipe(in_read, in_write)) return error;
    }

    SpawnFileActions actions;
    if (plan.stdin_mode == StdinMode::Piped) {
        posix_spawn_file_actions_adddup2(actions.get(), in_read.get(), STDIN_FILENO);
    } else {
        // A tool given nothing to read reads end of file, never the host's input.
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
    // Nothing of the host beyond the three standard streams reaches the tool.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (plan.cwd) posix_spawn_file_actions_addchdir_np(actions.get(), plan.cwd->c_str());

    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    // A group of its own: a time limit then ends the tool and whatever it started.
    posix_spawnattr_setpgroup(attributes.get(), 0);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve(plan.argv.size() + 1);
    for (const std::string& arg : plan.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, plan.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (rc != 0) return rc;
    return ChildProcess(pid, std::move(out_read), std::move(err_read), std::move(in_write), plan.output_cap);
}

}  // namespace vesk::proc

#include "tools/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "tools/group_guard.hpp"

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
    guard_forget(pid_);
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
            guard_forget(pid_);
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
    guard_forget(pid_);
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

namespace {

// Where execvp would look for the program: the name itself when it has a
// slash, else each PATH entry in turn (an empty entry is the working folder).
// Built before the fork, since the child may not allocate.
std::vector<std::string> exec_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        out.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return out;
}

// Everything the child needs, ready before the fork.
struct ChildSetup {
    pid_t parent;
    int stdin_fd;  // -1: /dev/null
    int stdout_fd;
    int stderr_fd;
    int* failure;   // the child's errno when it cannot become the tool (memory shared with it)
    int guard;      // the group guard's socket, or -1
    const char* cwd;
    std::vector<const char*> programs;
    char* const* argv;
    char* const* envp;
    int max_fd;
};

[[noreturn]] void child_fails(const ChildSetup& setup, int error) {
    *setup.failure = error;
    ::_exit(127);
}

// Moves `fd` onto `target`; a descriptor already there loses close-on-exec.
bool place(int fd, int target) {
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// The child, from clone to exec: it runs on its own stack in the host's
// memory while the host thread waits, so it makes system calls only: no
// allocation, no lock, nothing another thread may hold.
[[noreturn]] void become_tool(const ChildSetup& setup) {
    // Die with the host, even when it is killed outright. The signal follows
    // the thread that forked; a host that went before this line is no longer
    // our parent, and then the tool never starts.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup.parent) ::_exit(127);
    // Dispositions the host caught go back to their defaults (exec would do it
    // too, but a signal may come before); SIGPIPE is the default for the tool.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if (sig == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
            struct sigaction reset {};
            reset.sa_handler = SIG_DFL;
            ::sigaction(sig, &reset, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A group of its own: a time limit then ends the tool and whatever it started.
    if (::setpgid(0, 0) != 0) child_fails(setup, errno);
    // Registered before anything of the tool runs: should the host be killed
    // from here on, the guard ends the group, and with it what the tool starts.
    if (setup.guard >= 0) {
        char message[kGuardMessageSize];
        const std::size_t length = guard_message('+', static_cast<pid_t>(::syscall(SYS_getpid)), message);
        while (::send(setup.guard, message, length, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }

    // Lift the pipe ends above the standard descriptors first, so placing one
    // can never overwrite another still to be placed.
    // (The system call itself: a test's LD_PRELOAD shim may wrap open.)
    const int in = setup.stdin_fd >= 0
                       ? ::fcntl(setup.stdin_fd, F_DUPFD_CLOEXEC, 3)
                       : static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC));
    const int out = ::fcntl(setup.stdout_fd, F_DUPFD_CLOEXEC, 3);
    const int err = ::fcntl(setup.stderr_fd, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || err < 0) child_fails(setup, errno);
    if (!place(in, STDIN_FILENO) || !place(out, STDOUT_FILENO) || !place(err, STDERR_FILENO)) {
        child_fails(setup, errno);
    }
    // Nothing of the host beyond the three standard streams reaches the tool:
    // everything else closes at exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < setup.max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (setup.cwd != nullptr && ::chdir(setup.cwd) != 0) child_fails(setup, errno);

    // As execvp: a program that is not there (or not ours to run) in one PATH
    // folder is looked for in the next; any other failure is final.
    bool denied = false;
    int error = ENOENT;
    for (const char* program : setup.programs) {
        ::execve(program, setup.argv, setup.envp);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
                   error != ETIMEDOUT) {
            child_fails(setup, error);
        }
    }
    child_fails(setup, denied ? EACCES : error);
}

int child_main(void* setup) { become_tool(*static_cast<const ChildSetup*>(setup)); }

// Blocks every signal on this thread while the child starts, so no host
// handler ever runs in the child (on the host's memory) before its
// dispositions are reset.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace

std::variant<ChildProcess, int> launch(const LaunchPlan& plan) {
    UniqueFd out_read, out_write, err_read, err_write, in_read, in_write;
    if (const int error = make_pipe(out_read, out_write)) return error;
    if (const int error = make_pipe(err_read, err_write)) return error;
    if (plan.stdin_mode == StdinMode::Piped) {
        if (const int error = make_pipe(in_read, in_write)) return error;
    }

    std::vector<char*> argv;
    argv.reserve(plan.argv.size() + 1);
    for (const std::string& arg : plan.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> programs = exec_candidates(plan.program);
    const std::string cwd = plan.cwd ? plan.cwd->string() : std::string();
    rlimit files{};
    const int max_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                           ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1u << 20))
                           : 1 << 16;
    int failure = 0;
    ChildSetup setup{::getpid(),
                     plan.stdin_mode == StdinMode::Piped ? in_read.get() : -1,
                     out_write.get(),
                     err_write.get(),
                     &failure,
                     group_guard_socket(),
                     plan.cwd ? cwd.c_str() : nullptr,
                     {},
                     argv.data(),
                     environ,
                     max_fd};
    for (const std::string& program : programs) setup.programs.push_back(program.c_str());

    // Not posix_spawn: the child must ask for the death signal before it
    // becomes the tool. Not fork either: copying the host's page tables costs
    // about 19 ms per 300 MB it holds, for every tool run. Like posix_spawn,
    // the child shares the host's memory (CLONE_VM) on a stack of its own, and
    // this thread waits until it has exec'd or failed (CLONE_VFORK).
    constexpr std::size_t kChildStack = 64u * 1024u;
    const std::unique_ptr<std::max_align_t[]> stack(new std::max_align_t[kChildStack / sizeof(std::max_align_t)]);
    pid_t pid = -1;
    int clone_error = 0;
    {
        const SignalsHeld held;
        pid = ::clone(child_main, reinterpret_cast<char*>(stack.get()) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                      &setup);
        if (pid < 0) clone_error = errno;
    }
    if (pid < 0) return clone_error;
    if (failure != 0) {
        guard_forget(pid);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return failure;
    }
    return ChildProcess(pid, std::move(out_read), std::move(err_read), std::move(in_write), plan.output_cap);
}

}  // namespace vesk::proc

#include "tools/group_guard.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace vesk::proc {

namespace {

// Tools run one at a time per worker; this is far beyond what a host holds.
constexpr std::size_t kMaxGroups = 256;

// The guard itself, in the child of fork: system calls only (the host may
// have had other threads holding locks at the fork), on this stack.
[[noreturn]] void guard_main(int sock) {
    // It outlives the host on purpose, for as long as it takes to end the
    // groups: the session's SIGTERM or a terminal's Ctrl+C reach the host,
    // whose end (or death) closes the socket, and that alone ends the guard.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(sig, &ignore, nullptr);
    }
    ::setsid();  // away from the terminal's group and from any group a kill aims at
    ::prctl(PR_SET_NAME, "vesk-tool-guard");
    if (sock != 0) {
        ::dup2(sock, 0);
    }
    ::close_range(1, ~0U, 0);  // nothing of the host's: no pipe of a running tool stays open here
    std::array<pid_t, kMaxGroups> groups{};
    for (;;) {
        std::array<char, kGuardMessageSize> buf{};
        const ssize_t n = ::recv(0, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the host is gone
        pid_t pid = 0;
        for (ssize_t i = 1; i < n && buf[static_cast<std::size_t>(i)] >= '0' && buf[static_cast<std::size_t>(i)] <= '9'; ++i) {
            pid = pid * 10 + (buf[static_cast<std::size_t>(i)] - '0');
        }
        if (pid <= 1) continue;
        if (buf[0] == '+') {
            for (pid_t& slot : groups) {
                if (slot == 0) {
                    slot = pid;
                    break;
                }
            }
        } else if (buf[0] == '-') {
            for (pid_t& slot : groups) {
                if (slot == pid) slot = 0;
            }
        }
    }
    for (const pid_t group : groups) {
        if (group != 0) ::kill(-group, SIGKILL);
    }
    ::_exit(0);
}

int start_guard() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // No host handler may run in the child before it has reset them all.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) guard_main(pair[1]);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        return -1;
    }
    return pair[0];
}

}  // namespace

int group_guard_socket() {
    static std::mutex mutex;
    static int sock = -1;
    static pid_t owner = 0;
    const std::lock_guard lock(mutex);
    // A forked copy of the host is a host of its own: the guard it inherited
    // watches its parent, so it starts one that watches it.
    if (owner != ::getpid()) {
        if (sock >= 0) ::close(sock);
        sock = start_guard();
        owner = ::getpid();
    }
    return sock;
}

std::size_t guard_message(char sign, pid_t pid, char* out) noexcept {
    std::array<char, kGuardMessageSize> digits{};
    std::size_t count = 0;
    auto value = static_cast<unsigned long>(pid > 0 ? pid : 0);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < digits.size());
    std::size_t length = 0;
    out[length++] = sign;
    while (count > 0 && length < kGuardMessageSize) out[length++] = digits[--count];
    return length;
}

void guard_forget(pid_t pid) noexcept {
    const int sock = group_guard_socket();
    if (sock < 0 || pid <= 0) return;
    std::array<char, kGuardMessageSize> message{};
    const std::size_t length = guard_message('-', pid, message.data());
    // A guard that is gone reads nothing more: no SIGPIPE, no retry.
    while (::send(sock, message.data(), length, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace vesk::proc

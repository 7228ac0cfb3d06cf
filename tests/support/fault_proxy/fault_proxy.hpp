// A loopback HTTP proxy that passes requests to a service and then breaks the
// answer on purpose: the faults a wallet meets when a ledger takes a request
// and the connection fails before its answer arrives. Requests whose target
// starts with the faulty path are read whole and forwarded (so the service
// acts on them) before the fault; every other request passes unharmed.
// Loopback only; one connection at a time.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace vesk::fault {

enum class Fault {
    pass,        ///< the service's answer, unchanged
    drop_reply,  ///< close without a byte of answer ("empty reply")
    reset,       ///< abort the connection (RST) instead of answering
    hang,        ///< keep the connection open and never answer, until the client gives up
    half_body,   ///< the service's headers and the first half of its body, then close
    html_error,  ///< a gateway's "502 Bad Gateway" HTML page instead of the service's answer
};

/// The mode's name on the fault proxy's command line.
inline std::optional<Fault> fault_named(std::string_view name) {
    if (name == "pass") return Fault::pass;
    if (name == "drop") return Fault::drop_reply;
    if (name == "reset") return Fault::reset;
    if (name == "hang") return Fault::hang;
    if (name == "half") return Fault::half_body;
    if (name == "html") return Fault::html_error;
    return std::nullopt;
}

namespace detail {

inline int loopback_socket(int port, bool listening, int* bound_port = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof addr;
    auto* raw = reinterpret_cast<sockaddr*>(&addr);
    const bool ok = listening ? (::bind(fd, raw, len) == 0 && ::listen(fd, 16) == 0 && ::getsockname(fd, raw, &len) == 0)
                              : ::connect(fd, raw, len) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    if (bound_port != nullptr) *bound_port = ntohs(addr.sin_port);
    return fd;
}

inline bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Appends what the socket has; false at its end or on an error.
inline bool read_some(int fd, std::string& into) {
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// The value of one header in a header block, case-insensitively by name.
inline std::optional<std::string> header_value(std::string_view head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? head.size() - start : end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        at = end;
    }
    return std::nullopt;
}

// One whole HTTP message (request or response) from a socket: its header
// block and then its body by Content-Length, by chunked framing, or (for a
// response without either) to the end of the connection.
struct Message {
    std::string bytes;           // everything as received
    std::size_t body_start = 0;  // where the body begins in bytes
};

inline std::optional<Message> read_message(int fd, bool is_response) {
    Message m;
    std::size_t end_of_head = std::string::npos;
    while ((end_of_head = m.bytes.find("\r\n\r\n")) == std::string::npos) {
        if (!read_some(fd, m.bytes)) return std::nullopt;
    }
    m.body_start = end_of_head + 4;
    const std::string_view head(m.bytes.data(), end_of_head);
    if (const auto length = header_value(head, "Content-Length")) {
        const std::size_t want = m.body_start + std::strtoull(length->c_str(), nullptr, 10);
        while (m.bytes.size() < want) {
            if (!read_some(fd, m.bytes)) return std::nullopt;
        }
    } else if (const auto coding = header_value(head, "Transfer-Encoding"); coding && coding->find("chunked") != std::string::npos) {
        while (m.bytes.find("\r\n0\r\n\r\n", m.body_start - 2) == std::string::npos) {
            if (!read_some(fd, m.bytes)) return std::nullopt;
        }
    } else if (is_response) {
        while (read_some(fd, m.bytes)) {
        }
    }
    return m;
}

// The request target of a request's first line.
inline std::string target_of(const std::string& request) {
    const std::size_t first = request.find(' ');
    const std::size_t second = request.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return {};
    return request.substr(first + 1, second - first - 1);
}

}  // namespace detail

class FaultProxy {
public:
    /// Forwards to 127.0.0.1:`upstream_port`; `fault` applies to requests whose
    /// target starts with `faulty_path` (every request when it is empty).
    FaultProxy(int upstream_port, Fault fault, std::string faulty_path = {})
        : upstream_port_(upstream_port), fault_(fault), faulty_path_(std::move(faulty_path)) {
        listen_fd_ = detail::loopback_socket(0, true, &port_);
        if (listen_fd_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("fault proxy: cannot listen on loopback");
        thread_ = std::thread([this] { serve(); });
    }
    ~FaultProxy() {
        const char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
        ::close(listen_fd_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] int port() const { return port_; }
    /// Requests that met the fault; each of them reached the service first.
    [[nodiscard]] int faulted() const { return faulted_; }

private:
    static constexpr std::string_view kGatewayPage =
        "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>"
        "<p>The upstream server did not answer properly.</p></body></html>";

    // True when the stop pipe is readable; otherwise `fd` has something.
    bool wait_for(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return (fds[1].revents & POLLIN) != 0;
    }

    void serve() {
        for (;;) {
            if (wait_for(listen_fd_)) return;
            const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const bool stopping = handle(client);
            if (stopping) return;
        }
    }

    // One connection, one request. True when the proxy is being stopped.
    bool handle(int client) {
        const auto request = detail::read_message(client, false);
        if (!request) {
            ::close(client);
            return false;
        }
        const bool faulty = detail::target_of(request->bytes).starts_with(faulty_path_) && fault_ != Fault::pass;
        std::optional<detail::Message> answer;
        const int upstream = detail::loopback_socket(upstream_port_, false);
        if (upstream >= 0 && detail::write_all(upstream, request->bytes)) answer = detail::read_message(upstream, true);
        if (upstream >= 0) ::close(upstream);

        if (!faulty) {
            if (answer) detail::write_all(client, answer->bytes);
            ::close(client);
            return false;
        }
        ++faulted_;
        bool stopping = false;
        switch (fault_) {
            case Fault::pass:
            case Fault::drop_reply: break;
            case Fault::reset: {
                const linger abort{1, 0};  // close sends RST, not FIN
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                break;
            }
            case Fault::hang: {
                // Until the client gives up (its end of the connection closes) or the proxy stops.
                std::string ignored;
                while (!(stopping = wait_for(client)) && detail::read_some(client, ignored)) {
                }
                break;
            }
            case Fault::half_body:
                if (answer) {
                    const std::size_t body = answer->bytes.size() - answer->body_start;
                    detail::write_all(client, std::string_view(answer->bytes).substr(0, answer->body_start + body / 2));
                }
                break;
            case Fault::html_error:
                detail::write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: " +
                                              std::to_string(kGatewayPage.size()) + "\r\nConnection: close\r\n\r\n" +
                                              std::string(kGatewayPage));
                break;
        }
        ::close(client);
        return stopping;
    }

    int upstream_port_;
    Fault fault_;
    std::string faulty_path_;
    int listen_fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<int> faulted_{0};
    std::thread thread_;
};

}  // namespace vesk::fault

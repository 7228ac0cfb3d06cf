// HTTPS goes through standard certificate verification: a self-signed
// service is refused with the unreachable form, never read.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "../fixtures/net/fake_service.hpp"
#include "net/http_json.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child
// inherits the test's environment.
extern char** environ;

namespace vesk {
namespace {

// Runs the fixture's self-signed HTTPS server; it stops when we close its stdin.
class SelfSignedHttps {
public:
    // Nothing is thrown on failure: if the pipes or the child cannot be created, the port stays 0,
    // and the test checks for that.
    SelfSignedHttps() {
        int to_child[2];
        int from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the pipes become stdin and stdout. Our ends are closed there too; if the
        // child kept the write end of its own stdin, closing ours would never give it end of file.
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        std::string python = "/usr/bin/python3";
        std::string script = VESK_FIXTURES_DIR "/net/self_signed_https.py";
        // posix_spawn takes non-const pointers, hence data() on local strings that live until the
        // call has returned.
        char* argv[] = {python.data(), script.data(), nullptr};
        // The pid is unspecified after a failed spawn, so it is reset for the checks on pid_ > 0.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        stdin_ = to_child[1];
        // The child's first output line is its port number. The read blocks until that line
        // arrives or the child exits; an exit shows as end of file because our copy of the write
        // end has just been closed.
        std::string line;
        char c = 0;
        while (pid_ > 0 && ::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(from_child[0]);
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    // The order matters: closing stdin is what tells the child to stop, so waiting first would
    // block forever.
    ~SelfSignedHttps() {
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    SelfSignedHttps(const SelfSignedHttps&) = delete;
    SelfSignedHttps& operator=(const SelfSignedHttps&) = delete;

    [[nodiscard]] int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

TEST(HttpJsonTls, SelfSignedCertificateIsRefused) {
    const SelfSignedHttps service;
    ASSERT_GT(service.port(), 0) << "the self-signed HTTPS fixture did not start";
    const std::string url = "https://127.0.0.1:" + std::to_string(service.port()) + "/health";
    const CmdResult got = http_json("GET", url, std::nullopt, std::nullopt, std::chrono::seconds(5));
    ASSERT_FALSE(got.ok()) << "a self-signed certificate was accepted";
    // The port was reported by the running child, so the refusal comes from the certificate and
    // not from a closed port.
    EXPECT_EQ(got.error().rfind(url + " unreachable: ", 0), 0u) << got.error();
}

TEST(HttpJsonTls, HttpsToAPlainHttpServiceIsATransportFailure) {
    fake::FakeService plain([](httplib::Server& s) {
        s.Get("/health", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    });
    // The scheme is https but the port speaks plain HTTP, so the TLS handshake fails. The service
    // would answer "/health" over HTTP, so a fallback to plain HTTP would show up as a success.
    const std::string url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/health";
    const CmdResult got = http_json("GET", url, std::nullopt, std::nullopt, std::chrono::seconds(5));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().rfind(url + " unreachable: ", 0), 0u) << got.error();
}

}  // namespace
}  // namespace vesk

// The fault proxy as a program, for trying the host by hand:
//   vesk_fault_proxy UPSTREAM_PORT MODE [PATH]
// MODE is pass, drop, reset, hang, half or html; PATH limits the fault to
// requests whose target starts with it. Prints the proxy's loopback base URL
// and runs until it is stopped (SIGINT or SIGTERM).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fault_proxy.hpp"

int main(int argc, char** argv) {
    const auto fault = argc >= 3 ? vesk::fault::fault_named(argv[2]) : std::nullopt;
    const int upstream = argc >= 3 ? std::atoi(argv[1]) : 0;
    if (argc > 4 || !fault || upstream <= 0 || upstream > 65535) {
        std::fprintf(stderr, "usage: vesk_fault_proxy UPSTREAM_PORT pass|drop|reset|hang|half|html [PATH]\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the proxy's thread starts, so only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const vesk::fault::FaultProxy proxy(upstream, *fault, argc == 4 ? argv[3] : "");
    std::printf("%s\n", proxy.base().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}

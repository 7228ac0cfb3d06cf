// list_contacts over 1,000 pins (500 pin files, 500 first-contact pins in the
// identity file, 100 of them shadowed by a pin file): median, p10 and p90
// time per call, in a temporary veskchat home.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "commands/contacts/contacts.hpp"
#include "core/json_text.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    // mkdtemp replaces the XXXXXX in this buffer with the name it picked, so the string must be
    // writable and home is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-contacts-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path home = pattern;
    std::ofstream(home / "veskchat.py") << "\n";
    fs::create_directories(home / "data/pinned/alice");
    fs::create_directories(home / "data/identities");

    // First-contact pins gather in one object that is written once after the loop, whereas each
    // pin file is written inside it.
    vesk::Json pins = vesk::Json::object();
    for (int i = 0; i < 500; ++i) {
        const std::string peer = "peer" + std::to_string(i);
        const vesk::Json pin{{"v", 1}, {"handle", peer}, {"x25519_pub", "x-" + peer}, {"ed25519_pub", "e-" + peer},
                             {"source", "invite"}, {"relay", "http://127.0.0.1:8830"}, {"accepted_at", 1700000000000 + i},
                             {"accepted_by", "alice"}, {"invite_created_ts", nullptr}};
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any timed call.
        std::ofstream(home / "data/pinned/alice" / (peer + ".json")) << vesk::pretty(pin, 2);
        const std::string first_contact = "peer" + std::to_string(i + 400);  // 400..899: 100 overlap the pin files
        // The fx- and fe- prefixes give a peer present in both places, such as peer400, different
        // keys in each. The two sources together name 900 distinct peers, peer0 to peer899.
        pins[first_contact] = {{"x25519_pub", "fx-" + first_contact}, {"ed25519_pub", "fe-" + first_contact}, {"pinned_at", i}};
    }
    std::ofstream(home / "data/identities/alice.json")
        << vesk::pretty({{"handle", "alice"}, {"x25519_pub", "x"}, {"ed25519_pub", "e"}, {"pins", pins}}, 2);
    ::setenv("VESKCHAT_HOME", home.c_str(), 1);

    const vesk::Json args{{"me", "alice"}};
    std::vector<double> ms;
    std::size_t listed = 0;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The clock covers building the Args as well as the command; checking and destroying the
        // result fall outside it.
        const auto result = vesk::cmd_list_contacts(vesk::Args(args));
        const auto end = std::chrono::steady_clock::now();
        if (!result.ok()) {
            std::fprintf(stderr, "list_contacts failed: %s\n", result.error().c_str());
            return 1;
        }
        listed = result->size();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // Takes the sample at rank q * (n - 1), rounded down, without interpolating, so ms must
    // already be sorted. With 200 calls, 0.5 gives 99.5 and picks index 99, while 0.9 gives 179.1
    // and picks index 179.
    const auto at = [&ms](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    std::printf("{\"bench\":\"list_contacts\",\"pins\":1000,\"contacts\":%zu,\"calls\":%d,"
                "\"median_ms\":%.3f,\"p10_ms\":%.3f,\"p90_ms\":%.3f}\n",
                listed, calls, at(0.5), at(0.1), at(0.9));
    fs::remove_all(home);
    return 0;
}

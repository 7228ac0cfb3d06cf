/*
 * Reads process figures out of Linux's /proc. Both tree-wide readings rebuild the parent map on
 * each call and walk it to find the descendants, so processes started since the last reading are
 * picked up. Nothing is kept between calls: CPU figures are running totals, and a caller gets the
 * use over a span by subtracting two snapshots.
 */
#include "proc_stats.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

namespace {

// Fields of /proc/PID/stat after the command name (which may hold blanks).
std::vector<std::string> stat_fields(int pid) {
    // If the process is gone the read fails, line stays empty and the result is an empty vector,
    // so callers look at the size before indexing.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The last parenthesis is the one that ends the name, since a name may itself contain ")".
    // Skipping two characters passes it and the blank after it.
    const auto close = line.rfind(')');
    std::istringstream rest(close == std::string::npos ? "" : line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;  // fields[0] is state (field 3), so field N is fields[N - 3]
}

// PSS divides each shared page among the processes mapping it, so adding it up over a tree does
// not count shared memory twice. An unreadable process counts as 0.
long pss_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    }
    return 0;
}

}  // namespace

double seconds_since_process_start() {
    const auto fields = stat_fields(getpid());
    const double start_ticks = std::stod(fields.at(22 - 3));
    std::ifstream uptime_file("/proc/uptime");
    double uptime = 0;
    uptime_file >> uptime;
    // Both terms count from boot: an uptime of 5000.25 s and a start at tick 499900, with 100
    // ticks a second, give 1.25 s.
    return uptime - start_ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

std::map<int, int> parents() {
    std::map<int, int> parent_of;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = stat_fields(std::stoi(name));
        // fields[1] is field 4, the parent's pid.
        if (fields.size() > 1) parent_of[std::stoi(name)] = std::stoi(fields[1]);
    }
    return parent_of;
}

/// Descendants of this process (not itself) as they stand now.
std::vector<int> descendants() {
    auto parent_of = parents();
    std::vector<int> out;
    const int self = getpid();
    for (const auto& [pid, parent] : parent_of) {
        if (pid == self) continue;
        // Climbs from pid towards the root until it meets this process, so grandchildren count
        // too. A parent missing from the map yields 0 and ends the climb; testing count first
        // keeps operator[] from inserting into the map being iterated.
        for (int p = pid; p > 1; p = parent_of.count(p) ? parent_of[p] : 0) {
            if (p == self) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

std::string comm_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

long process_tree_pss_kib() {
    long total = pss_of(getpid());
    for (const int pid : descendants()) total += pss_of(pid);
    return total;
}

TreeCpu process_tree_cpu() {
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Fields 14-17: utime, stime, cutime, cstime in clock ticks.
    auto seconds = [&](const std::vector<std::string>& f, int first, int count) {
        double sum = 0;
        for (int n = first; n < first + count; ++n) sum += std::stod(f.at(n - 3));
        return sum / tick;
    };
    TreeCpu out;
    const auto me = stat_fields(getpid());
    out.self_s = seconds(me, 14, 2);
    out.reaped_children_s = seconds(me, 16, 2);
    for (const int pid : descendants()) {
        const auto f = stat_fields(pid);
        // Field 17 sits at index 14, so 15 entries are the least that the sum below can use.
        if (f.size() < 15) continue;  // gone between the listing and the read
        // Processes sharing a name are added together, and the four fields include the children
        // each has itself waited for.
        out.live_by_name[comm_of(pid)] += seconds(f, 14, 4);
    }
    return out;
}

}  // namespace bench

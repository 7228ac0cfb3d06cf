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
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    std::istringstream rest(close == std::string::npos ? "" : line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;  // fields[0] is state (field 3), so field N is fields[N - 3]
}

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
    return uptime - start_ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long process_tree_pss_kib() {
    std::map<int, int> parent_of;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = stat_fields(std::stoi(name));
        if (fields.size() > 1) parent_of[std::stoi(name)] = std::stoi(fields[1]);
    }
    long total = 0;
    const int self = getpid();
    for (const auto& [pid, parent] : parent_of) {
        for (int p = pid; p > 1; p = parent_of.count(p) ? parent_of[p] : 0) {
            if (p == self) {
                total += pss_of(pid);
                break;
            }
        }
    }
    return total;
}

}  // namespace bench

// Process facts for the window benchmarks: time since this process started,
// the proportional set size of this process and all its descendants, and the
// CPU time they used.
#pragma once

#include <map>
#include <string>

namespace bench {

/// Seconds since this process was started, by the kernel's own start time.
double seconds_since_process_start();

/// PSS in KiB of this process plus every descendant (the web and network processes).
long process_tree_pss_kib();

/// CPU seconds (user + system) of this process and its descendants at one moment.
struct TreeCpu {
    double self_s = 0;             // this process, all its threads
    double reaped_children_s = 0;  // children this process has waited for (short tool runs)
    std::map<std::string, double> live_by_name;  // descendants still running, by command name
};

TreeCpu process_tree_cpu();

}  // namespace bench

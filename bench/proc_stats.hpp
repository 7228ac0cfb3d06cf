// Process facts for the window benchmarks: time since this process started,
// and the proportional set size of this process and all its descendants.
#pragma once

namespace bench {

/// Seconds since this process was started, by the kernel's own start time.
double seconds_since_process_start();

/// PSS in KiB of this process plus every descendant (the web and network processes).
long process_tree_pss_kib();

}  // namespace bench

/*
 * Reads the standard steady clock for ages and the system clock for whole Unix seconds.
 */
#include "passkey/clock.hpp"

namespace vesk {

std::chrono::steady_clock::time_point SystemWaClock::monotonic_now() const { return std::chrono::steady_clock::now(); }

std::uint64_t SystemWaClock::unix_now() const {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A negative count would wrap to a huge value in the unsigned cast.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace vesk

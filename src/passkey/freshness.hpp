// When the last passkey assertion was verified. Password unlock behind an
// active gate needs one younger than 120 s.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "passkey/clock.hpp"

namespace vesk {

class FreshnessStamp {
public:
    explicit FreshnessStamp(const WaClock& clock) : clock_(clock) {}

    void mark();
    /// Set and under 120 s old. A lock that cannot be taken reads as not fresh.
    [[nodiscard]] bool fresh();
    void clear();

private:
    const WaClock& clock_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> stamp_;
};

}  // namespace vesk

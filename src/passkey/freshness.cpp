/*
 * Keeps one optional monotonic time under a mutex: marking overwrites it, clearing empties it, and
 * fresh compares its age with the limit.
 */
#include "passkey/freshness.hpp"

#include <system_error>

namespace vesk {

void FreshnessStamp::mark() {
    try {
        std::lock_guard lock(mutex_);
        stamp_ = clock_.monotonic_now();
    } catch (const std::system_error&) {
        // Left unchanged: the gate then simply stays closed.
    }
}

bool FreshnessStamp::fresh() {
    try {
        std::lock_guard lock(mutex_);
        // At exactly 120 s the stamp is stale.
        return stamp_.has_value() && clock_.monotonic_now() - *stamp_ < kWaTtl;
    } catch (const std::system_error&) {
        return false;
    }
}

void FreshnessStamp::clear() {
    try {
        std::lock_guard lock(mutex_);
        stamp_.reset();
    } catch (const std::system_error&) {
    }
}

}  // namespace vesk

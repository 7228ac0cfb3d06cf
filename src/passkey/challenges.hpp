// Pending WebAuthn challenges: single use, 120 s life, at most 17 waiting.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "passkey/clock.hpp"
#include "passkey/random_source.hpp"

namespace vesk {

inline constexpr std::size_t kWaChallengeBytes = 32;
/// More than this many unexpired challenges and the oldest is dropped before adding.
inline constexpr std::size_t kWaPendingBound = 16;

class ChallengeStore {
public:
    ChallengeStore(const WaClock& clock, RandomSource& random) : clock_(clock), random_(random) {}

    /// A fresh base64url challenge, now pending.
    Result<std::string> issue();

    /// Spends the challenge whose decoded bytes are `challenge_bytes`.
    Result<std::monostate> consume(std::string_view challenge_bytes);

private:
    void drop_expired_locked(std::chrono::steady_clock::time_point now);

    const WaClock& clock_;
    RandomSource& random_;
    std::mutex mutex_;
    std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> pending_;
};

}  // namespace vesk

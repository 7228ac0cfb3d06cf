/*
 * Pending challenges wait in a deque, oldest first, each with the monotonic time of its issue.
 * Issuing appends an entry and returns its text; consuming looks for the same text and erases it,
 * so a second attempt fails. Both purge expired entries first, under the same mutex.
 */
#include "passkey/challenges.hpp"

#include <algorithm>
#include <system_error>

#include "passkey/b64url.hpp"

namespace vesk {

namespace {
constexpr const char* kUnrecognised = "challenge not recognized / expired — request a new one (webauthn_challenge)";
}

void ChallengeStore::drop_expired_locked(std::chrono::steady_clock::time_point now) {
    std::erase_if(pending_, [now](const auto& entry) { return now - entry.second >= kWaTtl; });
}

Result<std::string> ChallengeStore::issue() {
    auto random = random_.bytes(kWaChallengeBytes);
    if (!random) return fail(random.error());
    std::string challenge = b64url_encode(*random);
    try {
        std::lock_guard lock(mutex_);
        // Read under the lock, so deque order is also age order.
        const auto now = clock_.monotonic_now();
        drop_expired_locked(now);
        // Tested before the append: with 16 waiting nothing is dropped and 17 remain, with 17 the
        // oldest goes and the count stays 17.
        if (pending_.size() > kWaPendingBound) pending_.pop_front();
        pending_.emplace_back(challenge, now);
    } catch (const std::system_error& error) {
        return fail(std::string("challenge list unavailable: ") + error.what());
    }
    return challenge;
}

Result<std::monostate> ChallengeStore::consume(std::string_view challenge_bytes) {
    // Re-encoding makes padded or standard-alphabet spellings of the same bytes match.
    const std::string wanted = b64url_encode(challenge_bytes);
    try {
        std::lock_guard lock(mutex_);
        drop_expired_locked(clock_.monotonic_now());
        const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& e) { return e.first == wanted; });
        if (it == pending_.end()) return fail(kUnrecognised);
        pending_.erase(it);
    } catch (const std::system_error&) {
        return fail(kUnrecognised);
    }
    return std::monostate{};
}

}  // namespace vesk

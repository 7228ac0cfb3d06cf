// Time as the passkey gate needs it, behind an interface so tests can move
// it without sleeping.
#pragma once

#include <chrono>
#include <cstdint>

namespace vesk {

class WaClock {
public:
    virtual ~WaClock() = default;
    /// Monotonic time for challenge and freshness ages.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
    /// Unix seconds for timestamps kept in the store (0 before 1970).
    [[nodiscard]] virtual std::uint64_t unix_now() const = 0;
};

class SystemWaClock final : public WaClock {
public:
    [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override;
    [[nodiscard]] std::uint64_t unix_now() const override;
};

/// Lifetime of a challenge and freshness window of a verified assertion.
inline constexpr std::chrono::seconds kWaTtl{120};
inline constexpr int kWaTtlSecs = 120;

}  // namespace vesk

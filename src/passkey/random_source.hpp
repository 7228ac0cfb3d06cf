// The operating system's secure random source, behind an interface so tests
// can supply known bytes or a failure.
#pragma once

#include <cstddef>
#include <string>

#include "core/result.hpp"

namespace vesk {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    [[nodiscard]] virtual Result<std::string> bytes(std::size_t count) = 0;
};

/// getrandom(2): the kernel's CSPRNG, blocking only until it is first seeded.
class SystemRandomSource final : public RandomSource {
public:
    [[nodiscard]] Result<std::string> bytes(std::size_t count) override;
};

}  // namespace vesk

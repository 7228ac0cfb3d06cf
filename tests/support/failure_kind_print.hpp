// GoogleTest prints a FailureKind by its bridge name ("outcome_unknown")
// instead of its bytes, so a failed kind check reads at a glance.
#pragma once

#include <ostream>

#include "core/result.hpp"

namespace vesk {

inline void PrintTo(FailureKind kind, std::ostream* out) { *out << failure_kind_name(kind); }

}  // namespace vesk

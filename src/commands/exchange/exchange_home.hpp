// Finds the exchange client veskx_client.py (the exchange home), afresh on
// every call.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace vesk {

/// Candidates in order: $VESKX_HOME, "veskx" beside the veskchat home,
/// ./veskx, ../veskx, and ../../../veskx from the executable's directory.
/// The first holding veskx_client.py, made canonical.
Result<std::filesystem::path> exchange_home();

}  // namespace vesk

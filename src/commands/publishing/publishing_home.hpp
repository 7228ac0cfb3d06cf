// Finds the publishing home (the directory of dovovud.py and rivararorovu.py),
// afresh on every call.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace vesk {

/// Candidates in order: $REROZOZ_HOME, "rerozoz" beside the veskchat home,
/// ./rerozoz and ../rerozoz. The first holding either tool, made canonical.
Result<std::filesystem::path> publishing_home();

}  // namespace vesk

// The local identities as the host reads them from data/identities under the
// veskchat home. The chat tool writes these files; the host only reads them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vesk {

/// data/identities under `home`.
std::filesystem::path identities_dir(const std::filesystem::path& home);

/// Handles of the identity files (file names without ".json"), ascending byte order.
std::vector<std::string> identity_handles(const std::filesystem::path& home);

/// Agent id → handle for every identity file naming both; unreadable files skipped.
Json owned_agents(const std::filesystem::path& home);

/// {handle, code, fingerprint} of the identity `me` (as the page sent it).
CmdResult identity_code(const std::filesystem::path& home, const std::string& me);

}  // namespace vesk

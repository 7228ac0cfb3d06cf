#include "commands/publishing/publishing_home.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/json_text.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

// No developer checkout location is searched: a home is found through the
// environment or beside the other sibling tools.
std::vector<HomeCandidate> publishing_candidates() {
    std::vector<HomeCandidate> out;
    if (const char* env = std::getenv("REROZOZ_HOME"); env != nullptr && utf8_lossy(env) == env) {
        out.push_back({env});
    }
    if (auto chat = veskchat_home(); chat && chat->has_relative_path()) out.push_back({chat->parent_path() / "rerozoz"});
    std::error_code ec;
    if (const auto cwd = std::filesystem::current_path(ec); !ec) {
        out.push_back({cwd / "rerozoz", true});
        out.push_back({cwd / ".." / "rerozoz", true});
    }
    return out;
}

bool holds_entry(const std::filesystem::path& dir, const char* name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(dir / name, ec));
}

// A home beside the working directory counts only when it and the scripts it
// holds belong to the user (see cwd_home_usable).
bool usable(const HomeCandidate& candidate) {
    const bool dovovud = holds_entry(candidate.dir, "dovovud.py");
    const bool rivararorovu = holds_entry(candidate.dir, "rivararorovu.py");
    if (!dovovud && !rivararorovu) return false;
    if (!candidate.from_cwd) return true;
    return (!dovovud || cwd_home_usable(candidate.dir, "dovovud.py")) &&
           (!rivararorovu || cwd_home_usable(candidate.dir, "rivararorovu.py"));
}

}  // namespace

Result<std::filesystem::path> publishing_home() {
    for (const auto& candidate : publishing_candidates()) {
        if (!usable(candidate)) continue;
        const auto& dir = candidate.dir;
        std::error_code ec;
        auto canonical = std::filesystem::canonical(dir, ec);
        if (ec) return fail("canonicalize: " + ec.message());
        return canonical;
    }
    return fail("rerozoz home not found — set REROZOZ_HOME to the dir containing dovovud.py");
}

}  // namespace vesk

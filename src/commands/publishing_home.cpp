/*
 * Finds the publishing home by walking an ordered list of candidate directories and taking the
 * first that holds either script. The list is rebuilt on each call, so a changed environment or
 * working directory takes effect at once.
 */
#include "commands/publishing_home.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/json_text.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

// No developer checkout location is searched: a home is found through the
// environment or beside the other sibling tools.
std::vector<std::filesystem::path> publishing_candidates() {
    std::vector<std::filesystem::path> out;
    // A value that is not valid UTF-8 differs from its lossy copy and is skipped, leaving the
    // later candidates to be tried.
    if (const char* env = std::getenv("REROZOZ_HOME"); env != nullptr && utf8_lossy(env) == env) {
        out.emplace_back(env);
    }
    if (auto chat = veskchat_home(); chat && chat->has_relative_path()) out.push_back(chat->parent_path() / "rerozoz");
    std::error_code ec;
    if (const auto cwd = std::filesystem::current_path(ec); !ec) {
        out.push_back(cwd / "rerozoz");
        out.push_back(cwd / ".." / "rerozoz");
    }
    return out;
}

bool holds_entry(const std::filesystem::path& dir, const char* name) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link still counts as an entry.
    return std::filesystem::exists(std::filesystem::symlink_status(dir / name, ec));
}

}  // namespace

Result<std::filesystem::path> publishing_home() {
    for (const auto& dir : publishing_candidates()) {
        if (!holds_entry(dir, "dovovud.py") && !holds_entry(dir, "rivararorovu.py")) continue;
        std::error_code ec;
        auto canonical = std::filesystem::canonical(dir, ec);
        // The search ends here: a chosen directory that cannot be resolved is reported, not passed
        // over for the next candidate.
        if (ec) return fail("canonicalize: " + ec.message());
        return canonical;
    }
    return fail("rerozoz home not found — set REROZOZ_HOME to the dir containing dovovud.py");
}

}  // namespace vesk

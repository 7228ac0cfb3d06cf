/*
 * Goes through an ordered list of folders, built afresh on each call, and returns the first that
 * holds the client script. Folders found through the working directory carry a mark and must pass
 * one more check before they count.
 */
#include "commands/exchange/exchange_home.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/json_text.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

std::vector<HomeCandidate> exchange_candidates() {
    std::vector<HomeCandidate> out;
    // The variable is used only when utf8_lossy leaves its value unchanged.
    if (const char* env = std::getenv("VESKX_HOME"); env != nullptr && utf8_lossy(env) == env) out.push_back({env});
    // A chat home at the file system root has no folder beside it, so it adds no candidate.
    if (auto chat = veskchat_home(); chat && chat->has_relative_path()) out.push_back({chat->parent_path() / "veskx"});
    std::error_code ec;
    if (const auto cwd = std::filesystem::current_path(ec); !ec) {
        out.push_back({cwd / "veskx", true});
        out.push_back({cwd / ".." / "veskx", true});
    }
    if (const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) {
        // From /a/b/c/d/app this leads to /a/veskx.
        out.push_back({exe.parent_path() / ".." / ".." / ".." / "veskx"});
    }
    return out;
}

}  // namespace

Result<std::filesystem::path> exchange_home() {
    for (const auto& [dir, from_cwd] : exchange_candidates()) {
        std::error_code ec;
        // Looks at the entry itself without following a link, and a failed lookup counts as not
        // found.
        if (!std::filesystem::exists(std::filesystem::symlink_status(dir / "veskx_client.py", ec))) continue;
        // Beside the working directory only when it belongs to the user (see cwd_home_usable).
        if (from_cwd && !cwd_home_usable(dir, "veskx_client.py")) continue;
        auto canonical = std::filesystem::canonical(dir, ec);
        // An error here ends the search; later candidates are not tried.
        if (ec) return fail("canonicalize: " + ec.message());
        return canonical;
    }
    return fail("veskx_client.py not found — set VESKX_HOME to the veskx dir");
}

}  // namespace vesk

/*
 * Tries a fixed order of folders and returns the first that holds the client script, as a
 * canonical path. The list is rebuilt on each call, so a changed environment variable or working
 * directory takes effect at once.
 */
#include "commands/exchange_home.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/json_text.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

std::vector<std::filesystem::path> exchange_candidates() {
    std::vector<std::filesystem::path> out;
    if (const char* env = std::getenv("VESKX_HOME"); env != nullptr && utf8_lossy(env) == env) out.emplace_back(env);
    if (auto chat = veskchat_home(); chat && chat->has_relative_path()) out.push_back(chat->parent_path() / "veskx");
    std::error_code ec;
    // When the working directory cannot be read, its two candidates are left out and the search
    // goes on with the rest.
    if (const auto cwd = std::filesystem::current_path(ec); !ec) {
        out.push_back(cwd / "veskx");
        out.push_back(cwd / ".." / "veskx");
    }
    // On Linux this link names the running program, so the last candidate does not depend on where
    // it was started.
    if (const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) {
        out.push_back(exe.parent_path() / ".." / ".." / ".." / "veskx");
    }
    return out;
}

}  // namespace

Result<std::filesystem::path> exchange_home() {
    for (const auto& dir : exchange_candidates()) {
        std::error_code ec;
        // The link itself is tested, not its target.
        if (!std::filesystem::exists(std::filesystem::symlink_status(dir / "veskx_client.py", ec))) continue;
        auto canonical = std::filesystem::canonical(dir, ec);
        // A folder that holds the script but cannot be resolved ends the search with an error.
        if (ec) return fail("canonicalize: " + ec.message());
        return canonical;
    }
    return fail("veskx_client.py not found — set VESKX_HOME to the veskx dir");
}

}  // namespace vesk

/*
 * Finds the directory that holds veskchat.py and lists the interpreters to try with it. The home
 * search builds its candidates in order of preference, skips those without the script, and returns
 * the first usable one in canonical form. Candidates reached through the working directory carry a
 * flag and must also pass an ownership and permission check. No result is cached between calls.
 */
#include "tools/tool_homes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "core/json_text.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// An environment variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_env(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) return std::nullopt;
    std::string value(raw);
    // A value that utf8_lossy would alter is not valid UTF-8 and counts as unset.
    if (utf8_lossy(value) != value) return std::nullopt;
    return value;
}

std::optional<fs::path> current_dir() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

std::optional<fs::path> executable_dir() {
    std::error_code ec;
    // The link names the running binary itself, so the result does not depend on the working
    // directory.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

// Where a developer keeps a checkout of the sibling tools; last resort.
std::optional<fs::path> developer_checkout() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return fs::path(home) / "vesk-wallet" / "siblings" / "veskchat";
}

std::vector<HomeCandidate> home_candidates() {
    std::vector<HomeCandidate> out;
    // An empty VESKCHAT_HOME names no directory; it would otherwise mean the working directory.
    if (auto env = utf8_env("VESKCHAT_HOME"); env && !env->empty()) out.push_back({*env});
    if (auto cwd = current_dir()) {
        out.push_back({*cwd / "veskchat", true});
        out.push_back({*cwd / "../veskchat", true});
        out.push_back({*cwd / "../../veskchat", true});
    }
    if (auto exe_dir = executable_dir()) {
        // For a binary in /a/b/c/d this gives /a/veskchat, and the next entry gives
        // /a/b/c/veskchat.
        out.push_back({*exe_dir / "../../../veskchat"});
        out.push_back({*exe_dir / "../veskchat"});
    }
    if (auto dev = developer_checkout()) out.push_back({*dev});
    return out;
}

}  // namespace

bool belongs_to_user(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // Mode 0755 passes and 0775 fails on the group write bit. A failed stat, as for a missing
    // path, also counts as not owned.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool cwd_home_usable(const fs::path& dir, const fs::path& script) {
    // The directory matters as much as the script, since whoever can write to it can replace the
    // file.
    return belongs_to_user(dir) && belongs_to_user(dir / script);
}

Result<fs::path> veskchat_home() {
    for (const auto& [candidate, from_cwd] : home_candidates()) {
        std::error_code ec;
        if (!fs::exists(candidate / "veskchat.py", ec)) continue;
        // Passed over as if absent, so a trusted home further down still counts.
        if (from_cwd && !cwd_home_usable(candidate, "veskchat.py")) continue;
        fs::path resolved = fs::canonical(candidate, ec);
        // A home that was found but cannot be resolved ends the search; later candidates are not
        // tried.
        if (ec) return fail("canonicalize: " + ec.message());
        return resolved;
    }
    return fail("veskchat home not found \u2014 set VESKCHAT_HOME to the dir containing veskchat.py");
}

std::vector<std::string> python_candidates() {
    std::vector<std::string> out;
    if (auto env = utf8_env("VESKCHAT_PYTHON")) out.push_back(*env);
    // These three are added unconditionally, so the list is never empty.
    out.emplace_back("python3");
    out.emplace_back("/usr/bin/python3");
    out.emplace_back("/usr/local/bin/python3");
    return out;
}

}  // namespace vesk

// Where the sibling tools live. Every lookup runs afresh on each call: a home
// that appears or an environment variable that changes is seen by the next call.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vesk {

/// The absolute, symlink-free directory holding veskchat.py, or the
/// discovery error text.
Result<std::filesystem::path> veskchat_home();

/// A directory where a tool home may be, and whether it was found through the
/// working directory (and so must pass cwd_home_usable).
struct HomeCandidate {
    std::filesystem::path dir;
    bool from_cwd = false;
};

/// True when `path` (links followed) belongs to this user and neither its
/// group nor others may write to it. A tool home found through the working
/// directory is used only when it and its script pass: starting the app from
/// a shared folder such as /tmp must not run what another user left there.
bool belongs_to_user(const std::filesystem::path& path);

/// A home found relative to the working directory, checked as above.
bool cwd_home_usable(const std::filesystem::path& dir, const std::filesystem::path& script);

/// Interpreters to try, in order: $VESKCHAT_PYTHON, "python3",
/// "/usr/bin/python3", "/usr/local/bin/python3".
std::vector<std::string> python_candidates();

}  // namespace vesk

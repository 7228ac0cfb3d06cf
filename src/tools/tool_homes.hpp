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

/// Interpreters to try, in order: $VESKCHAT_PYTHON, "python3",
/// "/usr/bin/python3", "/usr/local/bin/python3".
std::vector<std::string> python_candidates();

}  // namespace vesk

// Runs sibling tools as child processes under a wall-clock limit and turns
// the outcome into a run record {code, ok, stdout, stderr}.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vesk {

/// The service options that follow every chat tool command line:
/// --relay URL --tallyd URL [--as handle-in-lower-case].
std::vector<std::string> chat_tail(const std::optional<std::string>& me, const std::string& relay,
                                   const std::string& tallyd);

/// Runs veskchat.py from the veskchat home with `args` then `tail`, trying each
/// interpreter candidate until one starts. Success is the run record.
CmdResult run_veskchat(const std::vector<std::string>& args, const std::vector<std::string>& tail,
                       std::chrono::seconds limit);

/// The error of a chat tool run that overran `limit`: veskchat, the first
/// argument as a quoted literal ("?" when there is none), " timed out after Ns".
std::string veskchat_timeout_text(const std::vector<std::string>& args, std::chrono::seconds limit);

/// Runs one interpreter on one script. `input`, when given, is written to
/// standard input followed by one line feed, then standard input is closed.
CmdResult spawn_py(const std::string& interpreter, const std::filesystem::path& script,
                   const std::vector<std::string>& args, const std::optional<std::string>& input,
                   std::chrono::seconds limit, const std::optional<std::filesystem::path>& cwd);

/// Failure kinds of a run: timeout when the limit ended it; tool_failed when
/// it ran but its outcome was lost (wait or output failure, output past the
/// cap); failed when nothing was started (no home, no interpreter).
///
/// For a run that moves value (a payment, a swap): a failure after the tool
/// was started keeps its text but becomes outcome_unknown, since the tool may
/// have done its work before it was stopped. Other outcomes pass unchanged.
CmdResult value_moving(CmdResult run);

/// spawn_py over every interpreter candidate, moving on only when one cannot
/// be started ("no python candidate could spawn" when the list is empty).
CmdResult spawn_py_any(const std::filesystem::path& script, const std::vector<std::string>& args,
                       const std::optional<std::string>& input, std::chrono::seconds limit,
                       const std::optional<std::filesystem::path>& cwd);

}  // namespace vesk

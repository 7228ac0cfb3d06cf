// Runs sibling tools as child processes under a wall-clock limit and turns
// the outcome into a run record {code, ok, stdout, stderr}. The command
// families reach it through ToolRunner, so a test can hand them a runner that
// fails the way a real run can (its limit, its output lost) without a process.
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

/// One run of the chat tool: arguments before the tail, the tail, the limit.
struct ChatRun {
    std::vector<std::string> args;
    std::vector<std::string> tail;
    std::chrono::seconds limit{};
};

/// One run of any other tool script, found by its command family.
struct ScriptRun {
    std::filesystem::path script;
    std::vector<std::string> args;
    std::optional<std::string> input;  ///< as for spawn_py
    std::chrono::seconds limit{};
    std::optional<std::filesystem::path> cwd;
    /// Only this interpreter; without one, each candidate until one starts.
    std::optional<std::string> interpreter;
};

/// What runs the sibling tools for the command families. The chat tool is
/// found by the runner (its home is this layer's); other scripts come with
/// their path. Either answers the run record or the run's failure and kind.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    /// As run_veskchat.
    [[nodiscard]] virtual CmdResult chat(const ChatRun& run) const = 0;
    /// As spawn_py with the run's interpreter, else spawn_py_any.
    [[nodiscard]] virtual CmdResult script(const ScriptRun& run) const = 0;
};

/// The runner that starts real processes; the one every command uses.
const ToolRunner& system_tool_runner();

}  // namespace vesk

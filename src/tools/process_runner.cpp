/*
 * Runs Python scripts as child processes and turns each way a run can end into a CmdResult.
 * Callers come in through the tool runner or the free functions, which build a launch plan per
 * interpreter and hand it to one shared attempt that launches, watches and translates the outcome.
 * Where several interpreters are possible, they are tried in order until one starts; from then on
 * its result is final, good or bad. Calls block until the child has ended or its limit has passed.
 */
#include "tools/process_runner.hpp"

#include <sys/wait.h>

#include <system_error>

#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "tools/child_process.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

using proc::ChildProcess;
using proc::LaunchPlan;
using proc::StdinMode;
using proc::launch;

// The limit is checked about once per tick, so a run may overstay it by roughly that much.
constexpr std::chrono::milliseconds kChatToolTick{50};
constexpr std::chrono::milliseconds kScriptTick{40};
// Returned only when the candidate list is empty; otherwise the last start error replaces it.
constexpr const char* kNoCandidate = "no python candidate could spawn";

std::string os_error_text(int error) { return std::system_category().message(error); }

// A tool that ran to its end is a value, not a failure, even when it reports an error: exit status
// 3 gives code 3 and ok false, while death by a signal gives code null and ok false.
Json run_record(const ChildProcess::Finished& finished) {
    const bool exited = WIFEXITED(finished.status);
    const int code = exited ? WEXITSTATUS(finished.status) : -1;
    return Json{{"code", exited ? Json(code) : Json(nullptr)},
                {"ok", exited && code == 0},
                {"stdout", utf8_lossy(finished.out)},
                {"stderr", utf8_lossy(finished.err)}};
}

// One attempt with one interpreter: either it could not be started (and the
// caller may try the next one), or its outcome is final.
struct Attempt {
    // False only when launch gave an errno. An interpreter that starts and then fails on the
    // script counts as started, so no other one is tried.
    bool started;
    CmdResult outcome;
};

Attempt attempt(const LaunchPlan& plan, std::chrono::seconds limit, std::chrono::milliseconds tick,
                std::string input, const std::string& timeout_text, const std::string& start_error_prefix) {
    auto launched = launch(plan);
    if (const int* error = std::get_if<int>(&launched)) {
        return {false, fail(start_error_prefix + os_error_text(*error))};
    }
    // A reference into `launched`, which must stay alive through the watch: its destructor kills
    // and reaps a child that was not reaped.
    auto& child = std::get<ChildProcess>(launched);
    auto outcome = child.watch(limit, tick, std::move(input));
    if (auto* finished = std::get_if<ChildProcess::Finished>(&outcome)) return {true, run_record(*finished)};
    if (std::holds_alternative<ChildProcess::TimedOut>(outcome)) return {true, fail(FailureKind::timeout, timeout_text)};
    // The tool ran, but its outcome was lost: there is no run record to judge it by.
    if (auto* wait = std::get_if<ChildProcess::WaitFailed>(&outcome)) {
        return {true, fail(FailureKind::tool_failed, "wait failed: " + os_error_text(wait->error))};
    }
    if (auto* large = std::get_if<ChildProcess::OutputTooLarge>(&outcome)) {
        // The shift turns bytes into whole MiB: the default cap of 67108864 gives 64.
        return {true, fail(FailureKind::tool_failed,
                           std::string("output: ") + (large->standard_error ? "standard error" : "standard output") +
                               " passed " + std::to_string(plan.output_cap >> 20) + " MiB; the tool was stopped")};
    }
    // The only alternative left after the four tests above; a new Outcome type needs its own
    // branch before this, or std::get throws.
    return {true, fail(FailureKind::tool_failed,
                       "output: " + os_error_text(std::get<ChildProcess::OutputFailed>(outcome).error))};
}

std::string first_or_question_mark(const std::vector<std::string>& args) {
    return args.empty() ? std::string("?") : args.front();
}

Attempt spawn_attempt(const std::string& interpreter, const fs::path& script, const std::vector<std::string>& args,
                      const std::optional<std::string>& input, std::chrono::seconds limit,
                      const std::optional<fs::path>& cwd) {
    LaunchPlan plan;
    plan.program = interpreter;
    plan.argv.push_back(interpreter);
    plan.argv.push_back(script.string());
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    plan.cwd = cwd;
    // An absent input and an empty one differ: without input the script reads /dev/null, while an
    // empty string still opens a pipe and sends a single newline.
    plan.stdin_mode = input ? StdinMode::Piped : StdinMode::Null;
    const std::string timeout_text = interpreter + " " + first_or_question_mark(args) + " timed out after " +
                                     std::to_string(limit.count()) + "s";
    return attempt(plan, limit, kScriptTick, input ? *input + "\n" : std::string(), timeout_text,
                   "spawn " + script.string() + ": ");
}

}  // namespace

std::vector<std::string> chat_tail(const std::optional<std::string>& me, const std::string& relay,
                                   const std::string& tallyd) {
    std::vector<std::string> tail{"--relay", relay, "--tallyd", tallyd};
    if (me) {
        std::string lower = *me;
        for (char& c : lower) {
            // Only ASCII letters change, so "Ab1" becomes "ab1" and the bytes of multi-byte UTF-8
            // characters stay as they are.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        tail.emplace_back("--as");
        tail.push_back(std::move(lower));
    }
    return tail;
}

std::string veskchat_timeout_text(const std::vector<std::string>& args, std::chrono::seconds limit) {
    return "veskchat " + quoted_literal(first_or_question_mark(args)) + " timed out after " +
           std::to_string(limit.count()) + "s";
}

CmdResult run_veskchat(const std::vector<std::string>& args, const std::vector<std::string>& tail,
                       std::chrono::seconds limit) {
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    const fs::path script = *home / "veskchat.py";
    // With the home at /opt/veskchat the tool runs in /opt.
    const fs::path cwd = home->has_parent_path() ? home->parent_path() : *home;
    const std::string timeout_text = veskchat_timeout_text(args, limit);
    CmdResult pending = fail(kNoCandidate);
    for (const std::string& candidate : python_candidates()) {
        LaunchPlan plan;
        plan.program = candidate;
        plan.argv.push_back(candidate);
        plan.argv.push_back(script.string());
        plan.argv.insert(plan.argv.end(), args.begin(), args.end());
        plan.argv.insert(plan.argv.end(), tail.begin(), tail.end());
        plan.cwd = cwd;
        plan.stdin_mode = StdinMode::Null;
        Attempt result = attempt(plan, limit, kChatToolTick, std::string(), timeout_text, candidate + ": ");
        // A timeout or lost outcome also stops the search: the command may already have taken
        // effect, and another interpreter would run it a second time.
        if (result.started) return std::move(result.outcome);
        pending = std::move(result.outcome);
    }
    return pending;
}

// No fallback here: if this interpreter cannot start, its start error is the result.
CmdResult spawn_py(const std::string& interpreter, const fs::path& script, const std::vector<std::string>& args,
                   const std::optional<std::string>& input, std::chrono::seconds limit,
                   const std::optional<fs::path>& cwd) {
    return spawn_attempt(interpreter, script, args, input, limit, cwd).outcome;
}

CmdResult spawn_py_any(const fs::path& script, const std::vector<std::string>& args,
                       const std::optional<std::string>& input, std::chrono::seconds limit,
                       const std::optional<fs::path>& cwd) {
    CmdResult pending = fail(kNoCandidate);
    for (const std::string& candidate : python_candidates()) {
        // Each attempt makes its own copy of the input, so a failed start uses up nothing the next
        // candidate needs.
        Attempt result = spawn_attempt(candidate, script, args, input, limit, cwd);
        if (result.started) return std::move(result.outcome);
        pending = std::move(result.outcome);
    }
    return pending;
}

namespace {

class SystemToolRunner final : public ToolRunner {
public:
    [[nodiscard]] CmdResult chat(const ChatRun& run) const override {
        return run_veskchat(run.args, run.tail, run.limit);
    }
    [[nodiscard]] CmdResult script(const ScriptRun& run) const override {
        if (run.interpreter) return spawn_py(*run.interpreter, run.script, run.args, run.input, run.limit, run.cwd);
        return spawn_py_any(run.script, run.args, run.input, run.limit, run.cwd);
    }
};

}  // namespace

const ToolRunner& system_tool_runner() {
    // Built once on first use, even with several threads calling; the runner has no state, so they
    // can share it.
    static const SystemToolRunner runner;
    return runner;
}

// For commands that must not be blindly repeated: after a timeout or a lost outcome the tool may
// or may not have done its work, so the kind becomes outcome_unknown and the text is kept. Other
// failures pass unchanged, as does a run record with ok false, which callers still have to check.
CmdResult value_moving(CmdResult run) {
    if (run) return run;
    const FailureKind kind = run.error_kind();
    if (kind != FailureKind::timeout && kind != FailureKind::tool_failed) return run;
    return fail(FailureKind::outcome_unknown, run.error());
}

}  // namespace vesk

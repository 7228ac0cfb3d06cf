// Stand-ins for the host's tool runner and HTTP client, passed to a command
// family where it takes them: each answers from a script of outcomes (one per
// call, the last one repeated) and keeps what it was asked, so a test can make
// a run stop at its limit or a request lose its answer without a process, a
// socket or an environment variable.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "net/http_json.hpp"
#include "tools/process_runner.hpp"

namespace vesk::testing {

/// Outcomes handed out one per call; the last one answers every later call.
class OutcomeScript {
public:
    explicit OutcomeScript(std::vector<CmdResult> outcomes) : outcomes_(std::move(outcomes)) {}

    [[nodiscard]] CmdResult next() const {
        if (outcomes_.empty()) return fail("no outcome scripted");
        const std::size_t at = used_ < outcomes_.size() ? used_ : outcomes_.size() - 1;
        ++used_;
        return outcomes_[at];
    }

private:
    std::vector<CmdResult> outcomes_;
    mutable std::size_t used_ = 0;
};

/// A run record as the runner reports a finished run.
inline Json run_record(int code, const std::string& out, const std::string& err = "") {
    return Json{{"code", code}, {"ok", code == 0}, {"stdout", out}, {"stderr", err}};
}

class ScriptedToolRunner final : public ToolRunner {
public:
    ScriptedToolRunner(std::initializer_list<CmdResult> outcomes) : script_(outcomes) {}
    explicit ScriptedToolRunner(std::vector<CmdResult> outcomes) : script_(std::move(outcomes)) {}

    [[nodiscard]] CmdResult chat(const ChatRun& run) const override {
        chat_runs.push_back(run);
        return script_.next();
    }
    [[nodiscard]] CmdResult script(const ScriptRun& run) const override {
        script_runs.push_back(run);
        return script_.next();
    }

    mutable std::vector<ChatRun> chat_runs;
    mutable std::vector<ScriptRun> script_runs;

private:
    OutcomeScript script_;
};

/// The host's runner with every run's limit cut to `limit`, so a test sees a
/// real overrun in a second; keeps each run as it was asked (its own limit).
class ShortLimitRunner final : public ToolRunner {
public:
    explicit ShortLimitRunner(std::chrono::seconds limit) : limit_(limit) {}

    [[nodiscard]] CmdResult chat(const ChatRun& run) const override {
        chat_runs.push_back(run);
        ChatRun quick = run;
        quick.limit = limit_;
        return system_tool_runner().chat(quick);
    }
    [[nodiscard]] CmdResult script(const ScriptRun& run) const override {
        script_runs.push_back(run);
        ScriptRun quick = run;
        quick.limit = limit_;
        return system_tool_runner().script(quick);
    }

    mutable std::vector<ChatRun> chat_runs;
    mutable std::vector<ScriptRun> script_runs;

private:
    std::chrono::seconds limit_;
};

class ScriptedHttpClient final : public HttpClient {
public:
    ScriptedHttpClient(std::initializer_list<CmdResult> outcomes) : script_(outcomes) {}
    explicit ScriptedHttpClient(std::vector<CmdResult> outcomes) : script_(std::move(outcomes)) {}

    [[nodiscard]] CmdResult request(const HttpRequest& request) const override {
        requests.push_back(request);
        return script_.next();
    }

    mutable std::vector<HttpRequest> requests;

private:
    OutcomeScript script_;
};

}  // namespace vesk::testing

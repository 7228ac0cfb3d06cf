// The chat tool command lines of the direct-chat commands, built as data so
// that what a command runs (and under which limit) can be checked without a run.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

/// One run of the chat tool: arguments before the tail, the tail, the limit.
struct ChatRun {
    std::vector<std::string> args;
    std::vector<std::string> tail;
    std::chrono::seconds limit;
};

/// Runs the chat tool as planned; the run record or the run's error.
CmdResult run_chat(const ChatRun& run);

/// What runs a planned chat tool run: run_chat, or a stand-in in tests.
using ChatRunner = std::function<CmdResult(const ChatRun&)>;

/// chat_pay: checks the cents before anything runs, then runs "pay" through
/// `run`. A run stopped after it started (its time limit, its output lost)
/// fails as outcome_unknown with the runner's text: the payment may have gone through.
CmdResult chat_pay(const Args& args, const ChatRunner& run);

ChatRun chat_send_run(const Args& args);
ChatRun chat_recv_run(const Args& args);
Result<ChatRun> chat_pay_run(const Args& args);
ChatRun chat_anchor_run(const Args& args);
ChatRun chat_verify_run(const Args& args);
ChatRun veskchat_cli_run(const Args& args);

}  // namespace vesk

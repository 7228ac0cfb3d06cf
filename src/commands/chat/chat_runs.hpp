// The chat tool command lines of the direct-chat commands, built as data so
// that what a command runs (and under which limit) can be checked without a run.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

ChatRun chat_send_run(const Args& args);
ChatRun chat_recv_run(const Args& args);
Result<ChatRun> chat_pay_run(const Args& args);
ChatRun chat_anchor_run(const Args& args);
ChatRun chat_verify_run(const Args& args);
ChatRun veskchat_cli_run(const Args& args);

}  // namespace vesk

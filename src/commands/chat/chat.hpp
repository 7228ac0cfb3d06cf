// Direct chat through the chat tool, and local history. The bodies that run
// the tool take the runner they run it with; the cmd_ wrappers the command
// table holds pass the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

CmdResult chat_send(const Args& args, const ToolRunner& tools);
/// The run record with the history folder's stamp added.
CmdResult chat_recv(const Args& args, const ToolRunner& tools);
/// Checks the cents before anything runs. A run stopped after it started
/// (its time limit, its output lost) fails as outcome_unknown with the
/// runner's text: the payment may have gone through.
CmdResult chat_pay(const Args& args, const ToolRunner& tools);
CmdResult chat_anchor(const Args& args, const ToolRunner& tools);
CmdResult chat_verify(const Args& args, const ToolRunner& tools);
CmdResult veskchat_cli(const Args& args, const ToolRunner& tools);

CmdResult cmd_veskchat_home_info(const Args& args);
CmdResult cmd_chat_send(const Args& args);
CmdResult cmd_chat_recv(const Args& args);
CmdResult cmd_chat_pay(const Args& args);
CmdResult cmd_chat_anchor(const Args& args);
CmdResult cmd_chat_verify(const Args& args);
CmdResult cmd_veskchat_cli(const Args& args);
CmdResult cmd_read_history(const Args& args);

}  // namespace vesk

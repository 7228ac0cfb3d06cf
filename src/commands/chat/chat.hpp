// Direct chat through the chat tool, and local history.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_veskchat_home_info(const Args& args);
CmdResult cmd_chat_send(const Args& args);
CmdResult cmd_chat_recv(const Args& args);
CmdResult cmd_chat_pay(const Args& args);
CmdResult cmd_chat_anchor(const Args& args);
CmdResult cmd_chat_verify(const Args& args);
CmdResult cmd_veskchat_cli(const Args& args);
CmdResult cmd_read_history(const Args& args);

}  // namespace vesk

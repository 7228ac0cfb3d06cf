// Groups and invites through the chat tool.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_veskchat_groups(const Args& args);
CmdResult cmd_veskchat_gsend(const Args& args);
CmdResult cmd_veskchat_grecv(const Args& args);
CmdResult cmd_veskchat_group_leave(const Args& args);
CmdResult cmd_invite_create(const Args& args);
CmdResult cmd_invite_accept(const Args& args);

}  // namespace vesk

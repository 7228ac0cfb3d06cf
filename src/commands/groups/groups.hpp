// Groups and invites through the chat tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_veskchat_groups(const Args& args);
CmdResult cmd_veskchat_gsend(const Args& args);
CmdResult cmd_veskchat_grecv(const Args& args);
CmdResult cmd_veskchat_group_leave(const Args& args);

/// read_history's group form: {group_id, msgs, total, start}, the `limit`
/// (1..1000, required) messages of `me`'s transcript of the group before
/// index `before`, or its last ones; no tool runs.
CmdResult read_group_history(const std::string& me, const std::string& group_id, std::optional<std::int64_t> limit,
                             std::optional<std::int64_t> before);
CmdResult cmd_invite_create(const Args& args);
CmdResult cmd_invite_accept(const Args& args);

}  // namespace vesk

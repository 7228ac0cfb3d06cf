// Groups and invites through the chat tool. The bodies that run the tool
// take the runner they run it with; the cmd_ wrappers the command table holds
// pass the host's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

/// {ok, groups}; a run that exits non-zero fails with its shortened stderr.
CmdResult veskchat_groups(const Args& args, const ToolRunner& tools);
/// Checks the group id, then the text, before anything runs.
CmdResult veskchat_gsend(const Args& args, const ToolRunner& tools);
/// The run record with its notes and the group's messages (a page of them
/// with `limit`), read from `me`'s transcript whatever the exit code.
CmdResult veskchat_grecv(const Args& args, const ToolRunner& tools);
CmdResult veskchat_group_leave(const Args& args, const ToolRunner& tools);
/// {uri, fingerprint, qr_data_url}; the tool writes the QR image into the
/// chat tool's data folder, so its home is looked up here too.
CmdResult invite_create(const Args& args, const ToolRunner& tools);
CmdResult invite_accept(const Args& args, const ToolRunner& tools);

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

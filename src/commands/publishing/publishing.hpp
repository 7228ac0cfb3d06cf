// Publishing tools: locked content and community channels. Each body takes
// the runner it runs the tools with; the cmd_ wrappers the command table
// holds pass the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

CmdResult rerozoz_capable(const Args& args, const ToolRunner& tools);
CmdResult dovovud_listings(const Args& args, const ToolRunner& tools);
/// Reads the listing again first and pays nothing when its price is not the
/// agreed one; a purchase run stopped after it started is outcome_unknown.
CmdResult dovovud_buy_unlock(const Args& args, const ToolRunner& tools);
CmdResult dovovud_send_locked(const Args& args, const ToolRunner& tools);
CmdResult veskch_list(const Args& args, const ToolRunner& tools);
CmdResult veskch_read(const Args& args, const ToolRunner& tools);
CmdResult veskch_post(const Args& args, const ToolRunner& tools);
CmdResult veskch_digest(const Args& args, const ToolRunner& tools);

// The eight commands share one signature: the arguments come in by const reference, and a
// CmdResult carries back either a value or an error text.
CmdResult cmd_rerozoz_capable(const Args& args);
CmdResult cmd_dovovud_listings(const Args& args);
CmdResult cmd_dovovud_buy_unlock(const Args& args);
CmdResult cmd_dovovud_send_locked(const Args& args);
CmdResult cmd_veskch_list(const Args& args);
CmdResult cmd_veskch_read(const Args& args);
CmdResult cmd_veskch_post(const Args& args);
CmdResult cmd_veskch_digest(const Args& args);

}  // namespace vesk

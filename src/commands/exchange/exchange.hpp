// Exchange client commands. Each body takes the runner it runs the client
// with; the cmd_ wrappers the command table holds pass the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

CmdResult exch_status(const Args& args, const ToolRunner& tools);
CmdResult exch_quote(const Args& args, const ToolRunner& tools);
CmdResult exch_balances(const Args& args, const ToolRunner& tools);
/// The two commands that move value. A run stopped after the client started,
/// or a client that gave no JSON verdict, fails as outcome_unknown with its
/// usual text: the swap or wrap may have happened.
CmdResult exch_swap(const Args& args, const ToolRunner& tools);
CmdResult exch_wrap(const Args& args, const ToolRunner& tools);

// Status and quote work without an identity; the other three fail when "me" is empty after
// cleaning.
CmdResult cmd_exch_status(const Args& args);
CmdResult cmd_exch_quote(const Args& args);
CmdResult cmd_exch_swap(const Args& args);
CmdResult cmd_exch_balances(const Args& args);
CmdResult cmd_exch_wrap(const Args& args);

}  // namespace vesk

// Exchange client commands.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

// Status and quote work without an identity; the other three fail when "me" is empty after
// cleaning.
CmdResult cmd_exch_status(const Args& args);
CmdResult cmd_exch_quote(const Args& args);
CmdResult cmd_exch_swap(const Args& args);
CmdResult cmd_exch_balances(const Args& args);
CmdResult cmd_exch_wrap(const Args& args);

}  // namespace vesk

// Ledger daemon commands.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_tallyd_report(const Args& args);
CmdResult cmd_tallyd_account(const Args& args);
CmdResult cmd_tallyd_receipts(const Args& args);
CmdResult cmd_tallyd_transfer(const Args& args);
// `cents` must be at least 1; the handle is looked up among local identities first, then in the
// registry.
CmdResult cmd_tallyd_topup(const Args& args);
CmdResult cmd_tallyd_revoke(const Args& args);

}  // namespace vesk

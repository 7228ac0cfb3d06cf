// Ledger daemon commands. Each body takes the HTTP client it talks through;
// the cmd_ wrappers the command table holds pass the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

CmdResult tallyd_report(const Args& args, const HttpClient& http);
CmdResult tallyd_account(const Args& args, const HttpClient& http);
CmdResult tallyd_receipts(const Args& args, const HttpClient& http);
/// A lost answer of the transfer or the top-up is outcome_unknown (see AtStake).
CmdResult tallyd_transfer(const Args& args, const HttpClient& http);
CmdResult tallyd_topup(const Args& args, const HttpClient& http);
CmdResult tallyd_revoke(const Args& args, const HttpClient& http);

CmdResult cmd_tallyd_report(const Args& args);
CmdResult cmd_tallyd_account(const Args& args);
CmdResult cmd_tallyd_receipts(const Args& args);
CmdResult cmd_tallyd_transfer(const Args& args);
// `cents` must be at least 1; the handle is looked up among local identities first, then in the
// registry.
CmdResult cmd_tallyd_topup(const Args& args);
CmdResult cmd_tallyd_revoke(const Args& args);

}  // namespace vesk

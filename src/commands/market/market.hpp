// Compute market, relay and health commands.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_svc_status(const Args& args);
CmdResult cmd_market_providers(const Args& args);
CmdResult cmd_market_jobs(const Args& args);
CmdResult cmd_market_earnings(const Args& args);
// `units` must be at least 1 and `specJson` must parse to a JSON object; otherwise no request is
// sent to the market.
CmdResult cmd_market_buy(const Args& args);
CmdResult cmd_relay_envelopes(const Args& args);
CmdResult cmd_relay_probe(const Args& args);

}  // namespace vesk

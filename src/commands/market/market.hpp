// Compute market, relay and health commands. Each body takes the HTTP client
// it talks through; the cmd_ wrappers the command table holds pass the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

CmdResult svc_status(const Args& args, const HttpClient& http);
CmdResult market_providers(const Args& args, const HttpClient& http);
CmdResult market_jobs(const Args& args, const HttpClient& http);
CmdResult market_earnings(const Args& args, const HttpClient& http);
/// A lost answer of the purchase is outcome_unknown (see AtStake).
CmdResult market_buy(const Args& args, const HttpClient& http);
CmdResult relay_envelopes(const Args& args, const HttpClient& http);
CmdResult relay_probe(const Args& args, const HttpClient& http);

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

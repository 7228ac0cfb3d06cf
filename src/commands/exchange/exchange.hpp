// Exchange client commands.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_exch_status(const Args& args);
CmdResult cmd_exch_quote(const Args& args);
CmdResult cmd_exch_swap(const Args& args);
CmdResult cmd_exch_balances(const Args& args);
CmdResult cmd_exch_wrap(const Args& args);

/// What runs the client: run_exchange, or a stand-in in tests.
using ExchangeRunner = std::function<CmdResult(const std::vector<std::string>&, std::chrono::seconds)>;

/// The two commands that move value, through `run`. A run stopped after the
/// client started, or a client that gave no JSON verdict, fails as
/// outcome_unknown with its usual text: the swap or wrap may have happened.
CmdResult exch_swap(const Args& args, const ExchangeRunner& run);
CmdResult exch_wrap(const Args& args, const ExchangeRunner& run);

}  // namespace vesk

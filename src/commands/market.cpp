// Placeholder bodies until this family is built; each says so plainly.
#include "commands/market.hpp"

namespace vesk {

CmdResult cmd_svc_status(const Args& /*args*/) { return fail("svc_status is not available in this build yet"); }
CmdResult cmd_market_providers(const Args& /*args*/) { return fail("market_providers is not available in this build yet"); }
CmdResult cmd_market_jobs(const Args& /*args*/) { return fail("market_jobs is not available in this build yet"); }
CmdResult cmd_market_earnings(const Args& /*args*/) { return fail("market_earnings is not available in this build yet"); }
CmdResult cmd_market_buy(const Args& /*args*/) { return fail("market_buy is not available in this build yet"); }
CmdResult cmd_relay_envelopes(const Args& /*args*/) { return fail("relay_envelopes is not available in this build yet"); }
CmdResult cmd_relay_probe(const Args& /*args*/) { return fail("relay_probe is not available in this build yet"); }

}  // namespace vesk

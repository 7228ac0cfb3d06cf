// Placeholder bodies until this family is built; each says so plainly.
#include "commands/exchange.hpp"

namespace vesk {

CmdResult cmd_exch_status(const Args& /*args*/) { return fail("exch_status is not available in this build yet"); }
CmdResult cmd_exch_quote(const Args& /*args*/) { return fail("exch_quote is not available in this build yet"); }
CmdResult cmd_exch_swap(const Args& /*args*/) { return fail("exch_swap is not available in this build yet"); }
CmdResult cmd_exch_balances(const Args& /*args*/) { return fail("exch_balances is not available in this build yet"); }
CmdResult cmd_exch_wrap(const Args& /*args*/) { return fail("exch_wrap is not available in this build yet"); }

}  // namespace vesk

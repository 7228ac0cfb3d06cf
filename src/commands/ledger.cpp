// Placeholder bodies until this family is built; each says so plainly.
#include "commands/ledger.hpp"

namespace vesk {

CmdResult cmd_tallyd_report(const Args& /*args*/) { return fail("tallyd_report is not available in this build yet"); }
CmdResult cmd_tallyd_account(const Args& /*args*/) { return fail("tallyd_account is not available in this build yet"); }
CmdResult cmd_tallyd_receipts(const Args& /*args*/) { return fail("tallyd_receipts is not available in this build yet"); }
CmdResult cmd_tallyd_transfer(const Args& /*args*/) { return fail("tallyd_transfer is not available in this build yet"); }
CmdResult cmd_tallyd_topup(const Args& /*args*/) { return fail("tallyd_topup is not available in this build yet"); }
CmdResult cmd_tallyd_revoke(const Args& /*args*/) { return fail("tallyd_revoke is not available in this build yet"); }

}  // namespace vesk

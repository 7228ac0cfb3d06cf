// Placeholder bodies until this family is built; each says so plainly.
#include "commands/publishing.hpp"

namespace vesk {

CmdResult cmd_rerozoz_capable(const Args& /*args*/) { return fail("rerozoz_capable is not available in this build yet"); }
CmdResult cmd_dovovud_listings(const Args& /*args*/) { return fail("dovovud_listings is not available in this build yet"); }
CmdResult cmd_dovovud_buy_unlock(const Args& /*args*/) { return fail("dovovud_buy_unlock is not available in this build yet"); }
CmdResult cmd_dovovud_send_locked(const Args& /*args*/) { return fail("dovovud_send_locked is not available in this build yet"); }
CmdResult cmd_veskch_list(const Args& /*args*/) { return fail("veskch_list is not available in this build yet"); }
CmdResult cmd_veskch_read(const Args& /*args*/) { return fail("veskch_read is not available in this build yet"); }
CmdResult cmd_veskch_post(const Args& /*args*/) { return fail("veskch_post is not available in this build yet"); }
CmdResult cmd_veskch_digest(const Args& /*args*/) { return fail("veskch_digest is not available in this build yet"); }

}  // namespace vesk

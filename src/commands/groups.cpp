// Placeholder bodies until this family is built; each says so plainly.
#include "commands/groups.hpp"

namespace vesk {

CmdResult cmd_veskchat_groups(const Args& /*args*/) { return fail("veskchat_groups is not available in this build yet"); }
CmdResult cmd_veskchat_gsend(const Args& /*args*/) { return fail("veskchat_gsend is not available in this build yet"); }
CmdResult cmd_veskchat_grecv(const Args& /*args*/) { return fail("veskchat_grecv is not available in this build yet"); }
CmdResult cmd_veskchat_group_leave(const Args& /*args*/) { return fail("veskchat_group_leave is not available in this build yet"); }
CmdResult cmd_invite_create(const Args& /*args*/) { return fail("invite_create is not available in this build yet"); }
CmdResult cmd_invite_accept(const Args& /*args*/) { return fail("invite_accept is not available in this build yet"); }

}  // namespace vesk

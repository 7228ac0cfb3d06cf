// Placeholder bodies until this family is built; each says so plainly.
#include "commands/social.hpp"

namespace vesk {

CmdResult cmd_rerozoz_get(const Args& /*args*/) { return fail("rerozoz_get is not available in this build yet"); }
CmdResult cmd_rerozoz_post(const Args& /*args*/) { return fail("rerozoz_post is not available in this build yet"); }
CmdResult cmd_rerozoz_delete(const Args& /*args*/) { return fail("rerozoz_delete is not available in this build yet"); }

}  // namespace vesk

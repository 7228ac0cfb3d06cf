// Placeholder bodies until this family is built; each says so plainly.
#include "commands/identity.hpp"

namespace vesk {

CmdResult cmd_list_identities(const Args& /*args*/) { return fail("list_identities is not available in this build yet"); }
CmdResult cmd_owned_agent_ids(const Args& /*args*/) { return fail("owned_agent_ids is not available in this build yet"); }
CmdResult cmd_my_id_code(const Args& /*args*/) { return fail("my_id_code is not available in this build yet"); }

}  // namespace vesk

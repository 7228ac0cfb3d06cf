// Local identities: listing, owned ledger agents, and the identity's own code.
#include "commands/identity/identity.hpp"

#include "commands/identity/identity_store.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

CmdResult cmd_list_identities(const Args& /*args*/) {
    const auto home = veskchat_home();
    if (!home) return fail(home.error());
    return Json(identity_handles(*home));
}

CmdResult cmd_owned_agent_ids(const Args& /*args*/) {
    const auto home = veskchat_home();
    if (!home) return fail(home.error());
    return owned_agents(*home);
}

CmdResult cmd_my_id_code(const Args& args) {
    const auto home = veskchat_home();
    if (!home) return fail(home.error());
    return identity_code(*home, args.text("me"));
}

}  // namespace vesk

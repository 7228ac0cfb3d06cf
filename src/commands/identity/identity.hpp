// Local identities, fingerprints and codes.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_list_identities(const Args& args);
CmdResult cmd_owned_agent_ids(const Args& args);
CmdResult cmd_my_id_code(const Args& args);

}  // namespace vesk

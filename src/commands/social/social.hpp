// Path-locked bridge to the social server.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_rerozoz_get(const Args& args);
CmdResult cmd_rerozoz_post(const Args& args);
CmdResult cmd_rerozoz_delete(const Args& args);

}  // namespace vesk

// Publishing tools: locked content and community channels.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

// The eight commands share one signature: the arguments come in by const reference, and a
// CmdResult carries back either a value or an error text.
CmdResult cmd_rerozoz_capable(const Args& args);
CmdResult cmd_dovovud_listings(const Args& args);
CmdResult cmd_dovovud_buy_unlock(const Args& args);
CmdResult cmd_dovovud_send_locked(const Args& args);
CmdResult cmd_veskch_list(const Args& args);
CmdResult cmd_veskch_read(const Args& args);
CmdResult cmd_veskch_post(const Args& args);
CmdResult cmd_veskch_digest(const Args& args);

}  // namespace vesk

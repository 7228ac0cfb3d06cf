// Pinned contacts.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_contact_pin_code(const Args& args);
CmdResult cmd_list_contacts(const Args& args);

}  // namespace vesk

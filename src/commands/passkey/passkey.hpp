// Passkey gate.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_webauthn_state(const Args& args);
CmdResult cmd_webauthn_challenge(const Args& args);
CmdResult cmd_webauthn_register(const Args& args);
CmdResult cmd_webauthn_verify(const Args& args);
// `require` is read as a boolean and handed to the process-wide gate, whose answer comes back
// unchanged.
CmdResult cmd_webauthn_set_require(const Args& args);
CmdResult cmd_webauthn_remove(const Args& args);

}  // namespace vesk

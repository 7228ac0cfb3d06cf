// Placeholder bodies until this family is built; each says so plainly.
#include "commands/passkey.hpp"

namespace vesk {

CmdResult cmd_webauthn_state(const Args& /*args*/) { return fail("webauthn_state is not available in this build yet"); }
CmdResult cmd_webauthn_challenge(const Args& /*args*/) { return fail("webauthn_challenge is not available in this build yet"); }
CmdResult cmd_webauthn_register(const Args& /*args*/) { return fail("webauthn_register is not available in this build yet"); }
CmdResult cmd_webauthn_verify(const Args& /*args*/) { return fail("webauthn_verify is not available in this build yet"); }
CmdResult cmd_webauthn_set_require(const Args& /*args*/) { return fail("webauthn_set_require is not available in this build yet"); }
CmdResult cmd_webauthn_remove(const Args& /*args*/) { return fail("webauthn_remove is not available in this build yet"); }

}  // namespace vesk

// Passkey gate commands: thin bodies over the process-wide gate.
#include "commands/passkey/passkey.hpp"

#include "passkey/passkey_gate.hpp"

namespace vesk {

// The gate is fetched anew on each call and its answer returned unchanged, so these functions hold
// no state of their own.
CmdResult cmd_webauthn_state(const Args& /*args*/) { return process_passkey_gate().state(); }

CmdResult cmd_webauthn_challenge(const Args& /*args*/) { return process_passkey_gate().challenge(); }

CmdResult cmd_webauthn_register(const Args& args) {
    return process_passkey_gate().register_credential(RegistrationInput{
        args.text("credentialId"), args.text("attestationObject"), args.text("clientDataJson"), args.opt_text("name")});
}

// The four texts fill AssertionInput by position, so their order must follow its members. Swapping
// two of them could compile unnoticed and hand the gate the wrong data.
CmdResult cmd_webauthn_verify(const Args& args) {
    return process_passkey_gate().verify_assertion(AssertionInput{
        args.text("credentialId"), args.text("authenticatorData"), args.text("clientDataJson"), args.text("signature")});
}

CmdResult cmd_webauthn_set_require(const Args& args) { return process_passkey_gate().set_require(args.boolean("require")); }

CmdResult cmd_webauthn_remove(const Args& args) { return process_passkey_gate().remove(args.text("credentialId")); }

}  // namespace vesk

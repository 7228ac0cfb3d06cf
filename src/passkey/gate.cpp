/*
 * Passes the vault's questions, and its request to forget the last assertion, on to the single
 * gate object of the process.
 */
#include "passkey/gate.hpp"

#include "passkey/passkey_gate.hpp"

namespace vesk {

std::optional<Json> wa_unlock_refusal() { return process_passkey_gate().password_unlock_refusal(); }

bool wa_gate_active() { return process_passkey_gate().gate_active(); }

bool wa_passkey_fresh() { return process_passkey_gate().passkey_fresh(); }

void wa_clear_fresh_stamp() { process_passkey_gate().clear_fresh_stamp(); }

}  // namespace vesk

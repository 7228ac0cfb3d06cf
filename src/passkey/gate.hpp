// The passkey gate as the vault sees it.
#pragma once

namespace vesk {

/// True when passkeys are required and at least one is enrolled.
bool wa_gate_active();

/// True when a passkey assertion was verified within the freshness window.
bool wa_passkey_fresh();

/// Forgets the last verified assertion (after a successful unlock).
void wa_clear_fresh_stamp();

}  // namespace vesk

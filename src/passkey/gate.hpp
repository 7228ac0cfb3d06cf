// The passkey gate as the vault sees it.
#pragma once

#include <optional>

#include "core/result.hpp"

namespace vesk {

/// What vault_unlock answers instead of running the vault tool, or nothing
/// when the password may be tried: the passkey-required object, or, while the
/// passkey store cannot be read, the damaged-store object with the way out.
std::optional<Json> wa_unlock_refusal();

/// True when passkeys are required and at least one is enrolled (or the store is damaged).
bool wa_gate_active();

/// True when a passkey assertion was verified within the freshness window.
bool wa_passkey_fresh();

/// Forgets the last verified assertion (after a successful unlock).
void wa_clear_fresh_stamp();

}  // namespace vesk

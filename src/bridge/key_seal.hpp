// Keys at rest: identity files the vault left unsealed (an unlocked session
// that ended, or a host that was killed) are sealed again without the app
// password, through the vault commands themselves.
#pragma once

#include "bridge/dispatcher.hpp"

namespace vesk {

enum class SealOutcome {
    no_vault,          // nothing to seal with: the keys were never vaulted
    nothing_unsealed,  // the vault lists no identity in the clear
    sealed,            // vault_lock (no password) stripped the unsealed keys
    failed,            // the status or the lock did not answer as a vault does
};

/// Asks vault_status; when a vault exists and it lists unsealed handles,
/// runs vault_lock with no password, which strips the unsealed key material
/// with the existing vault. Identities made since the last seal are not in
/// the vault and stay as they are (only a lock with the password folds them in).
SealOutcome seal_unsealed_keys(const Dispatcher& dispatcher);

}  // namespace vesk

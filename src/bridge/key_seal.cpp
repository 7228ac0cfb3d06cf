/*
 * Asks the vault for its state through the dispatcher and sends the lock only when the list of
 * unsealed handles is not empty. A list that is missing or no array gives failed, not
 * nothing_unsealed.
 */
#include "bridge/key_seal.hpp"

namespace vesk {

namespace {

// A missing or non-boolean member counts as false: a status without `vault_exists` gives no_vault,
// a lock reply without `ok` gives failed.
bool member_is_true(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

SealOutcome seal_unsealed_keys(const Dispatcher& dispatcher) {
    const CmdResult status = dispatcher.dispatch("vault_status", Json::object());
    if (!status || !status.value().is_object()) return SealOutcome::failed;
    if (!member_is_true(status.value(), "vault_exists")) return SealOutcome::no_vault;
    const auto unsealed = status.value().find("unsealed");
    if (unsealed == status.value().end() || !unsealed->is_array()) return SealOutcome::failed;
    if (unsealed->empty()) return SealOutcome::nothing_unsealed;
    const CmdResult lock = dispatcher.dispatch("vault_lock", Json{{"password", nullptr}});
    if (!lock || !lock.value().is_object() || !member_is_true(lock.value(), "ok")) return SealOutcome::failed;
    return SealOutcome::sealed;
}

}  // namespace vesk

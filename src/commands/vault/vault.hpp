// App-password vault and account lifecycle.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

// A refusal can arrive in two ways: as a failed CmdResult or, from the unlock command's passkey
// gate, as a value with ok false. Callers need to check both.
CmdResult cmd_vault_status(const Args& args);
CmdResult cmd_vault_setup(const Args& args);
CmdResult cmd_vault_unlock(const Args& args);
CmdResult cmd_vault_lock(const Args& args);
CmdResult cmd_seed_mnemonic(const Args& args);
CmdResult cmd_account_create(const Args& args);
CmdResult cmd_import_identity_json(const Args& args);
CmdResult cmd_export_identity(const Args& args);
CmdResult cmd_import_identity_container(const Args& args);

}  // namespace vesk

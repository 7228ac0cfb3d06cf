// App-password vault and account lifecycle. The bodies that run a tool take
// the runner they run it with; the cmd_ wrappers the command table holds
// pass the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

CmdResult vault_status(const Args& args, const ToolRunner& tools);
CmdResult vault_setup(const Args& args, const ToolRunner& tools);
/// Refused by the passkey gate before anything runs; a verdict of ok uses up
/// the fresh assertion.
CmdResult vault_unlock(const Args& args, const ToolRunner& tools);
CmdResult vault_lock(const Args& args, const ToolRunner& tools);
CmdResult seed_mnemonic(const Args& args, const ToolRunner& tools);
CmdResult account_create(const Args& args, const ToolRunner& tools);
CmdResult export_identity(const Args& args, const ToolRunner& tools);
CmdResult import_identity_container(const Args& args, const ToolRunner& tools);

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

// Placeholder bodies until this family is built; each says so plainly.
#include "commands/vault.hpp"

namespace vesk {

CmdResult cmd_vault_status(const Args& /*args*/) { return fail("vault_status is not available in this build yet"); }
CmdResult cmd_vault_setup(const Args& /*args*/) { return fail("vault_setup is not available in this build yet"); }
CmdResult cmd_vault_unlock(const Args& /*args*/) { return fail("vault_unlock is not available in this build yet"); }
CmdResult cmd_vault_lock(const Args& /*args*/) { return fail("vault_lock is not available in this build yet"); }
CmdResult cmd_seed_mnemonic(const Args& /*args*/) { return fail("seed_mnemonic is not available in this build yet"); }
CmdResult cmd_account_create(const Args& /*args*/) { return fail("account_create is not available in this build yet"); }
CmdResult cmd_import_identity_json(const Args& /*args*/) { return fail("import_identity_json is not available in this build yet"); }
CmdResult cmd_export_identity(const Args& /*args*/) { return fail("export_identity is not available in this build yet"); }
CmdResult cmd_import_identity_container(const Args& /*args*/) { return fail("import_identity_container is not available in this build yet"); }

}  // namespace vesk

// The vault and the identities on this device: the vault's status, unlock and
// seal, identities made from a phrase, imported and exported, the plim code,
// and where the chat tool's home is. Each function returns a Promise of the
// reply already read (ui/format/vault_format.js) that rejects with the host's
// error string, as `inv` does; `vaultStatusOrNull` never rejects.
import { earlyAnswer, inv } from './bridge.js';
import { readToolRun, readUnlockVerdict, readVaultStatus, readVaultVerdict, phraseWords } from '../format/vault_format.js';

/** @typedef {import('../format/vault_format.js').VaultStatus} VaultStatus */
/** @typedef {import('../format/vault_format.js').UnlockVerdict} UnlockVerdict */
/** @typedef {import('../format/vault_format.js').VaultVerdict} VaultVerdict */
/** @typedef {import('../format/vault_format.js').ToolRun} ToolRun */

/**
 * vault_status.
 * @returns {Promise<VaultStatus>}
 */
export function vaultStatus() {
  return inv('vault_status').then(readVaultStatus);
}

/**
 * vault_status, the answer early.js asked for before the modules loaded when
 * there is one (boot's first read).
 * @returns {Promise<VaultStatus>}
 */
export function earlyVaultStatus() {
  return earlyAnswer('vault_status').then(readVaultStatus);
}

/**
 * vault_status where a failed read only means "nothing known": null then.
 * @returns {Promise<VaultStatus | null>}
 */
export function vaultStatusOrNull() {
  return vaultStatus().catch(() => null);
}

/**
 * vault_unlock with the app password.
 * @param {string} password
 * @returns {Promise<UnlockVerdict>}
 */
export function vaultUnlock(password) {
  return inv('vault_unlock', { password }).then(readUnlockVerdict);
}

/**
 * vault_lock: seals the keys (re-seals under `password` when one is given).
 * @param {string | null} password
 * @returns {Promise<VaultVerdict>}
 */
export function vaultLock(password) {
  return inv('vault_lock', { password }).then(readVaultVerdict);
}

/**
 * vault_setup: a new vault under `password`.
 * @param {string} password
 * @returns {Promise<VaultVerdict>}
 */
export function vaultSetup(password) {
  return inv('vault_setup', { password }).then(readVaultVerdict);
}

/**
 * The handles of the identities on this device (list_identities).
 * @returns {Promise<string[]>}
 */
export function listIdentities() {
  return inv('list_identities').then((res) => (Array.isArray(res) ? res.map(String) : []));
}

/**
 * A fresh phrase (seed_mnemonic); rejects unless it has twelve words.
 * @returns {Promise<string[]>}
 */
export function newPhrase() {
  return inv('seed_mnemonic').then((res) => {
    const words = phraseWords(res);
    if (words.length !== 12) throw new Error('could not generate a mnemonic');
    return words;
  });
}

/**
 * A tool run that makes an identity, with whether it was refused because an
 * identity of that handle is already here. The chat tool says so only in its
 * words, so they are read here and nowhere else.
 * @typedef {ToolRun & {exists: boolean}} CreateRun
 */

/**
 * account_create: the identity of `handle` from a phrase.
 * @param {{handle: string, mnemonic: string, relay: string, tallyd: string}} args
 * @returns {Promise<CreateRun>}
 */
export function createAccount(args) {
  return inv('account_create', args).then((rec) => {
    const run = readToolRun(rec);
    return { ...run, exists: !run.ok && run.text.includes('already exists') };
  });
}

/**
 * The chat tool's `recover … --force`: archives the identity of that handle and
 * makes it again from the words.
 * @param {{handle: string, words: string[], relay: string, tallyd: string}} args
 * @returns {Promise<ToolRun>}
 */
export function recoverOver({ handle, words, relay, tallyd }) {
  return inv('veskchat_cli', { args: ['recover', handle, ...words, '--force'], me: null, relay, tallyd }).then(readToolRun);
}

/**
 * import_identity_json: the handle it wrote, or null when the host named none.
 * @param {string} text
 * @returns {Promise<string | null>}
 */
export function importIdentityJson(text) {
  return inv('import_identity_json', { text }).then((res) => String(res && res.handle || '') || null);
}

/**
 * import_identity_container: the handle it wrote. A refused unwrap (wrong
 * password, damaged file) rejects with the tool's words, as a host failure does.
 * @param {string} path
 * @param {string} password
 * @returns {Promise<string>}
 */
export function importIdentityContainer(path, password) {
  return inv('import_identity_container', { path, password }).then((verdict) => {
    if (!(verdict && verdict.ok !== false && verdict.handle)) throw new Error(String(verdict && verdict.error || 'container import failed'));
    return String(verdict.handle);
  });
}

/**
 * export_identity: the encrypted container's path. A refusal of the vault
 * tool (a sealed identity, a short password), which wrote nothing, rejects
 * with its words.
 * @param {string} handle
 * @param {string} password
 * @returns {Promise<string>}
 */
export function exportIdentity(handle, password) {
  return inv('export_identity', { handle, password }).then((v) => {
    if (v && typeof v === 'object' && v.ok === false) throw new Error(String(v.error || 'export failed'));
    return String(v && v.out_path || '');
  });
}

/**
 * @typedef {{handle?: string, code?: string, fingerprint?: string}} IdCode
 */

/**
 * my_id_code: the identity's plim code and fingerprint; null for an answer that is no object.
 * @param {string} me
 * @returns {Promise<IdCode | null>}
 */
export function myIdCode(me) {
  return inv('my_id_code', { me }).then((res) => (res && typeof res === 'object' ? res : null));
}

/**
 * The chat tool's home folder (veskchat_home_info), '' when not named.
 * @returns {Promise<string>}
 */
export function toolHome() {
  return inv('veskchat_home_info').then((r) => String(r && r.home || ''));
}

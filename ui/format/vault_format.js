// Pure readers of the vault tool's and the passkey store's answers: what a
// status, an unlock or a seal verdict says, and how the drawer words them.
// The answers are the tools' JSON as the host passed it on, so any member may
// be missing or of another type.
import { ago } from './format.js';

/**
 * @typedef {object} VaultStatus
 * @property {boolean} vault_exists
 * @property {string[]} vaulted     handles sealed in the vault
 * @property {string[]} unsealed    handles whose keys are in plain files now
 * @property {number} iters
 * @property {number} cooldown_remaining_s  0 when no cooldown runs
 */

/**
 * @param {unknown} v
 * @returns {string[]}
 */
function handles(v) {
  return Array.isArray(v) ? v.map(String) : [];
}

/**
 * @param {unknown} v
 * @returns {number}
 */
function seconds(v) {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/**
 * A vault_status answer with its members typed; members the page does not
 * read are kept as they came.
 * @param {unknown} reply
 * @returns {VaultStatus}
 */
export function readVaultStatus(reply) {
  const v = reply && typeof reply === 'object' ? /** @type {Record<string, unknown>} */ (reply) : {};
  return {
    ...v,
    vault_exists: v.vault_exists === true,
    vaulted: handles(v.vaulted),
    unsealed: handles(v.unsealed),
    iters: Number(v.iters) || 0,
    cooldown_remaining_s: seconds(v.cooldown_remaining_s),
  };
}

/**
 * The drawer's vault line.
 * @param {VaultStatus} status
 * @returns {string}
 */
export function vaultLine(status) {
  const parts = [status.vault_exists
    ? 'vault ON · ' + status.vaulted.length + ' sealed · iters ' + status.iters
    : 'no vault yet — set an app password to encrypt keys at rest'];
  if (status.unsealed.length) parts.push('unsealed now: ' + status.unsealed.join(', '));
  return parts.join(' · ');
}

/**
 * What an unlock did, in the order the lock screen tells it: a passkey
 * required first, then success, a lock-out (which a last wrong password also
 * is), a wrong password, and anything else as the tool's refusal.
 * @typedef {{outcome: 'passkey_required'} | {outcome: 'unlocked'} |
 *   {outcome: 'locked_out', cooldown: number} |
 *   {outcome: 'bad_password', attemptsLeft: number, cooldown: number} |
 *   {outcome: 'refused', error: string}} UnlockVerdict
 */

/**
 * @param {unknown} reply  the vault_unlock answer
 * @returns {UnlockVerdict}
 */
export function readUnlockVerdict(reply) {
  const v = reply && typeof reply === 'object' ? /** @type {Record<string, unknown>} */ (reply) : {};
  if (v.passkey_required === true) return { outcome: 'passkey_required' };
  if (v.ok === true) return { outcome: 'unlocked' };
  if (v.locked_out === true) return { outcome: 'locked_out', cooldown: seconds(v.cooldown_remaining_s) };
  if (v.bad_password === true) {
    return { outcome: 'bad_password', attemptsLeft: seconds(v.attempts_remaining), cooldown: seconds(v.cooldown_remaining_s) };
  }
  return { outcome: 'refused', error: String(v.error || 'unlock failed') };
}

/**
 * A seal or setup verdict. `done` only on the tool's explicit yes; `refused`
 * only on its explicit no (an answer saying neither is not a refusal).
 * @typedef {{done: boolean, refused: boolean, error: string}} VaultVerdict
 */

/**
 * @param {unknown} reply
 * @returns {VaultVerdict}
 */
export function readVaultVerdict(reply) {
  const v = reply && typeof reply === 'object' ? /** @type {Record<string, unknown>} */ (reply) : {};
  return { done: v.ok === true, refused: v.ok === false, error: v.error ? String(v.error) : '' };
}

/**
 * A tool run's record (`{ok, code, stdout, stderr}`) as the page reads it:
 * whether it succeeded and what it said (stderr, else stdout, trimmed).
 * @typedef {{ok: boolean, text: string}} ToolRun
 */

/**
 * @param {unknown} record
 * @returns {ToolRun}
 */
export function readToolRun(record) {
  const r = record && typeof record === 'object' ? /** @type {Record<string, unknown>} */ (record) : {};
  const err = typeof r.stderr === 'string' ? r.stderr.trim() : '';
  const out = typeof r.stdout === 'string' ? r.stdout.trim() : '';
  return { ok: r.ok === true, text: err || out };
}

/**
 * The twelve (or more) words of a seed_mnemonic answer; [] when it has none.
 * @param {unknown} reply
 * @returns {string[]}
 */
export function phraseWords(reply) {
  const m = reply && typeof reply === 'object' ? /** @type {Record<string, unknown>} */ (reply).mnemonic : '';
  return String(m || '').trim().split(/\s+/).filter(Boolean);
}

/**
 * @typedef {object} PasskeyCredential
 * @property {string} id
 * @property {unknown} [name]
 * @property {unknown} [alg]
 * @property {unknown} [last_used_ts]
 */

/**
 * The Security card's line for enrolled passkeys: the first one's name and
 * algorithm, how many more, and when it was last used.
 * @param {PasskeyCredential[]} creds  at least one
 * @param {number} [now]
 * @returns {string}
 */
export function passkeyLine(creds, now = Date.now()) {
  const c = creds[0];
  let text = 'passkey ON · ' + (c.name || 'platform authenticator') + ' · ' + (c.alg === -8 ? 'EdDSA' : 'ES256');
  if (creds.length > 1) text += ' · +' + (creds.length - 1) + ' more';
  text += c.last_used_ts ? ' · last used ' + ago(Number(c.last_used_ts) * 1000, now) : ' · never used yet';
  return text;
}

// Pure text helpers of the contacts view: how a pin's trust source reads and
// how contact rows and resolve results are worded. Values come from pin files
// and tool output, so every member may be of any JSON type.
import { ago, short } from './format.js';

const TOFU_MEANING = 'TOFU — exchange an invite to upgrade';

/**
 * @typedef {object} Contact
 * @property {unknown} [handle]
 * @property {unknown} [fingerprint]
 * @property {unknown} [id_code]
 * @property {unknown} [source]
 * @property {unknown} [since_ts]
 * @property {unknown} [relay]
 */

/** Chip colour class per known source: success, accent, warning. */
const SOURCE_CLASS = /** @type {Record<string, string>} */ ({
  invite: 'invite',
  code: 'code',
  tofu: 'tofu',
  first: 'first',
});

/**
 * The chip class of a source ('' for a source this page does not know).
 * @param {unknown} source
 * @returns {string}
 */
export function sourceClass(source) {
  return typeof source === 'string' && Object.hasOwn(SOURCE_CLASS, source) ? SOURCE_CLASS[source] : '';
}

/**
 * What a source means to the user: only a signed invite is out-of-band
 * verified; everything else is trust on first use.
 * @param {unknown} source
 * @returns {string}
 */
export function sourceMeaning(source) {
  return source === 'invite' ? 'out-of-band verified' : TOFU_MEANING;
}

/**
 * A JSON value as display text (null and absent become '').
 * @param {unknown} value
 * @returns {string}
 */
export function text(value) {
  if (value == null) return '';
  return typeof value === 'string' ? value : typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/**
 * A pin time as a number for `ago` (anything else counts as unknown).
 * @param {unknown} ts
 * @returns {number}
 */
export function pinTime(ts) {
  return typeof ts === 'number' && Number.isFinite(ts) ? ts : 0;
}

/**
 * The meta line of a contact row: "pinned 5m ago · relay … · meaning".
 * @param {Contact} c
 * @param {number} [now]
 * @returns {string}
 */
export function contactMeta(c, now = Date.now()) {
  const age = ago(pinTime(c.since_ts), now);
  return 'pinned ' + (age ? age + ' ago' : '—') + ' · relay ' + short(text(c.relay), 30) + ' · ' + sourceMeaning(c.source);
}

/**
 * The fingerprint the chat tool printed on accepting an invite: the first
 * word after "fingerprint:", or "?".
 * @param {unknown} stdout
 * @returns {string}
 */
export function acceptedFingerprint(stdout) {
  const m = /fingerprint:\s*(\S+)/.exec(text(stdout));
  return m ? m[1] : '?';
}

/**
 * The typed handle as the keyserver knows it: one leading at sign dropped,
 * lower case.
 * @param {string} typed
 * @returns {string}
 */
export function peerOf(typed) {
  return typed.replace(/^@/, '').toLowerCase();
}

/**
 * Whether the input is a signed invite rather than a handle.
 * @param {string} typed
 * @returns {boolean}
 */
export function isInviteUri(typed) {
  return typed.startsWith('veskchat://invite');
}

/**
 * A failure for the resolve line: "✘ " and the text without "error: ",
 * shortened to 150 characters.
 * @param {unknown} e
 * @returns {string}
 */
export function resolveFailure(e) {
  return '✘ ' + short(errorText(e).split('error: ').join(''), 150);
}

/**
 * The text of a caught failure: a host error string as it is, an Error's message.
 * @param {unknown} e
 * @returns {string}
 */
export function errorText(e) {
  return e instanceof Error ? e.message : String(e);
}

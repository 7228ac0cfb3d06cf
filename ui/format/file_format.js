// Pure text helpers of the files view. Entries come from the chat tool's
// index copied as they are, so every member may be of any JSON type.
import { text } from './contact_format.js';
import { ago, mid, short } from './format.js';

/**
 * @typedef {object} FileEntry
 * @property {unknown} [file_id]
 * @property {unknown} [name]
 * @property {unknown} [size]
 * @property {unknown} [sha256]
 * @property {unknown} [from]
 * @property {unknown} [mtime_ms]
 * @property {unknown} [anchor_tx]
 * @property {unknown} [anchor_err]
 * @property {unknown} [path]
 */

/**
 * How an entry is identified: its file id, or its name for scan entries.
 * @param {FileEntry} e
 * @returns {string}
 */
export function fileKey(e) {
  return text(e.file_id) || text(e.name);
}

/**
 * A number member, or 0.
 * @param {unknown} v
 * @returns {number}
 */
function num(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/**
 * Size as KB with one decimal, or '' when not above 0.
 * @param {unknown} size
 * @returns {string}
 */
export function kb(size) {
  const n = num(size);
  return n > 0 ? (n / 1024).toFixed(1) + ' KB' : '';
}

/**
 * The dim line under a name: "from @x" and, with a digest, " · sha 0123456789…" (digest cut to 10).
 * @param {FileEntry} e
 * @returns {string}
 */
export function fileFrom(e) {
  const sha = text(e.sha256);
  return 'from @' + (text(e.from) || '?') + (sha ? ' · sha ' + short(sha, 10) : '');
}

/**
 * The right-hand side of a row: size, a separator when a size is shown, age.
 * @param {FileEntry} e
 * @param {number} [now]
 * @returns {string}
 */
export function sizeAndAge(e, now = Date.now()) {
  const size = kb(e.size);
  const age = ago(num(e.mtime_ms), now);
  return size && age ? size + ' · ' + age : size || age;
}

/**
 * The anchor-on-receive mark: a transaction, an anchoring error, or pending.
 * @param {FileEntry} e
 * @returns {{text: string, kind: 'tx' | 'err' | 'pending'}}
 */
export function anchorMark(e) {
  const tx = text(e.anchor_tx);
  if (tx) return { text: '⚓ tx ' + mid(tx, 10, 8), kind: 'tx' };
  const err = text(e.anchor_err);
  if (err) return { text: '⚓ ' + short(err, 30), kind: 'err' };
  return { text: '⚓ pending', kind: 'pending' };
}

/**
 * One line of a tool's output for the send result: line feeds as blanks, at most 120 characters.
 * @param {unknown} out
 * @returns {string}
 */
export function oneLine(out) {
  return short(text(out).replace(/\r?\n/g, ' ').trim(), 120);
}

/**
 * The recipient options: one per contact with a handle, "@handle" valued "handle".
 * @param {unknown} contacts
 * @returns {Array<{value: string, label: string}>}
 */
export function recipientOptions(contacts) {
  const list = Array.isArray(contacts) ? contacts : [];
  const handles = list.map((c) => (c && typeof c === 'object' ? text(c.handle) : '')).filter(Boolean);
  if (!handles.length) return [{ value: '', label: '— pin a contact first —' }];
  return handles.map((h) => ({ value: h, label: '@' + h }));
}

/** The chat tool's text of a file it sent: "📄 name · 2.0 KB · fid_…". */
const MANIFEST_TEXT = /^📄 (.+) · (\d+(?:\.\d+)?) KB · fid_[0-9a-fA-F]+\s*$/u;

/**
 * What a thread can tell of a file the user sent from its message alone: the
 * name, size and digest the chat tool recorded with it, else the name and
 * size its manifest text reads. Each is '' (size: 0) when unknown.
 * @param {{text?: unknown, name?: unknown, size?: unknown, sha256?: unknown}} m
 * @returns {{name: string, size: number, sha256: string}}
 */
export function sentFileFacts(m) {
  const said = MANIFEST_TEXT.exec(typeof m.text === 'string' ? m.text : '');
  const name = (typeof m.name === 'string' && m.name) || (said ? said[1] : '');
  const size = num(m.size) > 0 ? num(m.size) : said ? Math.round(Number(said[2]) * 1024) : 0;
  return { name, size, sha256: typeof m.sha256 === 'string' ? m.sha256 : '' };
}

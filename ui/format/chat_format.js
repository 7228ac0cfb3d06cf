// Pure helpers of the messenger: dates, unread counts, message grouping,
// search marks, and the recognisers for payment, file and locked-content texts.
import { esc, vesks } from './format.js';

const DAY_MS = 86400000;
const GROUP_GAP_MS = 300000;

/**
 * @typedef {object} ConvoSummary
 * @property {string} peer
 * @property {number} count
 * @property {number} last_ts
 * @property {string} last_text
 * @property {string} last_type
 * @property {string} last_dir
 * @property {number | null} [last_cents]   a payment's recorded cents
 * @property {boolean} [last_verified]      whether the ledger confirmed that payment
 */

/**
 * Unread messages of a conversation: those beyond what was seen, but only
 * while the newest one is incoming. Never-opened conversations count as seen.
 * @param {Partial<ConvoSummary>} c
 * @param {Record<string, number>} seen
 * @returns {number}
 */
export function unreadCount(c, seen) {
  const count = Number(c.count) || 0;
  const peer = String(c.peer ?? '');
  const had = Object.prototype.hasOwnProperty.call(seen, peer) ? Number(seen[peer]) || 0 : count;
  return count > had && c.last_dir === 'in' ? count - had : 0;
}

/**
 * A count for a badge or pill: "99+" above 99.
 * @param {number} n
 * @returns {string}
 */
export function badgeText(n) {
  return n > 99 ? '99+' : String(n);
}

/**
 * @param {number} n
 * @returns {string}
 */
function two(n) {
  return String(n).padStart(2, '0');
}

/**
 * The local calendar day of a timestamp, as a comparable key.
 * @param {number} ts
 * @returns {string}
 */
export function dayKey(ts) {
  const d = new Date(Number(ts) || 0);
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
}

/**
 * "Today", "Yesterday", or the local date with short weekday and month.
 * @param {number} ts
 * @param {number} [now]
 * @returns {string}
 */
export function dayLabel(ts, now = Date.now()) {
  const key = dayKey(ts);
  if (key === dayKey(now)) return 'Today';
  if (key === dayKey(now - DAY_MS)) return 'Yesterday';
  return dateFormat().format(new Date(Number(ts) || 0));
}

/** @type {Intl.DateTimeFormat | null} */
let dateFmt = null;
/** @type {Intl.DateTimeFormat | null} */
let timeFmt = null;

/**
 * The day format, made once: building a formatter costs far more than using it.
 * @returns {Intl.DateTimeFormat}
 */
function dateFormat() {
  return dateFmt ??= new Intl.DateTimeFormat(undefined, { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
}

/**
 * Local time of day with two-digit hour and minute.
 * @param {number} ts
 * @returns {string}
 */
export function fmtTime(ts) {
  timeFmt ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
  return timeFmt.format(new Date(Number(ts) || 0));
}

/**
 * Whether a message sits in the same visual group as the one before it:
 * same direction, same kind, less than five minutes later.
 * @param {{dir?: string, type?: string, ts?: number} | null} prev
 * @param {{dir?: string, type?: string, ts?: number}} m
 * @returns {boolean}
 */
export function groupedWith(prev, m) {
  if (!prev) return false;
  return prev.dir === m.dir && prev.type === m.type && (Number(m.ts) || 0) - (Number(prev.ts) || 0) < GROUP_GAP_MS;
}

/**
 * Group bubbles group by "mine or not" and the same five-minute gap.
 * @param {{mine: boolean, ts: number} | null} prev
 * @param {{mine: boolean, ts: number}} m
 * @returns {boolean}
 */
export function groupedInGroup(prev, m) {
  if (!prev) return false;
  return prev.mine === m.mine && m.ts - prev.ts < GROUP_GAP_MS;
}

/**
 * The counts a files receive reports ("✓ N new file(s) · M received in all"),
 * or null when its output holds no such line.
 * @param {unknown} run  the tool run: {stdout}
 * @returns {{fresh: number, total: number} | null}
 */
export function filesReceived(run) {
  const out = run && typeof run === 'object' && typeof (/** @type {any} */ (run).stdout) === 'string'
    ? /** @type {any} */ (run).stdout : '';
  const m = /^✓ (\d+) new file\(s\) · (\d+) received in all$/m.exec(out);
  return m ? { fresh: Number(m[1]), total: Number(m[2]) } : null;
}

/**
 * The first file id ("fid_" and hexadecimal digits) in a text, or null.
 * @param {unknown} text
 * @returns {string | null}
 */
export function fileIdOf(text) {
  const m = /fid_[0-9a-fA-F]+/.exec(String(text ?? ''));
  return m ? m[0] : null;
}

/**
 * Escapes a text and wraps each case-insensitive hit of q in a mark.
 * @param {unknown} text
 * @param {string} q
 * @returns {string}
 */
export function hi(text, q) {
  const s = String(text ?? '');
  if (!q) return esc(s);
  const lower = s.toLowerCase();
  const needle = q.toLowerCase();
  if (lower.length !== s.length || needle.length !== q.length) {
    // Lower-casing changed a length (rare scripts): match on the original text instead.
    return markByRegex(s, new RegExp(q.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'giu'));
  }
  let out = '';
  let from = 0;
  for (;;) {
    const at = lower.indexOf(needle, from);
    if (at < 0) break;
    out += esc(s.slice(from, at)) + '<mark class="hit">' + esc(s.slice(at, at + needle.length)) + '</mark>';
    from = at + needle.length;
  }
  return out + esc(s.slice(from));
}

/**
 * @param {string} s
 * @param {RegExp} re
 * @returns {string}
 */
function markByRegex(s, re) {
  let out = '';
  let from = 0;
  for (const m of s.matchAll(re)) {
    const at = m.index ?? 0;
    if (!m[0]) continue;
    out += esc(s.slice(from, at)) + '<mark class="hit">' + esc(m[0]) + '</mark>';
    from = at + m[0].length;
  }
  return out + esc(s.slice(from));
}

/**
 * The parts of a received-payment text written by the chat tool, or null.
 * @param {unknown} text
 * @returns {{payer: string, amount: number, settle: string} | null}
 */
export function parsePayment(text) {
  const m = /⚡\s*(\S+)\s+sent you\s+([\d.]+)\s+B-VESKS[\s\S]*?settle id\s+(\S+)/.exec(String(text ?? ''));
  if (!m) return null;
  return { payer: m[1], amount: Number.parseFloat(m[2]), settle: m[3] };
}

/**
 * What a payment message may be shown as. The amount comes from the cents the
 * chat tool recorded, never from the text (which the payer wrote): an
 * incoming notice counts only when the ledger confirmed it (`verified`), and
 * an unconfirmed one is a claim, drawn without its sum. The user's own
 * payments are recorded by their own tool after the ledger took them.
 * @param {{dir?: string, from?: string, cents?: unknown, verified?: unknown, memo?: unknown}} m
 * @param {string} peer  the other side of the conversation
 * @returns {{confirmed: boolean, cents: number | null, line: string}}
 */
export function paymentView(m, peer) {
  const cents = typeof m.cents === 'number' && Number.isSafeInteger(m.cents) && m.cents > 0 ? m.cents : null;
  const memo = typeof m.memo === 'string' ? m.memo.replace(/\s+/g, ' ').trim() : '';
  const tail = memo ? ' — ' + memo : '';
  if (m.dir === 'out') {
    if (cents === null || m.verified === false) return { confirmed: false, cents: null, line: 'You sent a payment — not confirmed by the ledger' };
    return { confirmed: true, cents, line: 'You sent ' + vesks(cents) + tail };
  }
  const payer = String(m.from || peer || 'someone');
  if (cents === null || m.verified !== true) return { confirmed: false, cents: null, line: payer + ' claims a payment — not confirmed by the ledger' };
  return { confirmed: true, cents, line: payer + ' sent you ' + vesks(cents) + tail };
}

/**
 * The rail's preview of a conversation whose last message is a payment,
 * from the summary's recorded cents and confirmation (one ⚡, no sum for a
 * claim the ledger did not confirm).
 * @param {Partial<ConvoSummary>} c
 * @returns {{confirmed: boolean, text: string}}
 */
export function paymentPreview(c) {
  const cents = typeof c.last_cents === 'number' && Number.isSafeInteger(c.last_cents) && c.last_cents > 0 ? c.last_cents : null;
  const out = c.last_dir === 'out';
  if (cents === null || (!out && c.last_verified !== true) || (out && c.last_verified === false)) {
    return { confirmed: false, text: out ? 'payment — not confirmed' : 'payment claim — not confirmed' };
  }
  return { confirmed: true, text: (out ? 'you sent ' : 'sent you ') + vesks(cents) };
}

/**
 * A locked-content marker in a message: the page's local marker first, then
 * the publishing tool's, which also carries a title and a price.
 * @param {unknown} text
 * @returns {{id: string, title: string | null, cents: number | null} | null}
 */
export function lockedMarker(text) {
  const s = String(text ?? '');
  const local = /🔒\s*locked\s*#?([A-Za-z0-9_-]+)/.exec(s);
  if (local) return { id: local[1], title: null, cents: null };
  const tool = /🔒\s*LOCKED:\s*([\s\S]*?)\s*—\s*(\d+)c\s*\(([\d.]+)\s*B-VESKS\)[\s\S]*?(ls_[A-Za-z0-9_]+)/.exec(s);
  if (tool) return { id: tool[4], title: tool[1], cents: Number.parseInt(tool[2], 10) };
  return null;
}

/**
 * Whether a text carries either locked-content marker.
 * @param {unknown} text
 * @returns {boolean}
 */
export function hasLockedMarker(text) {
  return lockedMarker(text) !== null;
}

/**
 * What the anchor command printed: the transaction id and the count covered.
 * @param {unknown} stdout
 * @returns {{tx: string, count: number}}
 */
export function parseAnchorOutput(stdout) {
  const s = String(stdout ?? '');
  const tx = /tx\s+(0x[0-9a-fA-F]+)/.exec(s);
  const count = /anchored\s+(\d+)/.exec(s);
  return { tx: tx ? tx[1] : '', count: count ? Number(count[1]) : 0 };
}

/**
 * A handle typed for a new conversation: trimmed, lower-cased, one leading
 * at sign dropped.
 * @param {unknown} text
 * @returns {string}
 */
export function normaliseHandle(text) {
  return String(text ?? '').trim().toLowerCase().replace(/^@/, '');
}

/**
 * A group member's handle without a leading tag of one or two letters and
 * digits ("QA07alice" shows as "alice"); a handle that would be left empty
 * stays as it is.
 * @param {unknown} handle
 * @returns {string}
 */
export function displayHandle(handle) {
  const h = String(handle ?? '');
  const cut = h.replace(/^[A-Za-z]{1,2}[0-9]+/, '');
  return cut || h;
}

/**
 * "1 member", "3 members".
 * @param {number} n
 * @returns {string}
 */
export function memberWord(n) {
  return n + ' member' + (n === 1 ? '' : 's');
}

/**
 * Bytes as kilobytes with one decimal.
 * @param {unknown} bytes
 * @returns {string}
 */
export function kb(bytes) {
  return ((Number(bytes) || 0) / 1024).toFixed(1);
}

/**
 * The last non-empty line of a text, or "".
 * @param {unknown} text
 * @returns {string}
 */
export function lastLine(text) {
  const lines = String(text ?? '').split('\n').map((l) => l.trim()).filter((l) => l);
  return lines.length ? lines[lines.length - 1] : '';
}

/**
 * The error text of a failed tool run: stderr, else stdout, else the fallback.
 * @param {{stderr?: string, stdout?: string} | null | undefined} rec
 * @param {string} fallback
 * @returns {string}
 */
export function runError(rec, fallback) {
  const err = String(rec?.stderr ?? '').trim();
  if (err) return err;
  const out = String(rec?.stdout ?? '').trim();
  return out || fallback;
}

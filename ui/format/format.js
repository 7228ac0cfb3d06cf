// Pure display helpers. Money travels as integer cents everywhere; these turn
// it into text only at the last moment. A null or missing amount counts as 0.

const MURLS_PER_CENT = 10000;

/**
 * @param {unknown} cents
 * @returns {number}
 */
function centsOf(cents) {
  const n = Number(cents ?? 0);
  return Number.isFinite(n) ? n : 0;
}

/**
 * Vesks with exactly two decimals (250 -> "2.50").
 * @param {number | null | undefined} cents
 * @returns {string}
 */
export function vesksN(cents) {
  return (centsOf(cents) / 100).toFixed(2);
}

/**
 * Vesks with two decimals and the unit (250 -> "2.50 Vesks").
 * @param {number | null | undefined} cents
 * @returns {string}
 */
export function vesks(cents) {
  return vesksN(cents) + ' Vesks';
}

/**
 * vAUD, the exchange's paper AUD claim, with two decimals and its unit
 * (99 -> "0.99 vAUD"); counted in cents like Vesks, but never Vesks.
 * @param {number | null | undefined} cents
 * @returns {string}
 */
export function vaud(cents) {
  return vesksN(cents) + ' vAUD';
}

/**
 * Satoshis, whole and grouped, with their unit (2000000 -> "2,000,000 sats").
 * @param {number | null | undefined} n
 * @returns {string}
 */
export function sats(n) {
  return Math.trunc(centsOf(n)).toLocaleString('en-AU') + ' sats';
}

/**
 * The AU$ value (250 -> "AU$2.50", -125 -> "AU$-1.25").
 * @param {number | null | undefined} cents
 * @returns {string}
 */
export function aud(cents) {
  return 'AU$' + (centsOf(cents) / 100).toFixed(2);
}

/**
 * Murls for tooltips and detail rows (25 -> "≈ 250,000 murls (0.25 Vesks)").
 * Sub-cent Vesks keep up to six decimals so tiny amounts do not read as zero.
 * @param {number | null | undefined} cents
 * @returns {string}
 */
export function murls(cents) {
  const c = centsOf(cents);
  const v = c / 100;
  let vText;
  if (v >= 0.01) {
    vText = v.toFixed(2);
  } else {
    vText = v.toFixed(6).replace(/0+$/, '').replace(/\.$/, '') || '0';
  }
  return '≈ ' + (c * MURLS_PER_CENT).toLocaleString() + ' murls (' + vText + ' Vesks)';
}

/**
 * Vesks typed by the user to integer cents: multiplied in double precision,
 * then rounded to the nearest integer, halves up (2.675 -> 268, 1.005 -> 100).
 * @param {number} amount
 * @returns {number}
 */
export function toCents(amount) {
  return Math.round(amount * 100);
}

/**
 * Compact age of a millisecond timestamp: "now", "5m", "3h", "2d"; empty for 0
 * or missing; a timestamp in the future counts as "now".
 * @param {number | null | undefined} ts
 * @param {number} [now]
 * @returns {string}
 */
export function ago(ts, now = Date.now()) {
  if (!ts) return '';
  const s = (now - Number(ts)) / 1000;
  if (!(s >= 60)) return 'now';
  if (s < 3600) return Math.floor(s / 60) + 'm';
  if (s < 86400) return Math.floor(s / 3600) + 'h';
  return Math.floor(s / 86400) + 'd';
}

/**
 * @param {unknown} text
 * @returns {string[]}
 */
function chars(text) {
  return Array.from(text == null ? '' : String(text));
}

/**
 * The text cut to n characters with an ellipsis when longer.
 * @param {unknown} text
 * @param {number} [n]
 * @returns {string}
 */
export function short(text, n = 10) {
  const c = chars(text);
  return c.length <= n ? c.join('') : c.slice(0, n).join('') + '…';
}

/**
 * Middle ellipsis for hashes and ids: the first a and last b characters.
 * @param {unknown} text
 * @param {number} [a]
 * @param {number} [b]
 * @returns {string}
 */
export function mid(text, a = 8, b = 6) {
  const c = chars(text);
  if (c.length <= a + b + 3) return c.join('');
  return c.slice(0, a).join('') + '…' + c.slice(c.length - b).join('');
}

/**
 * HTML-escapes text for innerHTML; null and undefined become empty text.
 * @param {unknown} text
 * @returns {string}
 */
export function esc(text) {
  if (text == null) return '';
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/**
 * A middle-truncated value with the full text as its hover title (escaped HTML).
 * @param {unknown} text
 * @param {number} [a]
 * @param {number} [b]
 * @returns {string}
 */
export function mono(text, a = 8, b = 6) {
  return '<span class="mono-trunc" title="' + esc(text) + '">' + esc(mid(text, a, b)) + '</span>';
}

/**
 * Whether a failed call that moves value may still have moved it: the request
 * was sent and its answer was lost ("outcome_unknown"), or the call ran out of
 * time after it started ("timeout"). The page then says the value "may have
 * gone through", never that it failed, and sends nothing again by itself.
 * @param {string | undefined} kind  the failure's kind (see bridge.js)
 * @returns {boolean}
 */
export function outcomeInDoubt(kind) {
  return kind === 'outcome_unknown' || kind === 'timeout';
}

/**
 * Whether a failure says the service could not be reached: the request never
 * left ("unreachable"), or no answer came in time ("timeout").
 * @param {string | undefined} kind  the failure's kind (see bridge.js)
 * @returns {boolean}
 */
export function isOffline(kind) {
  return kind === 'unreachable' || kind === 'timeout';
}

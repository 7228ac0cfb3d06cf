// The quick switcher's ranking: which conversations, groups, channels and
// contacts a typed text finds, best first. Pure, so node tests it directly.

/**
 * @typedef {'direct' | 'group' | 'channel' | 'contact'} SwitchKind
 */

/**
 * @typedef {object} SwitchEntry
 * @property {SwitchKind} kind
 * @property {string} key       what opening it takes: a handle, a group or channel id
 * @property {string} label     what the row shows
 * @property {string[]} names   what a typed text is matched against (handle, name, id)
 * @property {number} unread    unread messages (0: none)
 * @property {number} recent    time of the last activity in ms, 0 when unknown
 */

/** Kinds in the order they come when all else is equal. */
const KIND_ORDER = ['direct', 'group', 'channel', 'contact'];

/** How many rows the switcher lists at most. */
export const SWITCH_LIMIT = 12;

/**
 * A text as matched: lower case, without blanks around it or a leading @ or #.
 * @param {string} text
 * @returns {string}
 */
export function matchForm(text) {
  return String(text ?? '').trim().toLowerCase().replace(/^[@#]+/, '');
}

/**
 * How well `q` (already in match form) fits one name: 0 the whole name,
 * 1 its start, 2 the start of one of its words, 3 anywhere in it; null not at all.
 * @param {string} name
 * @param {string} q
 * @returns {number | null}
 */
export function nameScore(name, q) {
  const n = matchForm(name);
  if (!q) return 3;
  if (n === q) return 0;
  if (n.startsWith(q)) return 1;
  let at = n.indexOf(q);
  if (at < 0) return null;
  while (at >= 0) {
    if (/[\s._\-#@/]/.test(n[at - 1] ?? '')) return 2;
    at = n.indexOf(q, at + 1);
  }
  return 3;
}

/**
 * The best score of an entry's names, or null when none fits.
 * @param {SwitchEntry} entry
 * @param {string} q
 * @returns {number | null}
 */
export function entryScore(entry, q) {
  /** @type {number | null} */
  let best = null;
  for (const name of entry.names) {
    const s = nameScore(name, q);
    if (s !== null && (best === null || s < best)) best = s;
  }
  return best;
}

/**
 * The entries `query` finds, best match first; among equals unread ones
 * first, then the most recent, then by kind and label. An empty query lists
 * everything in that order.
 * @param {SwitchEntry[]} entries
 * @param {string} query
 * @param {number} [limit]
 * @returns {SwitchEntry[]}
 */
export function rankEntries(entries, query, limit = SWITCH_LIMIT) {
  const q = matchForm(query);
  /** @type {Array<{entry: SwitchEntry, score: number}>} */
  const found = [];
  for (const entry of entries) {
    const score = entryScore(entry, q);
    if (score !== null) found.push({ entry, score: q ? score : 0 });
  }
  found.sort((a, b) => a.score - b.score ||
    Number(b.entry.unread > 0) - Number(a.entry.unread > 0) ||
    (b.entry.recent || 0) - (a.entry.recent || 0) ||
    KIND_ORDER.indexOf(a.entry.kind) - KIND_ORDER.indexOf(b.entry.kind) ||
    (a.entry.label < b.entry.label ? -1 : a.entry.label > b.entry.label ? 1 : 0));
  return found.slice(0, limit).map((f) => f.entry);
}

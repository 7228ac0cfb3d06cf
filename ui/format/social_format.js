// Pure helpers of the social layer: reaction picker geometry, mention
// completion, search titles and paths, presence dots, channel names, and the
// time and body texts of channel posts. No DOM, no state.
import { ago, esc } from './format.js';

/** Quick reactions: code and the emoji the server stores. */
export const VESK_EMOJI = /** @type {const} */ ([
  ['+1', '👍'], ['heart', '❤️'], ['joy', '😂'], ['dart', '🎯'], ['fire', '🔥'],
  ['eyes', '👀'], ['plim', '🦘'], ['murl', '🎺'], ['vesks', '⚡'], ['rocket', '🚀'],
]);

export const PICKER_W = 232;
export const PICKER_H = 84;
export const MENTION_MAX = 6;

/**
 * Where the reaction picker sits: centred over the anchor, above it, kept
 * inside the window.
 * @param {{left: number, width: number, top: number}} anchor  the anchor's box in window pixels
 * @param {{width: number, height: number}} win
 * @returns {{left: number, top: number}}
 */
export function pickerPos(anchor, win) {
  const left = Math.max(8, Math.min(anchor.left + anchor.width / 2 - PICKER_W / 2, win.width - 240));
  const top = Math.max(8, Math.min(anchor.top - 94, win.height - 92));
  return { left, top };
}

/**
 * The mention being typed: the text before the caret ends with "@" and a
 * (possibly empty) run of handle characters.
 * @param {string} before  text before the caret
 * @returns {{start: number, prefix: string} | null}  start is the offset of the "@"
 */
export function mentionAt(before) {
  const m = /@([A-Za-z0-9_-]*)$/.exec(before);
  return m ? { start: m.index, prefix: m[1] } : null;
}

/**
 * Handles offered for a prefix: every source merged, those starting with the
 * prefix (lower-cased), never the identity, sorted, at most six.
 * @param {Iterable<unknown>[]} sources
 * @param {string} prefix
 * @param {string | null} me
 * @returns {string[]}
 */
export function mentionCandidates(sources, prefix, me) {
  const p = prefix.toLowerCase();
  const set = new Set();
  for (const source of sources) {
    for (const h of source) {
      if (typeof h !== 'string' || !h) continue;
      if (h.startsWith(p) && h !== me) set.add(h);
    }
  }
  return [...set].sort().slice(0, MENTION_MAX);
}

/**
 * The text after completing a mention: "@handle " replaces the "@" up to the
 * caret, blanks after the caret are dropped.
 * @param {string} text
 * @param {number} start  offset of the "@"
 * @param {number} caret
 * @param {string} handle
 * @returns {{text: string, caret: number}}
 */
export function completeMention(text, start, caret, handle) {
  const head = text.slice(0, start) + '@' + handle + ' ';
  const tail = text.slice(caret).replace(/^[ \t]+/, '');
  return { text: head + tail, caret: head.length };
}

/**
 * The request path of a public search.
 * @param {string} q  trimmed query
 * @param {string | null} workspaceId
 * @returns {string}
 */
export function searchPath(q, workspaceId) {
  let path = '/search?q=' + encodeURIComponent(q);
  if (workspaceId) path += '&workspace=' + encodeURIComponent(workspaceId);
  return path;
}

/**
 * The search drawer's title.
 * @param {string} q
 * @param {number} count
 * @param {boolean} inWorkspace
 * @returns {string}
 */
export function searchTitle(q, count, inWorkspace) {
  return '“' + q + '” — ' + count + ' result' + (count === 1 ? '' : 's') +
    (inWorkspace ? ' in workspace' : ' · all channels');
}

/**
 * @typedef {object} PresenceEntry
 * @property {string} [status]
 * @property {number} [seen_at]
 * @property {number} [expires_at]
 */

/**
 * The dot class and title for a handle's presence entry.
 * @param {PresenceEntry | undefined} entry
 * @param {number} [now]
 * @returns {{cls: 'on' | 'away' | 'off', title: string}}
 */
export function presenceDotInfo(entry, now = Date.now()) {
  if (!entry) return { cls: 'off', title: 'offline' };
  if (entry.status === 'away') return { cls: 'away', title: 'away' };
  return { cls: 'on', title: String(entry.status ?? '') + ' · beacon ' + ago(Number(entry.seen_at) || 0, now) + ' ago' };
}

/**
 * The dot as escaped HTML.
 * @param {PresenceEntry | undefined} entry
 * @param {number} [now]
 * @returns {string}
 */
export function presenceDotHtml(entry, now = Date.now()) {
  const d = presenceDotInfo(entry, now);
  return '<span class="pres-dot ' + d.cls + '" title="' + esc(d.title) + '" role="img" aria-label="' + esc(d.title) + '"></span>';
}

/**
 * A new channel's name: trimmed, lower-cased, one leading "#" dropped; null
 * unless 1 to 32 of a-z, 0-9, "_" and "-".
 * @param {string} raw
 * @returns {string | null}
 */
export function channelNameOf(raw) {
  const name = String(raw ?? '').trim().toLowerCase().replace(/^#/, '');
  return /^[a-z0-9_-]{1,32}$/.test(name) ? name : null;
}

/**
 * The sequence number after the last colon of a post id (NaN when none).
 * @param {string} postId
 * @returns {number}
 */
export function seqOf(postId) {
  const at = String(postId).lastIndexOf(':');
  return at < 0 ? NaN : Number(String(postId).slice(at + 1));
}

/**
 * Hours and minutes on the 24-hour clock, "00:05" to "23:59". Built from the
 * local hours and minutes, not Intl: with hour12 false some engines pick the
 * 1–24 hour cycle and write five past midnight as "24:05".
 * @param {number | undefined} ts
 * @returns {string}
 */
export function postClock(ts) {
  const d = new Date(Number(ts) || 0);
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
}

/**
 * A post's text for chips and snippets: the body, else "📎" and the file name.
 * @param {{body?: string | null, name?: string}} post
 * @returns {string}
 */
export function postText(post) {
  if (post.body) return String(post.body);
  if (post.name) return '📎 ' + post.name;
  return '';
}

/**
 * The first n characters (code points) of a text.
 * @param {string} text
 * @param {number} n
 * @returns {string}
 */
export function head(text, n) {
  return Array.from(text).slice(0, n).join('');
}

/**
 * The refusal of a social action outside live mode.
 * @param {string} subject  the feature and its verb, e.g. "reactions need"
 * @param {string} mode
 * @returns {string}
 */
export function needsLive(subject, mode) {
  return subject + ' live veskpub (mode: ' + mode + ')';
}

// Find in the open conversation (the thread header's search box). The
// marks are drawn by the thread and group views in what the window holds;
// the hits themselves come from the host's search of the whole conversation,
// so stepping reaches every message: Enter goes to the next older hit,
// Shift+Enter to the next newer one, and a hit outside the window has the
// page around it read and drawn. Typing waits for a pause; one search runs
// at a time, and a newer text replaces one that waits.
import { searchHistory } from '../../services/history.js';
import { $, input, setText } from '../../lib/dom.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { groupThread } from './extensions.js';
import { chat } from './state.js';
import { renderThread, setHitMarker } from './thread.js';
import { showAround, showGroupAround } from './thread_window.js';

/** Quiet time after the last keystroke before the conversation is searched. */
export const FIND_PAUSE_MS = 220;
/** Hits asked for at most (the host's bound): more show as "200+ hits". */
export const FIND_LIMIT = 200;

/**
 * @typedef {import('../../services/history.js').HistoryHit} HistoryHit
 * @typedef {object} Found
 * @property {string} key     the conversation and query it answers
 * @property {number} total   the conversation's length when it was asked
 * @property {HistoryHit[]} hits  newest first
 * @property {boolean} more   hits beyond the bound, or a search cut short
 * @property {string | null} error
 */

/**
 * The open conversation: what a search is kept to and how its window is read.
 * @typedef {object} OpenConvo
 * @property {string} key
 * @property {import('../../services/history.js').SearchWithin} within
 * @property {() => {start: number, msgs: unknown[], total: number} | null} window
 * @property {(index: number) => Promise<void>} around
 */

/** @type {Found | null} */
let found = null;
/** @type {ReturnType<typeof setTimeout> | undefined} */
let pauseTimer;
let inFlight = false;
let waiting = false;
/** Bumped by each step, so only the newest step's page read moves the view. */
let steps = 0;
/**
 * The message this find marked as current (a hit with no marks drawn: a memo, a file name).
 * @type {Element | null}
 */
let markedItem = null;

/**
 * @returns {OpenConvo | null}
 */
function openConvo() {
  const me = S.me ?? '';
  const g = /** @type {{group_id?: string} | null} */ (page.activeGroup);
  if (g && g.group_id) {
    const gid = String(g.group_id);
    return {
      key: me + '\u0001group\u0001' + gid,
      within: { groupId: gid },
      window: () => chat.groupWindows[gid] ?? null,
      around: (index) => showGroupAround(gid, index),
    };
  }
  const peer = page.activePeer;
  if (!peer || !me) return null;
  return {
    key: me + '\u0001dm\u0001' + peer,
    within: { peer },
    window: () => (chat.threadCache && chat.threadCache.openPeer === peer ? chat.threadCache : null),
    around: (index) => showAround(peer, index),
  };
}

/**
 * The key a search of the open conversation for the box's text answers.
 * @param {OpenConvo | null} c
 * @returns {string}
 */
function wantedKey(c) {
  return c && chat.searchQ ? c.key + '\u0001' + chat.searchQ : '';
}

/**
 * The host's answer for what is open and typed now, or null while none is.
 * @returns {Found | null}
 */
function current() {
  const want = wantedKey(openConvo());
  return found && want && found.key === want ? found : null;
}

/**
 * Runs one search of the open conversation, then the one asked for meanwhile.
 * @returns {Promise<void>}
 */
async function runFind() {
  const c = openConvo();
  const key = wantedKey(c);
  if (!c || !key) return;
  inFlight = true;
  const q = chat.searchQ;
  const total = c.window()?.total ?? 0;
  /** @type {Found} */
  let got;
  try {
    const res = await searchHistory(S.me ?? '', q, FIND_LIMIT, c.within);
    got = { key, total, hits: res.hits, more: res.more || res.partial, error: null };
  } catch (e) {
    got = { key, total, hits: [], more: false, error: String(e) };
  } finally {
    inFlight = false;
  }
  // Only the answer to what is still open and typed is kept.
  if (wantedKey(openConvo()) === key) {
    if (!found || found.key !== key) chat.searchCur = -1;
    found = got;
    if (chat.searchCur >= got.hits.length) chat.searchCur = -1;
    markFound('none');
  }
  if (waiting) {
    waiting = false;
    await runFind();
  }
}

/**
 * Asks for a search of the open conversation; while one runs this one
 * waits (one wait at most: it searches what is typed when it starts).
 * @returns {void}
 */
function requestFind() {
  if (inFlight) {
    waiting = true;
    return;
  }
  // runFind keeps its own failure as the count's text; nothing else can reject.
  runFind().catch(() => {});
}

/**
 * The drawn message `index` of the open conversation, if the window holds it.
 * @param {OpenConvo} c
 * @param {number} index
 * @returns {HTMLElement | null}
 */
function drawnMessage(c, index) {
  const w = c.window();
  if (!w || index < w.start || index >= w.start + w.msgs.length) return null;
  const item = $('chat-msgs').querySelectorAll(':scope > li.msg')[index - w.start];
  return /** @type {HTMLElement | null} */ (item ?? null);
}

/**
 * @param {Element} node
 * @param {string} cls
 * @param {boolean} on
 * @returns {void}
 */
function setClass(node, cls, on) {
  // Only a real change is written, so a draw with nothing new mutates nothing.
  if (node.classList.contains(cls) !== on) node.classList.toggle(cls, on);
}

/**
 * The count and the current hit after a draw: the conversation's hits as the
 * host found them, the current one highlighted (its marks, or the whole
 * message when what matched is not drawn as text, a memo say) and scrolled
 * to the middle unless `scroll` is 'none'.
 * @param {'none' | 'auto' | 'smooth'} scroll
 * @returns {number} the number of hits
 */
function markFound(scroll) {
  const count = $('th-find-count');
  const list = $('chat-msgs');
  const c = openConvo();
  const f = current();
  const hit = f && chat.searchCur >= 0 ? f.hits[chat.searchCur] : undefined;
  const item = c && hit ? drawnMessage(c, hit.index) : null;
  for (const m of list.querySelectorAll('mark.hit.cur')) if (!item || !item.contains(m)) m.classList.remove('cur');
  if (markedItem && markedItem !== item) {
    markedItem.classList.remove('found');
    markedItem = null;
  }
  if (!chat.searchQ || !c) {
    setText(count, '');
    return 0;
  }
  if (!f) {
    setText(count, 'searching…');
    // A conversation opened, or grown, since: its hits are asked for again.
    if (!pauseTimer) requestFind();
    return 0;
  }
  if (f.error !== null) {
    setText(count, 'search failed — ' + f.error.slice(0, 80));
    return 0;
  }
  const n = f.hits.length;
  let text = n === 0 ? 'no hits' : n + (f.more ? '+' : '') + (n === 1 && !f.more ? ' hit' : ' hits');
  if (hit) text += ' · ' + (chat.searchCur + 1);
  setText(count, text);
  if (item) {
    const marks = item.querySelectorAll('mark.hit');
    for (const m of marks) setClass(m, 'cur', true);
    if (marks.length === 0 && markedItem !== item) {
      item.classList.add('found');
      markedItem = item;
    }
    if (scroll !== 'none') (marks[0] ?? item).scrollIntoView({ block: 'center', behavior: scroll });
  }
  // The conversation grew since it was searched: a new message may hold the text.
  const total = c.window()?.total ?? 0;
  if (total !== f.total && !inFlight && !pauseTimer) {
    f.total = total;
    requestFind();
  }
  return n;
}

/**
 * Steps `by` hits (+1 older, -1 newer), wrapping at either end, and brings
 * the hit into view, reading the page around it when the window lacks it.
 * @param {1 | -1} by
 * @returns {Promise<void>}
 */
async function stepHit(by) {
  const f = current();
  const c = openConvo();
  if (!f || !c || f.hits.length === 0) return;
  const n = f.hits.length;
  if (chat.searchCur < 0) chat.searchCur = by > 0 ? 0 : n - 1;
  else chat.searchCur = (chat.searchCur + by + n) % n;
  const step = ++steps;
  const hit = f.hits[chat.searchCur];
  if (!drawnMessage(c, hit.index)) {
    markFound('none');
    await c.around(hit.index);
    if (step !== steps || current() !== f || openConvo()?.key !== c.key) return;
  }
  markFound('smooth');
}

/**
 * Redraws the open thread or group keeping the scroll position.
 * @returns {void}
 */
function redrawForSearch() {
  if (page.activeGroup) groupThread().redraw({ keepScroll: true });
  else if (chat.threadCache) renderThread({ keepScroll: true });
  else markFound('none');
}

/**
 * @returns {boolean}
 */
export function findOpen() {
  return !$('th-findbar').hidden;
}

/**
 * @param {boolean} open
 * @returns {void}
 */
function setFind(open) {
  $('th-findbar').hidden = !open;
  const btn = $('btn-th-search');
  btn.classList.toggle('on', open);
  btn.setAttribute('aria-expanded', open ? 'true' : 'false');
  if (open) {
    input('th-find').focus();
    return;
  }
  clearTimeout(pauseTimer);
  pauseTimer = undefined;
  chat.searchQ = '';
  chat.searchCur = -1;
  found = null;
  redrawForSearch();
}

/**
 * @returns {void}
 */
function closeFind() {
  input('th-find').value = '';
  setFind(false);
}

/**
 * The box changed: the marks follow at once, the conversation's hits after
 * a pause in typing.
 * @returns {void}
 */
function onFindInput() {
  const q = input('th-find').value.trim();
  if (q === chat.searchQ) return;
  chat.searchQ = q;
  chat.searchCur = -1;
  clearTimeout(pauseTimer);
  pauseTimer = q
    ? setTimeout(() => {
      pauseTimer = undefined;
      requestFind();
    }, FIND_PAUSE_MS)
    : undefined;
  redrawForSearch();
}

/**
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onFindKey(e) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  // A step whose page could not be read leaves the count as it was; the next Enter tries again.
  stepHit(e.shiftKey ? -1 : 1).catch(() => {});
}

/**
 * @returns {void}
 */
export function wireFind() {
  setHitMarker(markFound);
  $('btn-th-search').addEventListener('click', () => setFind(!findOpen()));
  $('btn-th-find-close').addEventListener('click', closeFind);
  $('th-find').addEventListener('input', onFindInput);
  $('th-find').addEventListener('keydown', onFindKey);
}

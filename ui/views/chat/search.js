// Search of every conversation from the rail's field: under the filtered
// DIRECT list, the messages of every direct conversation and group of the
// current identity that hold the text (search_history on the host), each
// with its conversation, time and a snippet with the hit marked, built from
// text nodes. Choosing one opens the conversation scrolled to that message,
// briefly highlighted. Typing waits for a pause; one search runs at a time,
// and a newer text replaces one that waits.
import { searchHistory } from '../../services/history.js';
import { dayKey, fmtTime } from '../../format/chat_format.js';
import { $, el, input } from '../../lib/dom.js';
import { vesks } from '../../format/format.js';
import { onLock } from '../../state/view_surface.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { toast } from '../../widgets/toast.js';
import { openGroup, groupTitle, refreshGroups } from './groups.js';
import { openThread } from './open.js';
import { chat } from './state.js';
import { showAround, showGroupAround } from './thread_window.js';

/** Quiet time after the last keystroke before a search starts. */
export const SEARCH_PAUSE_MS = 220;
/** Results asked for at most. */
export const SEARCH_LIMIT = 50;
/** How long an opened result waits for its message to be drawn. */
const REVEAL_WAIT_MS = 20000;

/**
 * @typedef {object} SearchHit
 * @property {'direct' | 'group'} kind
 * @property {string} [peer]
 * @property {string} [group_id]
 * @property {number} index
 * @property {string | null} id
 * @property {number} ts
 * @property {string} field     'text' | 'memo' | 'name' | 'amount'
 * @property {string} snippet
 * @property {[number, number]} hit
 * @property {string} [dir]
 * @property {string} [from]
 * @property {string} [type]
 * @property {number | null} [cents]
 * @property {boolean} [verified]
 */

/** @type {ReturnType<typeof setTimeout> | undefined} */
let pauseTimer;
let inFlight = false;
/** @type {{me: string, q: string} | null} */
let waiting = null;
/** @type {SearchHit[]} */
let hits = [];
/** @type {MutationObserver | null} */
let revealWatch = null;

/**
 * The rail field's text as searched.
 * @returns {string}
 */
function fieldQuery() {
  return input('chat-search').value.trim();
}

/**
 * The conversation a hit belongs to, as the row names it.
 * @param {SearchHit} h
 * @returns {string}
 */
function whereOf(h) {
  if (h.kind === 'group') {
    const g = chat.groupsCache.find((x) => x.group_id === h.group_id);
    return '⧉ ' + (g ? groupTitle(g) : String(h.group_id ?? ''));
  }
  return '@' + String(h.peer ?? '');
}

/**
 * The time of a hit: the time of day today, else the date.
 * @param {number} ts
 * @returns {string}
 */
function whenOf(ts) {
  if (!ts) return '';
  if (dayKey(ts) === dayKey(Date.now())) return fmtTime(ts);
  return new Date(ts).toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

/**
 * The snippet with its hit in a mark, as nodes; a payment's amount and memo
 * and a file's name carry what they are.
 * @param {SearchHit} h
 * @returns {HTMLElement}
 */
function snippetNode(h) {
  const line = el('span', 'found-snip');
  const who = h.kind === 'group' ? '@' + String(h.from ?? '?') + ': ' : h.dir === 'out' ? 'you: ' : '';
  if (who) line.append(el('span', 'dim', who));
  if (h.field === 'memo' || h.field === 'amount') {
    const pay = h.verified && typeof h.cents === 'number' ? '⚡ ' + vesks(h.cents) : '⚡ unconfirmed';
    line.append(el('span', h.verified ? 'gold' : 'dim', pay + ' · '));
  } else if (h.field === 'name') {
    line.append(el('span', '', '📄 '));
  }
  const text = String(h.snippet ?? '');
  const [start, end] = Array.isArray(h.hit) ? h.hit : [0, 0];
  const a = Math.max(0, Math.min(text.length, Number(start) || 0));
  const b = Math.max(a, Math.min(text.length, Number(end) || 0));
  line.append(document.createTextNode(text.slice(0, a)), el('mark', 'hit', text.slice(a, b)), document.createTextNode(text.slice(b)));
  return line;
}

/**
 * @param {SearchHit} h
 * @param {number} i
 * @returns {HTMLLIElement}
 */
function hitRow(h, i) {
  const li = /** @type {HTMLLIElement} */ (el('li', 'found-item'));
  const btn = /** @type {HTMLButtonElement} */ (el('button', 'found-row'));
  btn.type = 'button';
  btn.dataset.i = String(i);
  const head = el('span', 'found-head');
  const when = el('span', 'found-when dim', whenOf(Number(h.ts) || 0));
  if (h.ts) when.title = new Date(Number(h.ts)).toLocaleString();
  head.append(el('span', 'found-where', whereOf(h)), when);
  btn.append(head, snippetNode(h));
  li.append(btn);
  return li;
}

/**
 * @param {string} status
 * @param {SearchHit[]} list
 * @returns {void}
 */
function drawFound(status, list) {
  hits = list;
  $('rail-found').hidden = false;
  $('found-status').textContent = status;
  $('found-list').replaceChildren(...list.map(hitRow));
}

/**
 * Hides the results (empty field, lock).
 * @returns {void}
 */
function clearFound() {
  clearTimeout(pauseTimer);
  waiting = null;
  hits = [];
  $('rail-found').hidden = true;
  $('found-status').textContent = '';
  $('found-list').replaceChildren();
}

/**
 * What the status line says for an answer.
 * @param {{more: boolean, partial: boolean}} res
 * @param {number} n
 * @returns {string}
 */
function statusOf(res, n) {
  let text = n === 0 ? 'no messages match' : n + (n === 1 ? ' message' : ' messages');
  if (res.more) text += ' · newest ' + n + ' shown, type more to narrow';
  if (res.partial) text += ' · not every conversation was searched yet — try again';
  return text;
}

/**
 * Runs one search, then the one that waited meanwhile, if any.
 * @param {string} me
 * @param {string} q
 * @returns {Promise<void>}
 */
async function runSearch(me, q) {
  inFlight = true;
  try {
    const res = await searchHistory(me, q, SEARCH_LIMIT);
    // Only the answer to what the field still says is drawn.
    if (fieldQuery() === q && (S.me ?? '') === me && !page.lockShowing) {
      const list = /** @type {SearchHit[]} */ (res.hits);
      drawFound(statusOf(res, list.length), list);
    }
  } catch (e) {
    if (fieldQuery() === q) drawFound('(search failed) — ' + String(e).slice(0, 90), []);
  } finally {
    inFlight = false;
  }
  const next = waiting;
  waiting = null;
  if (next) await runSearch(next.me, next.q);
}

/**
 * Asks for a search of `q`; while one runs this one waits, replacing any
 * that already waited.
 * @param {string} q
 * @returns {void}
 */
export function requestSearch(q) {
  const me = S.me ?? '';
  if (!me || !q) return;
  if (inFlight) {
    waiting = { me, q };
    return;
  }
  // runSearch draws its own failure in the results list; nothing else can reject.
  runSearch(me, q).catch(() => {});
}

/**
 * The field changed: the results follow after a pause in typing.
 * @returns {void}
 */
function onFieldInput() {
  clearTimeout(pauseTimer);
  const q = fieldQuery();
  if (!q) {
    clearFound();
    return;
  }
  $('rail-found').hidden = false;
  $('found-status').textContent = 'searching…';
  pauseTimer = setTimeout(() => requestSearch(q), SEARCH_PAUSE_MS);
}

/**
 * The message `index` of the open conversation, once it is drawn, scrolled
 * to the middle and highlighted, while `stillOpen` says that conversation is
 * open. `first` is the index of the first message drawn (a direct thread
 * draws a window onto its messages).
 * @param {() => boolean} stillOpen
 * @param {number} index
 * @param {() => number} [first]
 * @returns {void}
 */
function reveal(stillOpen, index, first = () => 0) {
  revealWatch?.disconnect();
  revealWatch = null;
  const list = $('chat-msgs');
  const attempt = () => {
    if (!stillOpen()) return true;
    const item = list.querySelectorAll(':scope > li.msg')[index - first()];
    if (!item) return false;
    for (const old of list.querySelectorAll(':scope > li.msg.found')) old.classList.remove('found');
    item.classList.add('found');
    item.scrollIntoView({ block: 'center' });
    return true;
  };
  if (attempt()) return;
  // Not drawn yet (the poll that opening asked for was dropped): the next draw brings it.
  const watch = new MutationObserver(() => {
    if (attempt()) {
      watch.disconnect();
      if (revealWatch === watch) revealWatch = null;
    }
  });
  revealWatch = watch;
  watch.observe(list, { childList: true });
  setTimeout(() => watch.disconnect(), REVEAL_WAIT_MS);
}

/**
 * Opens the conversation of a hit at its message.
 * @param {SearchHit} h
 * @returns {Promise<void>}
 */
export async function openHit(h) {
  const index = Number(h.index) || 0;
  if (h.kind === 'group') {
    const gid = String(h.group_id ?? '');
    if (!chat.groupsCache.some((g) => g.group_id === gid)) await refreshGroups();
    if (!chat.groupsCache.some((g) => g.group_id === gid)) {
      toast('that group is no longer in your list', 'err');
      return;
    }
    await openGroup(gid);
    const groupOpen = () => /** @type {{group_id?: string} | null} */ (page.activeGroup)?.group_id === gid;
    // Like a direct thread, an old message is in no window the open drew.
    if (groupOpen()) await showGroupAround(gid, index);
    reveal(groupOpen, index, () => chat.groupWindows[gid]?.start ?? 0);
    return;
  }
  const peer = String(h.peer ?? '');
  if (!peer) return;
  await openThread(peer);
  // An old message is in no window the open drew: the page around it is read.
  if (page.activePeer === peer) await showAround(peer, index);
  reveal(() => page.activePeer === peer, index, () => {
    const w = chat.threadCache;
    return w && w.openPeer === peer ? w.start : 0;
  });
}

/**
 * @returns {void}
 */
export function wireChatSearch() {
  input('chat-search').addEventListener('input', onFieldInput);
  $('found-list').addEventListener('click', (e) => {
    const row = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (e.target).closest('button[data-i]'));
    const h = row ? hits[Number(row.dataset.i)] : undefined;
    if (h) openHit(h).catch((err) => toast(String(err), 'err'));
  });
  onLock(() => {
    revealWatch?.disconnect();
    clearFound();
  });
}

// The open conversation as a window onto its thread: the newest messages
// when it opens, older pages read from the host as the reader scrolls up
// (and the newest dropped once far below), newer ones again on the way
// down; a poll reads only the thread's tail and its length. The document
// therefore holds a few hundred messages whatever the conversation's length.
import { inv } from '../../services/bridge.js';
import { $ } from '../../lib/dom.js';
import { S, saveSettings } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { markDrawnRead } from './read_mark.js';
import { renderConvos, updateChatBadges } from './rail.js';
import { chat } from './state.js';
import { nearBottom, renderThread, setPill } from './thread.js';

/** Messages the window holds at most; a poll may add its tail beyond it until the next draw trims. */
export const WINDOW_MAX = 240;
/** Messages one scroll step reads. */
export const PAGE = 80;
/** Messages an open reads. */
export const OPEN_TAIL = 120;
/** Messages a poll reads from the end: more new ones than that start the window afresh. */
export const POLL_TAIL = 40;
/** How close to an edge of what is drawn the reader comes before the next page is read. */
const EDGE_PX = 900;

/**
 * @typedef {import('./state.js').ChatMsg} ChatMsg
 * @typedef {import('./state.js').ThreadWindow} ThreadWindow
 */

/**
 * Whether two records are the same message (what a bubble shows of it).
 * @param {ChatMsg | null | undefined} a
 * @param {ChatMsg | null | undefined} b
 * @returns {boolean}
 */
function sameMessage(a, b) {
  if (!a || !b) return a === b;
  return a.ts === b.ts && a.ctr === b.ctr && a.dir === b.dir && a.type === b.type && a.text === b.text;
}

/**
 * The messages [end - limit - 1, end) of `peer`'s thread, the first of them
 * kept apart as the one ahead of the others when it is not the thread's
 * first: a window, or null when there is no thread. A host that answers
 * with the whole thread gets its page cut here.
 * @param {string} peer
 * @param {number} limit
 * @param {number | null} [before]  the index after the page, null for the tail
 * @returns {Promise<ThreadWindow | null>}
 */
export async function readWindow(peer, limit, before = null) {
  /** @type {{me: string, peer: string, limit: number, before?: number}} */
  const args = { me: S.me ?? '', peer, limit: limit + 1 };
  if (before !== null) args.before = Math.max(0, before);
  const res = await inv('read_history', args);
  const thread = res && res.thread && typeof res.thread === 'object' ? res.thread : null;
  if (!thread) return null;
  /** @type {ChatMsg[]} */
  let msgs = Array.isArray(thread.msgs) ? thread.msgs : [];
  let start = res.start;
  let total = res.total;
  if (!Number.isSafeInteger(start) || !Number.isSafeInteger(total)) {
    total = msgs.length;
    const end = before === null ? total : Math.min(Math.max(before, 0), total);
    start = Math.max(0, end - limit - 1);
    msgs = msgs.slice(start, end);
  }
  /** @type {ChatMsg | null} */
  let ahead = null;
  if (start > 0 && msgs.length > 0) {
    ahead = msgs[0];
    msgs = msgs.slice(1);
    start += 1;
  }
  return { ...thread, msgs, start, total, before: ahead };
}

/**
 * The window with its oldest messages dropped down to `max`.
 * @param {ThreadWindow} w
 * @param {number} max
 * @returns {ThreadWindow}
 */
function trimTop(w, max) {
  const k = w.msgs.length - max;
  if (k <= 0) return w;
  return { ...w, msgs: w.msgs.slice(k), start: w.start + k, before: w.msgs[k - 1] };
}

/**
 * The window `w` brought up to date with a tail `tail` read since: the new
 * messages appended while `w` reaches the thread's end, else only the new
 * length (the reader is among older pages); a tail that does not continue
 * `w` (the file was rewritten, or more came than a tail holds while the
 * reader follows the end) replaces it. `w` itself when nothing changed.
 * @param {ThreadWindow | null} w
 * @param {ThreadWindow} tail
 * @param {boolean} following  the reader is at the bottom of the newest messages
 * @returns {ThreadWindow}
 */
export function mergeTail(w, tail, following) {
  if (!w || w.msgs.length === 0) return tail;
  const end = w.start + w.msgs.length;
  if (tail.total < end) return tail;
  const reached = end >= w.total;
  const s = tail.start;
  if (!reached || s > end) {
    if (reached && following) return tail;
    return tail.total === w.total ? w : { ...w, total: tail.total };
  }
  if (s < w.start) return tail;
  // What both hold must be the same messages, else the thread is another one now.
  for (let i = s; i < end; i++) {
    if (!sameMessage(w.msgs[i - w.start], tail.msgs[i - s])) return tail;
  }
  if (tail.before && s - 1 >= w.start && !sameMessage(w.msgs[s - 1 - w.start], tail.before)) return tail;
  const unchanged = tail.total === w.total && end === s + tail.msgs.length &&
    tail.msgs.every((m, i) => JSON.stringify(m) === JSON.stringify(w.msgs[s - w.start + i]));
  if (unchanged) return w;
  const merged = { ...w, ...tail, msgs: w.msgs.slice(0, s - w.start).concat(tail.msgs), start: w.start, before: w.before };
  return following ? trimTop(merged, WINDOW_MAX) : merged;
}

/**
 * The window with the page `got` read above it, its newest dropped beyond
 * the window's size; null when the page does not end where the window starts.
 * @param {ThreadWindow} w
 * @param {ThreadWindow} got
 * @returns {ThreadWindow | null}
 */
function above(w, got) {
  if (got.start + got.msgs.length !== w.start || !sameMessage(got.msgs[got.msgs.length - 1], w.before)) return null;
  const msgs = got.msgs.concat(w.msgs);
  return { ...w, msgs: msgs.slice(0, WINDOW_MAX), start: got.start, before: got.before, total: got.total };
}

/**
 * The window with the page `got` read below it, its oldest dropped beyond
 * the window's size; null when the page does not continue it.
 * @param {ThreadWindow} w
 * @param {ThreadWindow} got
 * @returns {ThreadWindow | null}
 */
function below(w, got) {
  const end = w.start + w.msgs.length;
  if (got.start > end || got.start <= w.start) return null;
  const shared = end - got.start;
  for (let i = -1; i < shared; i++) {
    const mine = w.msgs[got.start - w.start + i];
    if (!sameMessage(i < 0 ? got.before : got.msgs[i], mine)) return null;
  }
  return trimTop({ ...w, msgs: w.msgs.concat(got.msgs.slice(shared)), total: got.total }, WINDOW_MAX);
}

/** One page read at a time. */
let loading = false;

/**
 * Reads the page above (up) or below (down) what is drawn and draws it, the
 * reader's place kept; the far side is dropped beyond the window's size.
 * @param {'up' | 'down'} way
 * @returns {Promise<boolean>} whether anything was added
 */
async function loadPage(way) {
  const peer = page.activePeer;
  const w = chat.threadCache;
  if (loading || !peer || page.activeGroup || !w || w.msgs.length === 0) return false;
  const end = w.start + w.msgs.length;
  if (way === 'up' ? w.start === 0 : end >= w.total) return false;
  loading = true;
  try {
    const got = way === 'up' ? await readWindow(peer, PAGE, w.start) : await readWindow(peer, PAGE, end + PAGE);
    // Moved on meanwhile (another page, a poll, another conversation): the next scroll asks again.
    if (page.activePeer !== peer || chat.threadCache !== w) return false;
    if (!got || got.total < end) {
      if (got) chat.threadCache = { ...got, openPeer: peer };
      renderThread({ keepScroll: true });
      return false;
    }
    const next = way === 'up' ? above(w, got) : below(w, got);
    if (!next) {
      // The thread is not the one the window was read from any more: start again from its end.
      const tail = await readWindow(peer, OPEN_TAIL);
      if (page.activePeer !== peer || chat.threadCache !== w) return false;
      chat.threadCache = tail ? { ...tail, openPeer: peer } : null;
      renderThread({ bottom: true });
      return false;
    }
    chat.threadCache = next;
    renderThread({ keepScroll: true });
    return next.msgs.length > 0;
  } finally {
    loading = false;
  }
}

/**
 * Reads the next page while the reader is within reach of an edge of what
 * is drawn (or what is drawn does not fill the view).
 * @returns {Promise<void>}
 */
export async function fillEdges() {
  const sc = $('chat-scroll');
  for (let round = 0; round < 8; round++) {
    const w = chat.threadCache;
    if (!w || !page.activePeer || page.activeGroup) return;
    const end = w.start + w.msgs.length;
    const below = sc.scrollHeight - sc.scrollTop - sc.clientHeight;
    /** @type {'up' | 'down' | null} */
    let way = null;
    if (sc.scrollTop < EDGE_PX && w.start > 0) way = 'up';
    else if (below < EDGE_PX && end < w.total) way = 'down';
    if (!way || !(await loadPage(way))) break;
  }
  const w = chat.threadCache;
  // The reader reached the newest message by scrolling: it is in front of them.
  if (w && w.start + w.msgs.length >= w.total && nearBottom()) {
    setPill(false);
    markDrawnRead(page.activePeer);
  }
}

/**
 * Makes message `index` of `peer`'s open thread part of the window: the
 * window is read around it when it is not.
 * @param {string} peer
 * @param {number} index
 * @returns {Promise<void>}
 */
export async function showAround(peer, index) {
  const w = chat.threadCache;
  if (w && index >= w.start && index < w.start + w.msgs.length) return;
  const got = await readWindow(peer, 2 * PAGE, index + PAGE + 1);
  if (page.activePeer !== peer || !got) return;
  chat.threadCache = { ...got, openPeer: peer };
  renderThread({ reveal: true });
}

/**
 * The new-messages pill: the newest messages, read again when the window is
 * elsewhere, at the bottom; the thread then counts as read.
 * @returns {Promise<void>}
 */
export async function jumpToLatest() {
  setPill(false);
  const peer = page.activePeer;
  if (!peer) return;
  const w = chat.threadCache;
  if (w && w.start + w.msgs.length < w.total) {
    const got = await readWindow(peer, OPEN_TAIL);
    if (page.activePeer !== peer) return;
    if (got) chat.threadCache = { ...got, openPeer: peer };
  }
  renderThread({ bottom: true });
  const t = chat.threadCache;
  if (!chat.lastConvos.some((c) => c.peer === peer)) return;
  S.seen[peer] = t ? t.total : 0;
  saveSettings();
  updateChatBadges();
  renderConvos();
}

let wired = false;

/**
 * Reads pages as the reader scrolls the open conversation (once per page).
 * @returns {void}
 */
export function wireThreadWindow() {
  if (wired) return;
  wired = true;
  let queued = false;
  $('chat-scroll').addEventListener('scroll', () => {
    if (queued || !page.activePeer || page.activeGroup) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      fillEdges().catch(() => {});
    });
  }, { passive: true });
}

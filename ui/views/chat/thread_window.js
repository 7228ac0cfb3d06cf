// The open conversation as a window onto its thread: the newest messages
// when it opens, older pages read from the host as the reader scrolls up
// (and the newest dropped once far below), newer ones again on the way
// down; a poll reads only the thread's tail and its length. The document
// therefore holds a few hundred messages whatever the conversation's length.
// An open group's transcript is held and paged the same way.
import { groupPage, threadPage } from '../../services/history.js';
import { $ } from '../../lib/dom.js';
import { S, saveSettings } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { markDrawnRead } from './read_mark.js';
import { renderConvos, updateChatBadges } from './rail.js';
import { chat, setGroupWindow } from './state.js';
import { groupThread } from './extensions.js';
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
 * @typedef {import('./state.js').GroupMsg} GroupMsg
 * @typedef {import('../../services/history.js').HistoryWindow<any>} AnyWindow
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
 * Whether two group records are the same message.
 * @param {GroupMsg | null | undefined} a
 * @param {GroupMsg | null | undefined} b
 * @returns {boolean}
 */
export function sameGroupMessage(a, b) {
  if (!a || !b) return a === b;
  return a.ts === b.ts && a.from === b.from && a.text === b.text;
}

/**
 * The messages [end - limit - 1, end) of `peer`'s thread, the first of them
 * kept apart as the one ahead of the others when it is not the thread's
 * first: a window, or null when there is no thread.
 * @param {string} peer
 * @param {number} limit
 * @param {number | null} [before]  the index after the page, null for the tail
 * @returns {Promise<ThreadWindow | null>}
 */
export function readWindow(peer, limit, before = null) {
  return threadPage(S.me ?? '', peer, limit, before);
}

/**
 * The window with its oldest messages dropped down to `max`.
 * @template {AnyWindow} W
 * @param {W} w
 * @param {number} max
 * @returns {W}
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
 * @template {AnyWindow} W
 * @param {W | null} w
 * @param {W} tail
 * @param {boolean} following  the reader is at the bottom of the newest messages
 * @param {(a: any, b: any) => boolean} [same]  whether two records are one message
 * @returns {W}
 */
export function mergeTail(w, tail, following, same = sameMessage) {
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
    if (!same(w.msgs[i - w.start], tail.msgs[i - s])) return tail;
  }
  if (tail.before && s - 1 >= w.start && !same(w.msgs[s - 1 - w.start], tail.before)) return tail;
  const unchanged = tail.total === w.total && end === s + tail.msgs.length &&
    tail.msgs.every((m, i) => JSON.stringify(m) === JSON.stringify(w.msgs[s - w.start + i]));
  if (unchanged) return w;
  const merged = { ...w, ...tail, msgs: w.msgs.slice(0, s - w.start).concat(tail.msgs), start: w.start, before: w.before };
  return following ? trimTop(merged, WINDOW_MAX) : merged;
}

/**
 * The window with the page `got` read above it, its newest dropped beyond
 * the window's size; null when the page does not end where the window starts.
 * @template {AnyWindow} W
 * @param {W} w
 * @param {W} got
 * @param {(a: any, b: any) => boolean} same
 * @returns {W | null}
 */
function above(w, got, same) {
  if (got.start + got.msgs.length !== w.start || !same(got.msgs[got.msgs.length - 1], w.before)) return null;
  const msgs = got.msgs.concat(w.msgs);
  return { ...w, msgs: msgs.slice(0, WINDOW_MAX), start: got.start, before: got.before, total: got.total };
}

/**
 * The window with the page `got` read below it, its oldest dropped beyond
 * the window's size; null when the page does not continue it.
 * @template {AnyWindow} W
 * @param {W} w
 * @param {W} got
 * @param {(a: any, b: any) => boolean} same
 * @returns {W | null}
 */
function below(w, got, same) {
  const end = w.start + w.msgs.length;
  if (got.start > end || got.start <= w.start) return null;
  const shared = end - got.start;
  for (let i = -1; i < shared; i++) {
    const mine = w.msgs[got.start - w.start + i];
    if (!same(i < 0 ? got.before : got.msgs[i], mine)) return null;
  }
  return trimTop({ ...w, msgs: w.msgs.concat(got.msgs.slice(shared)), total: got.total }, WINDOW_MAX);
}

/**
 * What the window shows: the open direct conversation's thread or the open
 * group's transcript, how to read a page of it, keep it and draw it.
 * @typedef {object} WindowSource
 * @property {string} key
 * @property {() => AnyWindow | null} get
 * @property {(w: AnyWindow | null) => void} set
 * @property {(limit: number, before?: number | null) => Promise<AnyWindow | null>} read
 * @property {(opts: {keepScroll?: boolean, bottom?: boolean, reveal?: boolean}) => void} draw
 * @property {(a: any, b: any) => boolean} same
 */

/**
 * The source of the open conversation's window, null when none is open.
 * @returns {WindowSource | null}
 */
function openSource() {
  const g = /** @type {import('./state.js').GroupRecord | null} */ (page.activeGroup);
  if (g) {
    const gid = g.group_id;
    return {
      key: 'group:' + gid,
      get: () => chat.groupWindows[gid] ?? null,
      set: (w) => setGroupWindow(gid, w),
      read: (limit, before = null) => groupPage(S.me ?? '', gid, limit, before),
      draw: (opts) => groupThread().redraw(opts),
      same: sameGroupMessage,
    };
  }
  const peer = page.activePeer;
  if (!peer) return null;
  return {
    key: 'dm:' + peer,
    get: () => chat.threadCache,
    set: (w) => {
      chat.threadCache = w ? { ...w, openPeer: peer } : null;
    },
    read: (limit, before = null) => readWindow(peer, limit, before),
    draw: (opts) => renderThread(opts),
    same: sameMessage,
  };
}

/**
 * The key of the conversation open now.
 * @returns {string}
 */
function openKey() {
  return openSource()?.key ?? '';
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
  const src = openSource();
  const w = src?.get();
  if (loading || !src || !w || w.msgs.length === 0) return false;
  const end = w.start + w.msgs.length;
  if (way === 'up' ? w.start === 0 : end >= w.total) return false;
  loading = true;
  try {
    const got = way === 'up' ? await src.read(PAGE, w.start) : await src.read(PAGE, end + PAGE);
    // Moved on meanwhile (another page, a poll, another conversation): the next scroll asks again.
    if (openKey() !== src.key || src.get() !== w) return false;
    if (!got || got.total < end) {
      if (got) src.set(got);
      src.draw({ keepScroll: true });
      return false;
    }
    const next = way === 'up' ? above(w, got, src.same) : below(w, got, src.same);
    if (!next) {
      // The thread is not the one the window was read from any more: start again from its end.
      const tail = await src.read(OPEN_TAIL);
      if (openKey() !== src.key || src.get() !== w) return false;
      src.set(tail);
      src.draw({ bottom: true });
      return false;
    }
    src.set(next);
    src.draw({ keepScroll: true });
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
    const w = openSource()?.get();
    if (!w) return;
    const end = w.start + w.msgs.length;
    const below = sc.scrollHeight - sc.scrollTop - sc.clientHeight;
    /** @type {'up' | 'down' | null} */
    let way = null;
    if (sc.scrollTop < EDGE_PX && w.start > 0) way = 'up';
    else if (below < EDGE_PX && end < w.total) way = 'down';
    if (!way || !(await loadPage(way))) break;
  }
  const w = openSource()?.get();
  // The reader reached the newest message by scrolling: it is in front of them.
  if (w && w.start + w.msgs.length >= w.total && nearBottom()) {
    setPill(false);
    if (page.activePeer && !page.activeGroup) markDrawnRead(page.activePeer);
  }
}

/**
 * Makes message `index` of the open group's transcript part of the window:
 * the window is read around it when it is not.
 * @param {string} gid
 * @param {number} index
 * @returns {Promise<void>}
 */
export async function showGroupAround(gid, index) {
  const w = chat.groupWindows[gid];
  if (w && index >= w.start && index < w.start + w.msgs.length) return;
  const got = await groupPage(S.me ?? '', gid, 2 * PAGE, index + PAGE + 1);
  const open = /** @type {import('./state.js').GroupRecord | null} */ (page.activeGroup);
  if (!open || open.group_id !== gid) return;
  setGroupWindow(gid, got);
  groupThread().redraw({ reveal: true });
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
  const src = openSource();
  if (src && page.activeGroup) {
    const w = src.get();
    if (w && w.start + w.msgs.length < w.total) {
      const got = await src.read(OPEN_TAIL);
      if (openKey() !== src.key) return;
      src.set(got);
    }
    src.draw({ bottom: true });
    return;
  }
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
    if (queued || (!page.activePeer && !page.activeGroup)) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      // A page that could not be read is asked for again by the next scroll.
      fillEdges().catch(() => {});
    });
  }, { passive: true });
}

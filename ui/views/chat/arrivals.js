// What each fresh conversation list means beyond the rail: which
// conversations grew since the last read, unread counts for conversations
// that first appear while the app runs, the open conversation entering the
// rail after its first message, and desktop notifications for new incoming
// messages and payments. A flood stays bounded: a few notifications a round
// and one summary for the rest, a few thread reads a round; a new
// conversation left unread meanwhile is settled in a later round.
import { threadTail } from '../../services/history.js';
import {
  READS_PER_ROUND, ROUND_MS, grownSince, noticeFor, readBudget, seenForNewConvo, shouldNotify, splitNotices, summaryNotice,
} from '../../format/notify_rules.js';
import { closeNotices, showNotice } from '../../services/notifier.js';
import { S, saveSettings } from '../../state/settings.js';
import { lockedNow, page } from '../../state/state.js';
import { requestTab } from '../../state/navigation.js';
import { openThread } from './open.js';
import { refreshConvos, renderConvos, updateChatBadges } from './rail.js';
import { windowSeeing } from './read_mark.js';
import { chat, ensureChatSettings } from './state.js';

/**
 * Message counts per conversation at the last read, for one identity. The
 * first read after start-up only sets it: old history is neither unread nor
 * news.
 * @type {{me: string, counts: Map<string, number>} | null}
 */
let baseline = null;

/** Every thread read the arrivals ask for, shared by all rounds. */
const reads = readBudget(READS_PER_ROUND, ROUND_MS);

/**
 * New conversations whose read mark was set without reading them (all
 * unread): a later round reads them and counts what the user wrote after as
 * seen.
 * @type {Set<string>}
 */
const unsettled = new Set();
let settling = false;

/**
 * @returns {boolean}
 */
export function windowHidden() {
  return document.visibilityState === 'hidden';
}

/**
 * The conversation shown on screen right now, or null.
 * @returns {string | null}
 */
function peerOnScreen() {
  if (windowHidden() || page.activeTab !== 'chat' || lockedNow()) return null;
  return page.activePeer;
}

/**
 * @param {Array<{peer?: string, count?: number}>} list
 * @returns {Map<string, number>}
 */
function countsOf(list) {
  return new Map(list.map((c) => [String(c.peer ?? ''), Number(c.count) || 0]));
}

/**
 * @param {Record<string, number>} seen
 * @param {string} peer
 * @returns {boolean}
 */
function hasMark(seen, peer) {
  return Object.prototype.hasOwnProperty.call(seen, peer);
}

/** Messages a round reads from the end of a thread at least, and at most. */
const TAIL_MIN = 100;
const TAIL_MAX = 1000;

/**
 * @typedef {{msgs: Array<{dir?: string, type?: string, text?: string}>, start: number}} TailRead
 */

/**
 * The last messages of one conversation, oldest first, and the index of the
 * first of them: at least `need` of them (within the bounds), never the
 * whole thread of a long conversation.
 * @param {string} peer
 * @param {number} need
 * @returns {Promise<TailRead>}
 */
function threadOf(peer, need) {
  return threadTail(S.me ?? '', peer, Math.min(TAIL_MAX, Math.max(TAIL_MIN, need)));
}

/**
 * Everything up to the user's own latest message in the tail read (none
 * there: nothing counts as seen).
 * @param {TailRead} t
 * @returns {number}
 */
function seenInTail(t) {
  const n = seenForNewConvo(t.msgs);
  return n > 0 ? t.start + n : 0;
}

/**
 * Reads the tails of `peers` in order, one at a time (each is a command
 * on the host's one thread, ahead of whatever the user does next), while the
 * round's budget lasts. A thread that could not be read is left out.
 * @param {string} me
 * @param {string[]} peers
 * @param {Map<string, number>} [need]  how many of the newest messages each read must hold
 * @returns {Promise<Map<string, TailRead>>}
 */
async function readThreads(me, peers, need = new Map()) {
  /** @type {Map<string, TailRead>} */
  const out = new Map();
  for (const peer of peers) {
    if (S.me !== me || !reads.take(Date.now())) break;
    try {
      out.set(peer, await threadOf(peer, need.get(peer) ?? 0));
    } catch {
      // unread for now; a later round or the user's open reads it
    }
  }
  return out;
}

/**
 * Gives a conversation that first appeared now its read mark: everything up
 * to the user's own latest message counts as seen, the rest is unread. The
 * open one is no exception: the thread view marks what it shows a user who
 * sees it. Without its thread (the round's reads are spent) all of it is
 * unread until a later round reads it.
 * @param {import('../../format/notify_rules.js').Growth} g
 * @param {string} lastDir
 * @param {Map<string, TailRead>} threads
 * @returns {void}
 */
function markNewConvo(g, lastDir, threads) {
  const tail = threads.get(g.peer);
  if (lastDir === 'out') {
    S.seen[g.peer] = g.count;
  } else if (tail) {
    S.seen[g.peer] = seenInTail(tail);
  } else {
    S.seen[g.peer] = 0;
    unsettled.add(g.peer);
  }
}

/**
 * Called with every conversation list read, before the rail is drawn.
 * @param {Array<{peer?: string, count?: number, last_dir?: string}>} list
 * @returns {Promise<void>}
 */
export async function onConvosRead(list) {
  const me = S.me ?? '';
  if (!baseline || baseline.me !== me) {
    baseline = { me, counts: countsOf(list) };
    unsettled.clear();
    return;
  }
  const grown = grownSince(baseline.counts, list);
  for (const g of grown) baseline.counts.set(g.peer, g.count);
  if (grown.length === 0) {
    settleLater(me);
    return;
  }
  ensureChatSettings();
  const lastDir = new Map(list.map((c) => [String(c.peer ?? ''), String(c.last_dir ?? '')]));
  let marked = false;
  for (const g of grown) {
    // Opened but never drawn where the user saw it: what came since the last read is unread.
    if (!g.isNew && g.peer === page.activePeer && !hasMark(S.seen, g.peer)) {
      S.seen[g.peer] = g.before;
      marked = true;
    }
  }
  const fresh = grown.filter((g) => g.isNew && !hasMark(S.seen, g.peer));
  const told = splitNotices(grown.filter((g) => shouldNotify(noticeContext(g.peer))));
  // One read serves both: the conversations told one by one first, then the new ones' read marks.
  const wanted = new Set(told.each.map((g) => g.peer));
  for (const g of fresh) if (lastDir.get(g.peer) !== 'out') wanted.add(g.peer);
  const need = new Map(told.each.map((g) => [g.peer, g.count - g.before]));
  const threads = await readThreads(me, [...wanted], need);
  if (S.me !== me) return;
  for (const g of fresh) markNewConvo(g, lastDir.get(g.peer) ?? '', threads);
  if (fresh.length > 0 || marked) saveSettings();
  notify(me, told, threads, lastDir);
  settleLater(me);
}

/**
 * @param {string} peer
 * @returns {import('../../format/notify_rules.js').NoticeContext}
 */
function noticeContext(peer) {
  return {
    enabled: S.notify !== false,
    muted: Boolean(S.muted[peer]),
    focused: document.hasFocus(),
    onScreen: peer === peerOnScreen(),
  };
}

/**
 * One notification for each of the first few conversations worth telling
 * (those whose thread the round read), one summary for the others.
 * @param {string} me
 * @param {{each: import('../../format/notify_rules.js').Growth[], rest: import('../../format/notify_rules.js').Growth[]}} told
 * @param {Map<string, TailRead>} threads
 * @param {Map<string, string>} lastDir
 * @returns {void}
 */
function notify(me, told, threads, lastDir) {
  if (S.me !== me || lockedNow()) return;
  const rest = told.rest.slice();
  for (const g of told.each) {
    const tail = threads.get(g.peer);
    if (!tail) {
      rest.push(g);
      continue;
    }
    const notice = noticeFor(g.peer, tail.msgs.slice(Math.max(0, g.before - tail.start)), S.notify_text === true);
    if (notice) showNotice(notice, () => openFromNotice(me, g.peer));
  }
  // Unread, so unknown beyond their counts: those whose newest message is the user's own are no news.
  const news = rest.filter((g) => lastDir.get(g.peer) === 'in');
  const summary = summaryNotice(news.reduce((n, g) => n + g.count - g.before, 0), news.length);
  if (summary) showNotice(summary, () => openChatFromNotice(me));
}

/**
 * Reads, while the round's budget lasts, the new conversations marked
 * unread without their thread, and lowers their unread counts to what came
 * after the user's own latest message. Runs beside the rail, not before it.
 * @param {string} me
 * @returns {void}
 */
function settleLater(me) {
  if (settling || unsettled.size === 0) return;
  settling = true;
  // A read that failed leaves the conversation unsettled: a later round reads it.
  settle(me).catch(() => {}).finally(() => {
    settling = false;
  });
}

/**
 * @param {string} me
 * @returns {Promise<void>}
 */
async function settle(me) {
  const peers = [...unsettled];
  const threads = await readThreads(me, peers);
  if (S.me !== me) return;
  let moved = false;
  for (const [peer, tail] of threads) {
    unsettled.delete(peer);
    const seen = seenInTail(tail);
    if (seen > (Number(S.seen[peer]) || 0)) {
      S.seen[peer] = seen;
      moved = true;
    }
  }
  if (!moved) return;
  saveSettings();
  updateChatBadges();
  renderConvos();
}

/**
 * Activation: the window has been raised by the host; show that conversation.
 * @param {string} me
 * @param {string} peer
 * @returns {void}
 */
function openFromNotice(me, peer) {
  if (lockedNow() || S.me !== me || !page.booted) return;
  requestTab('chat');
  openThread(peer);
}

/**
 * Activation of the summary: the conversations are in the chat rail.
 * @param {string} me
 * @returns {void}
 */
function openChatFromNotice(me) {
  if (lockedNow() || S.me !== me || !page.booted) return;
  requestTab('chat');
}

/**
 * After the poll drew the open conversation: what the user sees in a focused
 * window is no news later; a conversation whose first message was just sent
 * or received enters the rail at once.
 * @param {string | null} peer
 * @param {{msgs?: unknown[], total?: number} | null} thread
 * @returns {void}
 */
export function onThreadDrawn(peer, thread) {
  if (!peer) return;
  // The view holds a window onto the thread: its length is `total`.
  const n = thread ? Number(thread.total ?? (Array.isArray(thread.msgs) ? thread.msgs.length : 0)) || 0 : 0;
  if (baseline && baseline.me === (S.me ?? '') && baseline.counts.has(peer) &&
      peer === peerOnScreen() && windowSeeing()) {
    baseline.counts.set(peer, Math.max(n, baseline.counts.get(peer) ?? 0));
  }
  railCatchUp(peer, n);
}

/**
 * The open conversation is missing from the rail although it has messages:
 * read the list again.
 * @param {string | null} peer
 * @param {number} [known]  messages known to be stored, when the caller has read them
 * @returns {void}
 */
export function railCatchUp(peer, known = 1) {
  if (!peer || known === 0 || chat.lastConvos.some((c) => c.peer === peer)) return;
  refreshConvos();
}

/**
 * Lock: notifications leave the desktop with the keys.
 * @returns {void}
 */
export function onLockArrivals() {
  closeNotices();
}

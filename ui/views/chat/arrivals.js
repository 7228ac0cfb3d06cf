// What each fresh conversation list means beyond the rail: which
// conversations grew since the last read, unread counts for conversations
// that first appear while the app runs, the open conversation entering the
// rail after its first message, and desktop notifications for new incoming
// messages and payments.
import { inv } from '../../bridge.js';
import { grownSince, noticeFor, seenForNewConvo, shouldNotify } from '../../notify_rules.js';
import { closeNotices, showNotice } from '../../notifier.js';
import { S, saveSettings } from '../../settings.js';
import { lockedNow, page } from '../../state.js';
import { switchTab } from '../../tabs.js';
import { openThread } from './open.js';
import { refreshConvos } from './rail.js';
import { chat, ensureChatSettings } from './state.js';

/**
 * Message counts per conversation at the last read, for one identity. The
 * first read after start-up only sets it: old history is neither unread nor
 * news.
 * @type {{me: string, counts: Map<string, number>} | null}
 */
let baseline = null;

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
 * The stored messages of one conversation, oldest first ([] when unreadable).
 * @param {string} peer
 * @returns {Promise<Array<{dir?: string, type?: string, text?: string}>>}
 */
async function threadOf(peer) {
  const res = await inv('read_history', { me: S.me ?? '', peer });
  const msgs = res && res.thread && Array.isArray(res.thread.msgs) ? res.thread.msgs : [];
  return msgs;
}

/**
 * Gives a conversation that first appeared now its read mark, so its incoming
 * messages count as unread (the one on screen counts as read).
 * @param {import('../../notify_rules.js').Growth} g
 * @param {string} lastDir
 * @returns {Promise<void>}
 */
async function markNewConvo(g, lastDir) {
  if (g.peer === peerOnScreen() || lastDir === 'out') {
    S.seen[g.peer] = g.count;
    return;
  }
  try {
    S.seen[g.peer] = seenForNewConvo(await threadOf(g.peer));
  } catch {
    S.seen[g.peer] = 0;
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
    return;
  }
  const grown = grownSince(baseline.counts, list);
  for (const g of grown) baseline.counts.set(g.peer, g.count);
  if (grown.length === 0) return;
  ensureChatSettings();
  const lastDir = new Map(list.map((c) => [String(c.peer ?? ''), String(c.last_dir ?? '')]));
  const fresh = grown.filter((g) => g.isNew && !Object.prototype.hasOwnProperty.call(S.seen, g.peer));
  if (fresh.length > 0) {
    await Promise.all(fresh.map((g) => markNewConvo(g, lastDir.get(g.peer) ?? '')));
    if (S.me === me) saveSettings();
  }
  notifyGrowth(me, grown).catch(() => {});
}

/**
 * One notification per conversation that received something worth telling.
 * @param {string} me
 * @param {import('../../notify_rules.js').Growth[]} grown
 * @returns {Promise<void>}
 */
async function notifyGrowth(me, grown) {
  for (const g of grown) {
    const ctx = {
      enabled: S.notify !== false,
      muted: Boolean(S.muted[g.peer]),
      focused: document.hasFocus(),
      onScreen: g.peer === peerOnScreen(),
    };
    if (!shouldNotify(ctx)) continue;
    const msgs = await threadOf(g.peer);
    if (S.me !== me || lockedNow()) return;
    const notice = noticeFor(g.peer, msgs.slice(g.before), S.notify_text === true);
    if (notice) showNotice(notice, () => openFromNotice(me, g.peer));
  }
}

/**
 * Activation: the window has been raised by the host; show that conversation.
 * @param {string} me
 * @param {string} peer
 * @returns {void}
 */
function openFromNotice(me, peer) {
  if (lockedNow() || S.me !== me || !page.booted) return;
  switchTab('chat');
  openThread(peer);
}

/**
 * After the poll drew the open conversation: what the user sees in a focused
 * window is no news later; a conversation whose first message was just sent
 * or received enters the rail at once.
 * @param {string | null} peer
 * @param {{msgs?: unknown[]} | null} thread
 * @returns {void}
 */
export function onThreadDrawn(peer, thread) {
  if (!peer) return;
  const n = thread && Array.isArray(thread.msgs) ? thread.msgs.length : 0;
  if (baseline && baseline.me === (S.me ?? '') && baseline.counts.has(peer) &&
      peer === peerOnScreen() && document.hasFocus()) {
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

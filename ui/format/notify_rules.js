// Pure rules of receiving in the background: the receive period setting,
// which conversations grew since the last read, how many messages of a
// conversation that first appears now count as already seen, whether and
// what to tell the desktop about new incoming messages and payments, and the
// bounds that keep a flood of arrivals from becoming a notification storm and
// a queue of thread reads ahead of the user's own commands.
import { paymentView } from './chat_format.js';
import { short, vesks } from './format.js';

export const RECV_EVERY_DEFAULT_S = 30;
export const RECV_EVERY_MIN_S = 10;
export const RECV_EVERY_MAX_S = 600;
const TEXT_MAX = 140;

/** Conversations told one by one in a round; the others share one summary. */
export const NOTICES_PER_ROUND = 3;
/** Thread reads the arrivals may ask of the host in a round. */
export const READS_PER_ROUND = 8;
/** A round: the shortest background receive period. */
export const ROUND_MS = RECV_EVERY_MIN_S * 1000;
export const SUMMARY_TAG = 'vesk-dm-summary';

/**
 * Text safe in a notification body that a server may read as markup: only the
 * three characters markup gives meaning to are escaped, so quotes stay
 * readable on servers that show the body as plain text.
 * @param {string} text
 * @returns {string}
 */
function bodyText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * The receive period from the drawer's field: 0 (only while a conversation is
 * open) or a whole number of seconds from 10 to 600; anything else is 30.
 * @param {unknown} value
 * @returns {number}
 */
export function normaliseRecvEvery(value) {
  const text = String(value ?? '').trim();
  const n = /^[+-]?\d+$/.test(text) ? Number(text) : NaN;
  if (n === 0) return 0;
  return Number.isInteger(n) && n >= RECV_EVERY_MIN_S && n <= RECV_EVERY_MAX_S ? n : RECV_EVERY_DEFAULT_S;
}

/**
 * @typedef {object} Growth
 * @property {string} peer
 * @property {number} before   messages counted at the previous read (0 for a new conversation)
 * @property {number} count
 * @property {boolean} isNew   the conversation was not in the previous read
 */

/**
 * Conversations whose message count grew since the previous read.
 * @param {Map<string, number>} previous  peer -> count at the previous read
 * @param {Array<{peer?: string, count?: number}>} list
 * @returns {Growth[]}
 */
export function grownSince(previous, list) {
  /** @type {Growth[]} */
  const out = [];
  for (const c of list) {
    const peer = String(c.peer ?? '');
    if (!peer) continue;
    const count = Number(c.count) || 0;
    const isNew = !previous.has(peer);
    const before = isNew ? 0 : Number(previous.get(peer)) || 0;
    if (count > before) out.push({ peer, before, count, isNew });
  }
  return out;
}

/**
 * How many messages of a conversation that first appeared while the app runs
 * count as seen: everything up to the user's own latest message, since the
 * user wrote after reading them; what came in after it is unread.
 * @param {Array<{dir?: string}>} msgs  oldest first
 * @returns {number}
 */
export function seenForNewConvo(msgs) {
  for (let i = msgs.length - 1; i >= 0; i--) {
    if (msgs[i].dir === 'out') return i + 1;
  }
  return 0;
}

/**
 * @typedef {object} NoticeContext
 * @property {boolean} enabled   notifications are on
 * @property {boolean} muted     the conversation is muted
 * @property {boolean} focused   the window has the input focus
 * @property {boolean} onScreen  the conversation is the one shown (chat tab, window visible)
 */

/**
 * Whether new incoming messages of a conversation are worth a notification:
 * not when notifications are off or the conversation is muted, and not when
 * the user is looking at that very conversation in a focused window.
 * @param {NoticeContext} ctx
 * @returns {boolean}
 */
export function shouldNotify(ctx) {
  if (!ctx.enabled || ctx.muted) return false;
  return !(ctx.focused && ctx.onScreen);
}

/**
 * The notification for the new incoming messages of one conversation, or
 * null when none of them is incoming. Payments win over text ("sent you N
 * Vesks", summed); otherwise "new message", or the newest message's text when
 * the user asked for text. Notification servers may read the body as markup,
 * so peer text is escaped.
 * @param {string} peer
 * @param {Array<{dir?: string, type?: string, text?: string, from?: string, cents?: unknown, verified?: unknown, memo?: unknown}>} fresh  the new messages, oldest first
 * @param {boolean} showText
 * @returns {{title: string, body: string, tag: string} | null}
 */
export function noticeFor(peer, fresh, showText) {
  const incoming = fresh.filter((m) => m.dir === 'in');
  if (incoming.length === 0) return null;
  let cents = 0;
  for (const m of incoming) {
    // Only payments the ledger confirmed are money; a claim is just a new message.
    const pay = m.type === 'payment' ? paymentView(m, peer) : null;
    if (pay && pay.confirmed && pay.cents !== null) cents += pay.cents;
  }
  let body = 'new message';
  if (cents > 0) {
    body = 'sent you ' + vesks(cents);
  } else if (showText) {
    const last = incoming[incoming.length - 1];
    // A payment claim's own text names a sum the ledger did not confirm.
    const said = last.type === 'payment' ? paymentView(last, peer).line : last.text;
    const text = String(said ?? '').replace(/\s+/g, ' ').trim();
    if (text) body = bodyText(short(text, TEXT_MAX));
  }
  return { title: '@' + peer, body, tag: 'vesk-dm:' + peer };
}

/**
 * The conversations worth a notification, newest first, split into those
 * told one by one and the rest, which one summary covers.
 * @template T
 * @param {T[]} candidates
 * @param {number} [most]
 * @returns {{each: T[], rest: T[]}}
 */
export function splitNotices(candidates, most = NOTICES_PER_ROUND) {
  return { each: candidates.slice(0, most), rest: candidates.slice(most) };
}

/**
 * @param {number} n
 * @param {string} word
 * @returns {string}
 */
function counted(n, word) {
  return n + ' ' + word + (n === 1 ? '' : 's');
}

/**
 * The one notification for the conversations a round does not tell one by
 * one, or null when there are none.
 * @param {number} messages
 * @param {number} conversations
 * @returns {{title: string, body: string, tag: string} | null}
 */
export function summaryNotice(messages, conversations) {
  if (!(messages > 0) || !(conversations > 0)) return null;
  return { title: 'Vesk Wallet', body: counted(messages, 'new message') + ' in ' + counted(conversations, 'conversation'), tag: SUMMARY_TAG };
}

/**
 * At most `limit` uses in each span of `windowMs`, the span starting at the
 * first use after the previous one ended.
 * @param {number} limit
 * @param {number} windowMs
 * @returns {{take: (now: number) => boolean}}
 */
export function readBudget(limit, windowMs) {
  let start = -Infinity;
  let used = 0;
  return {
    take(now) {
      if (now - start >= windowMs) {
        start = now;
        used = 0;
      }
      if (used >= limit) return false;
      used++;
      return true;
    },
  };
}

// The thread of the open direct conversation: bubbles with their meta line,
// day separators, grouping, ticks, payment badges, media and locked cards,
// the near-bottom rule with its new-messages pill, and search hits.
import { dayKey, dayLabel, fileIdOf, fmtTime, groupedWith, hasLockedMarker, hi, parsePayment, paymentView } from '../../chat_format.js';
import { $ } from '../../dom.js';
import { esc, mid, murls, vesks } from '../../format.js';
import { S } from '../../settings.js';
import { page } from '../../state.js';
import { drawItems, drawNote } from './list_draw.js';
import { lockedCardHTML } from './locked.js';
import { mediaBodyHTML, mediaStateKey } from './media.js';
import { markDrawnRead } from './read_mark.js';
import { chat } from './state.js';

export const NEAR_BOTTOM_PX = 90;
const CACHE_LIMIT = 20000;

/** Bubble HTML by everything it depends on, so a redraw of a long thread rebuilds only what changed. */
const bubbleCache = new Map();

/**
 * @typedef {import('./state.js').ChatMsg} ChatMsg
 */

/**
 * The tick of an outgoing message: ⚓ once an anchor covers its counter.
 * @param {ChatMsg} m
 * @param {number} anchoredN
 * @returns {string}
 */
export function ticksHTML(m, anchoredN) {
  if (m.dir !== 'out') return '';
  const ctr = m.ctr;
  if (typeof ctr === 'number' && ctr <= anchoredN) {
    return '<span class="tick anchored" title="included in an on-chain anchor">⚓</span>';
  }
  return '<span class="tick" title="sent (delivered via relay)">✓</span>';
}

/**
 * A payment's body: a gold badge and "who paid whom" for a payment the
 * ledger confirmed, a plain claim for one it did not.
 * @param {ChatMsg} m
 * @param {string} peer
 * @returns {string}
 */
function paymentBody(m, peer) {
  const view = paymentView(m, peer);
  // The settle id is the tool's; the payer's text is only searched for it.
  const settle = typeof m.receipt_id === 'string' && m.receipt_id ? m.receipt_id : (parsePayment(m.text)?.settle ?? '');
  let html;
  if (view.confirmed && view.cents !== null) {
    const title = murls(view.cents) + (settle ? ' · settle ' + settle : '');
    html = '<span class="pay-badge" title="' + esc(title) + '">⚡ ' + esc(vesks(view.cents)) + '</span>';
  } else {
    html = '<span class="pay-claim">unconfirmed</span>';
  }
  html += '<div class="pay-line">' + esc(view.line) + '</div>';
  if (view.confirmed && settle) {
    html += '<div class="pay-note">settle <span class="mono-trunc" title="' + esc(settle) + '">' + esc(mid(settle, 10, 8)) + '</span></div>';
  }
  return html;
}

/**
 * Which body a message gets: payment, media, locked or plain text.
 * @param {ChatMsg} m
 * @returns {'payment' | 'media' | 'locked' | 'text'}
 */
function bodyKind(m) {
  const text = String(m.text ?? '');
  if (m.type === 'payment') return 'payment';
  // The cheap look first: most texts name no file and carry no lock.
  if (m.type === 'file-manifest' || (text.includes('fid_') && fileIdOf(text))) return 'media';
  if (m.type === 'locked-manifest' || (text.includes('🔒') && hasLockedMarker(text))) return 'locked';
  return 'text';
}

/**
 * One message as a list item.
 * @param {ChatMsg} m
 * @param {string} peer
 * @param {number} anchoredN
 * @param {boolean} grouped
 * @returns {string}
 */
export function bubbleHTML(m, peer, anchoredN, grouped) {
  const kind = bodyKind(m);
  const text = String(m.text ?? '');
  let body;
  if (kind === 'payment') body = paymentBody(m, peer);
  else if (kind === 'media') body = mediaBodyHTML(m, peer);
  else if (kind === 'locked') body = lockedCardHTML(m);
  else body = '<div class="msg-text">' + hi(text, chat.searchQ) + '</div>';
  const out = m.dir === 'out';
  const unconfirmed = kind === 'payment' && !paymentView(m, peer).confirmed;
  const cls = 'msg ' + (out ? 'out' : 'in') + (grouped ? ' grouped' : '') + (kind === 'payment' ? ' pay' : '') + (unconfirmed ? ' unconfirmed' : '');
  const who = out ? 'you' : '@' + esc(peer);
  const meta = who + ' · ' + esc(fmtTime(Number(m.ts) || 0)) + ' · #' + esc(m.ctr ?? '') + ' ' + ticksHTML(m, anchoredN);
  return '<li class="' + cls + '"><div class="bubble">' + body + '</div><div class="meta">' + meta + '</div></li>';
}

/** The messages of the last build with their bubbles, and what else they were drawn under. */
/** @type {{context: string, msgs: ChatMsg[], bubbles: string[], grouped: boolean[]}} */
let lastBuild = { context: '', msgs: [], bubbles: [], grouped: [] };

/**
 * Whether two message records draw alike (every member a bubble reads).
 * @param {ChatMsg} a
 * @param {ChatMsg} b
 * @returns {boolean}
 */
function sameMessage(a, b) {
  return a.ts === b.ts && a.ctr === b.ctr && a.dir === b.dir && a.type === b.type && a.text === b.text;
}

/**
 * The cache key of a bubble: every input its HTML depends on.
 * @param {ChatMsg} m
 * @param {string} peer
 * @param {number} anchoredN
 * @param {boolean} grouped
 * @returns {string}
 */
function bubbleKey(m, peer, anchoredN, grouped) {
  const out = m.dir === 'out';
  const anchored = out && typeof m.ctr === 'number' && m.ctr <= anchoredN;
  const text = String(m.text ?? '');
  const kind = bodyKind(m);
  const extra = kind === 'media' ? mediaStateKey(text, peer) : kind === 'locked' ? String(chat.mediaEpoch) : kind === 'text' ? chat.searchQ : '';
  return peer + '\u0001' + m.dir + '\u0001' + m.type + '\u0001' + m.ts + '\u0001' + m.ctr + '\u0001' + (grouped ? 1 : 0) +
    (anchored ? 1 : 0) + '\u0001' + extra + '\u0001' + text;
}

/**
 * Local day keys of timestamps that mostly arrive in order: a timestamp in
 * the span of the day looked up last needs no date arithmetic.
 */
class DaySpans {
  constructor() {
    this.start = 1;
    this.end = 0;
    this.key = '';
  }

  /**
   * @param {number} ts
   * @returns {string}
   */
  keyOf(ts) {
    if (ts >= this.start && ts < this.end) return this.key;
    const d = new Date(ts);
    d.setHours(0, 0, 0, 0);
    this.start = d.getTime();
    d.setDate(d.getDate() + 1);
    this.end = d.getTime();
    this.key = dayKey(ts);
    return this.key;
  }
}

/**
 * The thread as list items, oldest first, with day separators.
 * @param {ChatMsg[]} msgs
 * @param {string} peer
 * @param {number} anchoredN
 * @returns {string[]}
 */
export function threadItems(msgs, peer, anchoredN) {
  if (bubbleCache.size > CACHE_LIMIT) bubbleCache.clear();
  const context = peer + '\u0001' + anchoredN + '\u0001' + chat.searchQ + '\u0001' + chat.mediaEpoch;
  const last = lastBuild.context === context ? lastBuild : null;
  /** @type {string[]} */
  const items = [];
  /** @type {string[]} */
  const bubbles = [];
  /** @type {boolean[]} */
  const groupedFlags = [];
  let lastDay = '';
  /** @type {ChatMsg | null} */
  let prev = null;
  const now = Date.now();
  const days = new DaySpans();
  for (let i = 0; i < msgs.length; i++) {
    const m = msgs[i];
    const ts = Number(m.ts) || 0;
    const day = days.keyOf(ts);
    let grouped = groupedWith(prev, m);
    if (day !== lastDay) {
      items.push('<li class="day-sep"><span>' + esc(dayLabel(ts, now)) + '</span></li>');
      lastDay = day;
      grouped = false;
    }
    let html;
    if (last && i < last.msgs.length && last.grouped[i] === grouped && sameMessage(last.msgs[i], m)) {
      // The same message in the same place as last time: its HTML cannot differ.
      html = last.bubbles[i];
    } else {
      const key = bubbleKey(m, peer, anchoredN, grouped);
      html = bubbleCache.get(key);
      if (html === undefined) {
        // A media body that starts a load here changes the media state, so the
        // next draw looks it up under a new key and draws the loading line.
        html = bubbleHTML(m, peer, anchoredN, grouped);
        bubbleCache.set(key, html);
      }
    }
    items.push(html);
    bubbles.push(html);
    groupedFlags.push(grouped);
    prev = m;
  }
  // Filed under the context it was drawn in: a media load started above moved
  // the epoch on, so the next build redraws those bubbles.
  lastBuild = { context, msgs, bubbles, grouped: groupedFlags };
  return items;
}

/**
 * @returns {HTMLElement}
 */
function scroller() {
  return $('chat-scroll');
}

/**
 * @param {boolean} shown
 * @returns {void}
 */
export function setPill(shown) {
  $('btn-new-msgs').hidden = !shown;
}

/**
 * @returns {boolean}
 */
export function nearBottom() {
  const sc = scroller();
  return sc.scrollTop + sc.clientHeight >= sc.scrollHeight - NEAR_BOTTOM_PX;
}

/**
 * @returns {void}
 */
export function scrollToBottom() {
  const sc = scroller();
  sc.scrollTop = sc.scrollHeight;
}

/**
 * Replaces the thread with one dim centred line (empty state, poll error).
 * @param {string} text
 * @returns {void}
 */
export function threadNote(text) {
  drawNote($('chat-msgs'), '<li class="thread-note">' + esc(text) + '</li>');
  setPill(false);
}

/**
 * Draws the open conversation from `threadCache`. A poll that brought
 * nothing new leaves the DOM and the scroll position alone.
 * @param {{keepScroll?: boolean}} [opts]
 * @returns {void}
 */
export function renderThread(opts = {}) {
  const t = chat.threadCache;
  const msgs = t && Array.isArray(t.msgs) ? t.msgs : [];
  if (!t || msgs.length === 0) {
    threadNote("no messages yet — say g'day");
    chat.lastThreadCount = 0;
    markHits('none');
    return;
  }
  const sc = scroller();
  const wasNear = nearBottom();
  const grew = msgs.length > chat.lastThreadCount;
  const keepAt = sc.scrollTop;
  const peer = String(t.peer ?? page.activePeer ?? '');
  const anchoredN = Number(S.anchored?.[peer]) || 0;
  const drew = drawItems($('chat-msgs'), 'dm:' + peer, threadItems(msgs, peer, anchoredN));
  if (opts.keepScroll) {
    sc.scrollTop = keepAt;
  } else if (drew.fresh) {
    scrollToBottom();
    setPill(false);
  } else if (grew && !wasNear && chat.lastThreadCount > 0) {
    setPill(true);
    sc.scrollTop = keepAt;
  } else if (grew) {
    scrollToBottom();
    setPill(false);
  }
  // Nothing new: the reader stays where they are (reading older messages).
  chat.lastThreadCount = msgs.length;
  // Read only in front of a reader at the bottom of a window they see.
  if (!opts.keepScroll) markDrawnRead(peer);
  markHits(drew.changed ? 'auto' : 'none');
}

/**
 * Counts the marked search hits, shows the count and highlights the current
 * one, scrolled to the middle of the view unless `scroll` is 'none'.
 * @param {'none' | 'auto' | 'smooth'} scroll
 * @returns {number}
 */
export function markHits(scroll) {
  const count = $('th-find-count');
  if (!chat.searchQ) {
    count.textContent = '';
    return 0;
  }
  const hits = /** @type {NodeListOf<HTMLElement>} */ ($('chat-msgs').querySelectorAll('mark.hit'));
  for (const h of $('chat-msgs').querySelectorAll('mark.hit.cur')) h.classList.remove('cur');
  const n = hits.length;
  let text = n === 0 ? 'no hits' : n + (n === 1 ? ' hit' : ' hits');
  if (n > 0 && chat.searchCur >= 0) {
    const i = Math.min(chat.searchCur, n - 1);
    hits[i].classList.add('cur');
    if (scroll !== 'none') hits[i].scrollIntoView({ block: 'center', behavior: scroll });
    text += ' · ' + (i + 1);
  }
  count.textContent = text;
  return n;
}

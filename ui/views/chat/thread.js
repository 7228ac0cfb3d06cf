// The thread of the open direct conversation: bubbles with their meta line,
// day separators, grouping, ticks, payment badges, media and locked cards,
// the near-bottom rule with its new-messages pill, and search hits.
import { dayKey, dayLabel, fileIdOf, fmtTime, groupedWith, hasLockedMarker, hi, parsePayment, paymentView } from '../../format/chat_format.js';
import { $ } from '../../lib/dom.js';
import { esc, mid, murls, vesks } from '../../format/format.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { drawKeyed, drawNote } from './list_draw.js';
import { lockedCardHTML } from './locked.js';
import { mediaBodyHTML, mediaStateKey } from './media.js';
import { markDrawnRead } from './read_mark.js';
import { chat } from './state.js';

export const NEAR_BOTTOM_PX = 90;
// A few windows' worth (the window holds at most 240 messages): scrolling
// through a long history must not keep every bubble it passed.
const CACHE_LIMIT = 1000;

/**
 * Bubble HTML by everything it depends on, so a redraw rebuilds only what
 * changed; least recently drawn first, so the oldest goes when it is full.
 * @type {Map<string, string>}
 */
const bubbleCache = new Map();

/**
 * @param {string} key
 * @returns {string | undefined}
 */
function cachedBubble(key) {
  const html = bubbleCache.get(key);
  if (html !== undefined) {
    bubbleCache.delete(key);
    bubbleCache.set(key, html);
  }
  return html;
}

/**
 * @param {string} key
 * @param {string} html
 * @returns {void}
 */
function keepBubble(key, html) {
  bubbleCache.set(key, html);
  if (bubbleCache.size > CACHE_LIMIT) bubbleCache.delete(/** @type {string} */ (bubbleCache.keys().next().value));
}

/** How many bubbles the cache holds (for tests). @returns {number} */
export function cachedBubbles() {
  return bubbleCache.size;
}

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
 * A stretch of the thread as list items, oldest first, with day separators,
 * and a key for each: "d" and the index for the separator above message
 * index, "m" and the index for the message. `before` is the message ahead
 * of the stretch (null at the thread's start): the first separator and the
 * first grouping follow it exactly as they would were it drawn.
 * @param {ChatMsg[]} msgs
 * @param {string} peer
 * @param {number} anchoredN
 * @param {ChatMsg | null} [before]
 * @param {number} [start]  the index of msgs[0] in the whole thread
 * @returns {{items: string[], keys: string[]}}
 */
export function threadItems(msgs, peer, anchoredN, before = null, start = 0) {
  /** @type {string[]} */
  const items = [];
  /** @type {string[]} */
  const keys = [];
  const days = new DaySpans();
  let lastDay = before ? days.keyOf(Number(before.ts) || 0) : '';
  /** @type {ChatMsg | null} */
  let prev = before;
  const now = Date.now();
  for (let i = 0; i < msgs.length; i++) {
    const m = msgs[i];
    const ts = Number(m.ts) || 0;
    const day = days.keyOf(ts);
    let grouped = groupedWith(prev, m);
    if (day !== lastDay) {
      items.push('<li class="day-sep"><span>' + esc(dayLabel(ts, now)) + '</span></li>');
      keys.push('d' + (start + i));
      lastDay = day;
      grouped = false;
    }
    const key = bubbleKey(m, peer, anchoredN, grouped);
    let html = cachedBubble(key);
    if (html === undefined) {
      // A media body that starts a load here changes the media state, so the
      // next draw looks it up under a new key and draws the loading line.
      html = bubbleHTML(m, peer, anchoredN, grouped);
      keepBubble(key, html);
    }
    items.push(html);
    keys.push('m' + (start + i));
    prev = m;
  }
  return { items, keys };
}

/**
 * @returns {HTMLElement}
 */
function scroller() {
  return $('chat-scroll');
}

/**
 * Shows or hides the new-messages pill; unchanged, it is left untouched.
 * @param {boolean} shown
 * @returns {void}
 */
export function setPill(shown) {
  const pill = $('btn-new-msgs');
  if (pill.hidden === shown) pill.hidden = !shown;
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
 * The first item the reader sees at the top of the view, and where it stands.
 * @param {HTMLElement} sc
 * @returns {{el: Element, top: number} | null}
 */
export function anchorOf(sc) {
  const top = sc.getBoundingClientRect().top;
  for (const el of $('chat-msgs').children) {
    const r = el.getBoundingClientRect();
    if (r.bottom > top) return { el, top: r.top };
  }
  return null;
}

/**
 * Puts the anchor back where it stood, whatever was added or dropped above it.
 * @param {HTMLElement} sc
 * @param {{el: Element, top: number} | null} anchor
 * @param {number} keepAt  the position to keep when the anchor itself is gone
 * @returns {void}
 */
export function restoreAnchor(sc, anchor, keepAt) {
  if (anchor && anchor.el.isConnected) {
    const moved = anchor.el.getBoundingClientRect().top - anchor.top;
    if (moved !== 0) sc.scrollTop += moved;
  } else if (sc.scrollTop !== keepAt) {
    sc.scrollTop = keepAt;
  }
}

/** What the last draw of the window depended on besides its messages. */
let drawnUnder = '';

/**
 * Everything but the messages that a bubble's HTML depends on.
 * @param {string} peer
 * @returns {string}
 */
function drawContext(peer) {
  return peer + '\u0001' + (Number(S.anchored?.[peer]) || 0) + '\u0001' + chat.searchQ + '\u0001' + chat.mediaEpoch;
}

/**
 * Whether a draw now could differ from the last one with the same messages
 * (a media load, a send that named its file, an anchor, a search).
 * @returns {boolean}
 */
export function drawnStale() {
  const t = chat.threadCache;
  return drawContext(String(t?.peer ?? page.activePeer ?? '')) !== drawnUnder;
}

/**
 * Draws the open conversation's window from `threadCache`: its messages
 * (`msgs`, from index `start` of `total`, `before` the one ahead of them).
 * A poll that brought nothing new leaves the DOM and the scroll position
 * alone; pages added or dropped above the reader keep what they read where
 * it is. `bottom` goes to the newest drawn message, `reveal` leaves the
 * position to the caller (a jump to one message).
 * @param {{keepScroll?: boolean, bottom?: boolean, reveal?: boolean}} [opts]
 * @returns {void}
 */
export function renderThread(opts = {}) {
  const t = chat.threadCache;
  const msgs = t && Array.isArray(t.msgs) ? t.msgs : [];
  if (!t || msgs.length === 0) {
    threadNote("no messages yet — say g'day");
    chat.lastThreadCount = 0;
    chat.lastThreadTotal = 0;
    markHits('none');
    return;
  }
  const start = Number(t.start) || 0;
  const end = start + msgs.length;
  const total = Math.max(Number(t.total) || 0, end);
  const atEnd = end >= total;
  const sc = scroller();
  const wasNear = nearBottom();
  const grew = total > chat.lastThreadTotal;
  const keepAt = sc.scrollTop;
  const follow = !opts.keepScroll && !opts.reveal && !opts.bottom && wasNear && atEnd;
  const anchor = !follow && !opts.bottom && !opts.reveal ? anchorOf(sc) : null;
  const peer = String(t.peer ?? page.activePeer ?? '');
  const anchoredN = Number(S.anchored?.[peer]) || 0;
  drawnUnder = drawContext(peer);
  const { items, keys } = threadItems(msgs, peer, anchoredN, t.before ?? null, start);
  const drew = drawKeyed($('chat-msgs'), 'dm:' + peer, items, keys);
  if (opts.reveal) {
    setPill(!atEnd);
  } else if (opts.bottom || (drew.fresh && !opts.keepScroll)) {
    scrollToBottom();
    setPill(!atEnd);
  } else if (opts.keepScroll) {
    restoreAnchor(sc, anchor, keepAt);
    if (!atEnd) setPill(true);
  } else if (grew && !wasNear && chat.lastThreadTotal > 0) {
    restoreAnchor(sc, anchor, keepAt);
    setPill(true);
  } else if (follow && drew.changed) {
    scrollToBottom();
    setPill(false);
  } else {
    // Nothing new at the end: the reader stays where they are (reading older messages).
    restoreAnchor(sc, anchor, keepAt);
    if (!atEnd) setPill(true);
  }
  chat.lastThreadCount = end;
  chat.lastThreadTotal = total;
  // Read only in front of a reader at the bottom of a window they see.
  if (!opts.keepScroll) markDrawnRead(peer);
  markHits(drew.changed && !opts.reveal && !opts.keepScroll ? 'auto' : 'none');
}

/** @type {((scroll: 'none' | 'auto' | 'smooth') => number) | null} */
let hitMarker = null;

/**
 * Hands the find bar's count and current hit to `marker` after every draw
 * (the header's find, which knows the hits of the whole conversation).
 * @param {(scroll: 'none' | 'auto' | 'smooth') => number} marker
 * @returns {void}
 */
export function setHitMarker(marker) {
  hitMarker = marker;
}

/**
 * Counts the marked search hits, shows the count and highlights the current
 * one, scrolled to the middle of the view unless `scroll` is 'none'.
 * @param {'none' | 'auto' | 'smooth'} scroll
 * @returns {number}
 */
export function markHits(scroll) {
  if (hitMarker) return hitMarker(scroll);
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

// The DIRECT section of the chat rail: conversation rows with previews,
// unread pills and mute marks, the rail search, and the sidebar badge.
import { conversationList } from '../../services/history.js';
import { badgeText, paymentPreview, unreadCount } from '../../format/chat_format.js';
import { $, input } from '../../lib/dom.js';
import { ago, esc, short } from '../../format/format.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { drawKeyed, drawNote } from './list_draw.js';
import { chat, ensureChatSettings } from './state.js';
import { announceConvosRead, presenceDot } from './extensions.js';

/**
 * @typedef {import('../../format/chat_format.js').ConvoSummary} ConvoSummary
 */


/**
 * One rail row.
 * @param {ConvoSummary} c
 * @param {number} now
 * @returns {string}
 */
export function convoRowHTML(c, now) {
  const peer = String(c.peer ?? '');
  const unread = unreadCount(c, S.seen);
  const active = peer === page.activePeer;
  const muted = Boolean(S.muted[peer]);
  const cls = 'convo-row' + (active ? ' active' : '') + (unread > 0 ? ' unread' : '');
  const letter = peer ? Array.from(peer)[0].toUpperCase() : '?';
  let preview = '';
  if (c.last_type === 'payment') {
    // Drawn from the recorded cents: the text is the payer's and already starts with its own ⚡.
    const pay = paymentPreview(c);
    preview = pay.confirmed ? '<span class="gold">⚡ </span>' + esc(pay.text) : '<span class="dim">' + esc(pay.text) + '</span>';
  } else {
    if (c.last_dir === 'out') preview += 'you: ';
    preview += esc(short(c.last_text ?? '', 44));
  }
  const side = '<span class="cv-ago">' + esc(ago(Number(c.last_ts) || 0, now)) + '</span>' +
    (unread > 0 ? '<span class="unread-pill" aria-label="' + unread + ' unread">' + esc(badgeText(unread)) + '</span>' : '') +
    (muted ? '<span class="cv-mute" title="muted" aria-label="muted">🔕</span>' : '');
  return '<li class="' + cls + '"><button class="convo" data-peer="' + esc(peer) + '"' + (active ? ' aria-current="true"' : '') + '>' +
    '<span class="avatar" aria-hidden="true">' + esc(letter) + '</span>' +
    '<span class="cv-text"><span class="cv-name">' + presenceDot(peer) + '@' + esc(peer) + '</span>' +
    '<span class="cv-prev">' + preview + '</span></span>' +
    '<span class="cv-side">' + side + '</span></button></li>';
}

/**
 * The rail search text, trimmed and lower-cased.
 * @returns {string}
 */
function railQuery() {
  return input('chat-search').value.trim().toLowerCase();
}

/**
 * Draws the DIRECT section from `lastConvos` and the search box.
 * @returns {void}
 */
export function renderConvos() {
  ensureChatSettings();
  const q = railQuery();
  const rows = chat.lastConvos.filter((c) => !q ||
    String(c.peer ?? '').toLowerCase().includes(q) || String(c.last_text ?? '').toLowerCase().includes(q));
  const list = $('convo-list');
  if (rows.length === 0) {
    drawNote(list, '<li class="rail-note">' + (q ? 'no matches' : 'no conversations — hit ＋ to start one') + '</li>');
    return;
  }
  const now = Date.now();
  // Keyed by peer: a filter typed removes and inserts only the rows it changes,
  // and the rows that stay keep their elements (and focus).
  drawKeyed(list, 'convos', rows.map((c) => convoRowHTML(c, now)), rows.map((c) => String(c.peer ?? '')));
}

/** The pause in typing after which the filter also reads the list afresh. */
const FILTER_REREAD_MS = 400;
/** @type {ReturnType<typeof setTimeout> | undefined} */
let rereadTimer;

/**
 * The rail search typed: the rows are filtered at once from the list last
 * read, and the list is read again once typing pauses, not once per key
 * (a read and its hooks per key stalled a rail of a thousand conversations).
 * @returns {void}
 */
export function filterConvos() {
  renderConvos();
  clearTimeout(rereadTimer);
  rereadTimer = setTimeout(() => {
    rereadTimer = undefined;
    // refreshConvos draws its own failure in the rail.
    void refreshConvos();
  }, FILTER_REREAD_MS);
}

/**
 * Sums the unread counts of conversations that are not muted into the
 * sidebar badge; hidden at 0.
 * @returns {void}
 */
export function updateChatBadges() {
  try {
    ensureChatSettings();
    let total = 0;
    for (const c of chat.lastConvos) {
      if (!S.muted[String(c.peer ?? '')]) total += unreadCount(c, S.seen);
    }
    // Written only when it changes: the same text written again still dirties
    // the sidebar's layout, once for every message read.
    const badge = $('chat-unread');
    const text = badgeText(total);
    if (badge.textContent !== text) badge.textContent = text;
    if (badge.hidden !== (total === 0)) badge.hidden = total === 0;
    const label = total + ' unread';
    if (badge.getAttribute('aria-label') !== label) badge.setAttribute('aria-label', label);
  } catch {
    // the badge keeps its last value
  }
}

/**
 * Reads the conversation list and redraws the DIRECT section and the badge.
 * @returns {Promise<void>}
 */
export async function refreshConvos() {
  if (!S.me) return;
  try {
    chat.lastConvos = await conversationList(S.me);
  } catch (e) {
    drawNote($('convo-list'), '<li class="rail-note">(offline) — ' + esc(short(String(e), 70)) + '</li>');
    return;
  }
  const list = chat.lastConvos;
  await announceConvosRead(list);
  renderConvos();
  updateChatBadges();
}

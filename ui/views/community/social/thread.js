// A channel post's thread in the context pane: the parent, its replies and a
// composer that posts signed replies carrying the parent's sequence number.
import { channelPost, postThread } from '../../../services/social.js';
import { displayHandle } from '../../../format/chat_format.js';
import { renderContext } from '../../../widgets/context.js';
import { $, el } from '../../../lib/dom.js';
import { mentionParts, postTime } from '../../../format/channel_format.js';
import { postClock } from '../../../format/social_format.js';
import { S } from '../../../state/settings.js';
import { page, setOpenThread } from '../../../state/state.js';
import { channelsApi } from '../ext.js';
import { closeMentions, mentionInput, mentionKey, mentionOpenFor } from './mentions.js';
import { loadPins } from './pins.js';
import { postIdOf, reactionChips } from './reactions.js';
import { liveOrSay, meOrSay, sayError, social } from './state.js';

const PANE_ID = 'thread-pane';
const BOX_ID = 'thread-reply';

/** The pane was just opened: its composer takes the focus on the next draw. */
let focusNext = false;

/**
 * @returns {boolean}
 */
export function threadShown() {
  return social.thread !== null;
}

/**
 * Opens a post's thread in the context pane.
 * @param {string} channelId
 * @param {number} seq
 * @returns {Promise<void>}
 */
export async function openThread(channelId, seq) {
  if (!liveOrSay('threads need')) return;
  try {
    const t = await postThread(channelId, seq);
    if (!social.thread || social.thread.channelId !== channelId || social.thread.seq !== seq) social.threadDraft = '';
    social.thread = { channelId, channelName: channelsApi.channelName(channelId), seq, ...t };
    setOpenThread(social.thread);
    $('cx-head').textContent = 'Thread · #' + social.thread.channelName;
    focusNext = true;
    renderContext();
  } catch (e) {
    sayError(e);
  }
}

/**
 * Forgets the thread; the context pane goes back to its usual cards.
 * @returns {void}
 */
export function closeThread() {
  const was = social.thread !== null;
  social.thread = null;
  social.threadDraft = '';
  setOpenThread(null);
  $('cx-head').textContent = 'Context';
  if (was) renderContext();
}

/**
 * Reloads the open thread; on error the last view stays.
 * @returns {Promise<void>}
 */
export async function refreshThread() {
  const t = social.thread;
  if (!t) return;
  try {
    const fresh = await postThread(t.channelId, t.seq);
    if (social.thread !== t) return;
    t.parent = fresh.parent;
    t.replies = fresh.replies;
    renderContext();
  } catch {
    // keep the last view: every channel poll refreshes the thread again
  }
}

/**
 * Sends the thread composer's text as a reply.
 * @returns {Promise<void>}
 */
async function sendReply() {
  const t = social.thread;
  const box = /** @type {HTMLTextAreaElement | null} */ (document.getElementById(BOX_ID));
  if (!t || !box) return;
  const text = box.value.trim();
  if (!text || !meOrSay()) return;
  try {
    await channelPost(S.me ?? '', t.channelId, text, t.seq);
    box.value = '';
    social.threadDraft = '';
    await channelsApi.loadPosts(false);
    await refreshThread();
    await loadPins();
  } catch (e) {
    sayError(e);
  }
}

/**
 * A post's body: mentions marked, else the attachment, else "(no body)".
 * @param {any} post
 * @returns {HTMLElement}
 */
function bodyOf(post) {
  const body = el('div', 'tp-body');
  if (post.body) {
    for (const part of mentionParts(String(post.body))) body.append(part.mention ? el('span', 'mention', part.text) : part.text);
  } else body.textContent = post.name ? '📎 ' + post.name : '(no body)';
  return body;
}

/**
 * @param {any} post
 * @param {string} channelId
 * @returns {HTMLElement}
 */
function parentCard(post, channelId) {
  const card = el('div', 'cx-card tp-parent');
  const meta = el('div', 'tp-meta');
  const sig = el('span', 'chip sig-chip ' + (post.sig_ok === false ? 'bad' : 'ok'), post.sig_ok === false ? 'sig ⚠' : 'sig ✓');
  sig.title = post.sig_ok === false ? 'signature NOT verified' : 'signature verified';
  meta.append(el('span', 'tp-author', displayHandle(post.author)), el('span', 'tp-time dim small', postTime(post.ts)), sig);
  card.append(meta, bodyOf(post), reactionChips(post.reactions, postIdOf(post, channelId)));
  return card;
}

/**
 * @param {any[]} replies
 * @param {string} channelId
 * @returns {HTMLElement}
 */
function repliesCard(replies, channelId) {
  const card = el('div', 'cx-card tp-replies');
  const title = el('div', 'card-title');
  title.append(el('span', 'dot'), 'Replies (' + replies.length + ')');
  card.append(title);
  if (replies.length === 0) {
    card.append(el('p', 'dim small', 'no replies yet — start the thread'));
    return card;
  }
  const list = el('ol', 'tp-list');
  for (const r of replies) {
    const li = el('li', 'tp-reply');
    const meta = el('div', 'tp-meta');
    meta.append(el('span', 'tp-author', '@' + displayHandle(r.author)), el('span', 'tp-time dim small', postClock(r.ts)));
    if (r.sig_ok === false) {
      const warn = el('span', 'chip sig-chip bad', '⚠');
      warn.title = 'signature NOT verified';
      meta.append(warn);
    }
    li.append(meta, bodyOf(r), reactionChips(r.reactions, postIdOf(r, channelId)));
    list.append(li);
  }
  card.append(list);
  return card;
}

/**
 * Fills the pane the context case left in place.
 * @param {boolean} hadFocus  the previous composer held the focus
 * @param {number} caret
 * @returns {void}
 */
function fillPane(hadFocus, caret) {
  const pane = document.getElementById(PANE_ID);
  const t = social.thread;
  if (!pane || !t) return;
  const headCard = el('div', 'cx-card tp-head');
  const title = el('div', 'card-title');
  title.append(el('span', 'dot'), 'Thread · #' + t.channelName);
  const close = /** @type {HTMLButtonElement} */ (el('button', 'btn mini tp-close', '✕'));
  close.type = 'button';
  close.title = 'close thread';
  close.setAttribute('aria-label', 'close thread');
  close.addEventListener('click', () => closeThread());
  title.append(close);
  headCard.append(title);

  const box = /** @type {HTMLTextAreaElement} */ (el('textarea', 'tp-box'));
  box.id = BOX_ID;
  box.spellcheck = true;
  box.rows = 2;
  box.placeholder = 'reply in thread…  (Enter to send · @ to mention)';
  box.setAttribute('aria-label', 'reply in thread');
  box.value = social.threadDraft;
  box.addEventListener('input', () => {
    social.threadDraft = box.value;
    mentionInput(box);
  });
  box.addEventListener('keydown', (e) => {
    if (mentionKey(box, e)) return;
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      sendReply();
    }
  });
  const send = /** @type {HTMLButtonElement} */ (el('button', 'btn mini primary', 'Reply'));
  send.type = 'button';
  send.addEventListener('click', () => sendReply());
  const composer = el('div', 'tp-composer');
  composer.append(box, send);

  const parts = [headCard];
  if (t.parent) parts.push(parentCard(t.parent, t.channelId));
  parts.push(repliesCard(t.replies, t.channelId), composer);
  pane.replaceChildren(...parts);
  if (focusNext || hadFocus) {
    focusNext = false;
    box.focus();
    const at = hadFocus ? Math.min(caret, box.value.length) : box.value.length;
    box.setSelectionRange(at, at);
  }
}

/**
 * The context case of an open thread (chat tab): wins over the channel card. The pane is filled right after the case's markup lands.
 * @returns {string | null}
 */
export function threadContext() {
  const t = social.thread;
  // The open conversation's or group's card always wins over a channel thread.
  if (!t || page.activeTab !== 'chat' || page.activePeer || page.activeGroup) return null;
  const old = /** @type {HTMLTextAreaElement | null} */ (document.getElementById(BOX_ID));
  const hadFocus = Boolean(old && document.activeElement === old);
  // The composer is rebuilt: a pop-up tied to the old one would no longer answer its keys.
  if (old && mentionOpenFor(old)) closeMentions();
  const caret = old ? old.selectionStart : 0;
  queueMicrotask(() => fillPane(hadFocus, caret));
  return '<div id="' + PANE_ID + '" class="thread-pane"></div>';
}

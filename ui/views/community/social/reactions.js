// Emoji reactions on channel posts: the chips under a post, the hover
// actions (react, thread, pin) and the quick-reaction picker. The thread pane
// draws these chips, so it is reached through `socialExt`, not imported.
import { reactedBy, reactionMapOf } from '../../../format/community_replies.js';
import { el } from '../../../lib/dom.js';
import { pickerPos, seqOf, VESK_EMOJI } from '../../../format/social_format.js';
import { S } from '../../../state/settings.js';
import { channelsApi, socialExt } from '../ext.js';
import { isPinned, togglePin } from './pins.js';
import { react, reactionsOn } from '../../../services/social.js';
import { liveOrSay, meOrSay, sayError } from './state.js';

const PICKER_ID = 'react-picker';

/** @type {{postId: string, anchor: HTMLElement} | null} */
let pickerFor = null;

/**
 * The post id of a post, built from the channel and seq when absent.
 * @param {import('../ext.js').ChannelPost} post
 * @param {string} channelId
 * @returns {string}
 */
export function postIdOf(post, channelId) {
  return typeof post.post_id === 'string' && post.post_id ? post.post_id : channelId + ':' + post.seq;
}

/**
 * Adds the identity's reaction, or takes it back when already there.
 * @param {string} postId
 * @param {string} emoji
 * @returns {Promise<void>}
 */
export async function toggleReaction(postId, emoji) {
  if (!liveOrSay('reactions need')) return;
  const me = meOrSay();
  if (!me) return;
  try {
    const mine = reactedBy(await reactionsOn(postId), emoji, me);
    await react(postId, emoji, me, !mine);
    await channelsApi.loadPosts(false);
    await socialExt.refreshThread();
  } catch (e) {
    sayError(e);
  }
}

/**
 * The reaction chips of a post (emoji and count, mine marked); each toggles.
 * @param {unknown} reactions  the post's reactions as its reply held them
 * @param {string} postId
 * @returns {HTMLElement}
 */
export function reactionChips(reactions, postId) {
  const row = el('div', 'react-row');
  for (const [emoji, { by, count }] of Object.entries(reactionMapOf(reactions))) {
    if (count <= 0) continue;
    const chip = /** @type {HTMLButtonElement} */ (el('button', 'react-chip' + (S.me && by.includes(S.me) ? ' mine' : ''), emoji + ' ' + count));
    chip.type = 'button';
    chip.title = by.join(', ');
    chip.setAttribute('aria-pressed', String(Boolean(S.me && by.includes(S.me))));
    chip.addEventListener('click', (e) => {
      e.stopPropagation();
      toggleReaction(postId, emoji);
    });
    row.append(chip);
  }
  return row;
}

/**
 * One hover action button.
 * @param {string} cls
 * @param {string} text
 * @param {string} title
 * @param {() => unknown} action
 * @returns {HTMLButtonElement}
 */
function action(cls, text, title, action) {
  const b = /** @type {HTMLButtonElement} */ (el('button', 'post-act ' + cls, text));
  b.type = 'button';
  b.title = title;
  b.setAttribute('aria-label', title);
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    action();
  });
  return b;
}

/**
 * Chips and hover actions drawn under a channel post.
 * @param {import('../ext.js').ChannelPost} post
 * @param {string} channelId
 * @returns {Node}
 */
export function postExtras(post, channelId) {
  const postId = postIdOf(post, channelId);
  const wrap = el('div', 'post-extras');
  wrap.dataset.postId = postId;
  const replies = Number(post.reply_count) || 0;
  const pinned = Boolean(post.pinned) || isPinned(postId);
  const acts = el('div', 'post-acts');
  const react = action('act-react', '🙂', 'add reaction', () => openPicker(postId, react));
  acts.append(
    react,
    action('act-thread', replies > 0 ? '💬 ' + replies : '💬', 'reply in thread', () => socialExt.openThread(channelId, seqOf(postId))),
    action('act-pin', '📌', pinned ? 'unpin' : 'pin', () => togglePin(channelId, postId)));
  wrap.append(reactionChips(post.reactions, postId), acts);
  return wrap;
}

/**
 * @returns {HTMLElement | null}
 */
function picker() {
  return document.getElementById(PICKER_ID);
}

/**
 * @returns {boolean}
 */
export function pickerOpen() {
  const p = picker();
  return Boolean(p && !p.hidden);
}

/**
 * Hides the picker; focus goes back to the action that opened it.
 * @param {boolean} [refocus]
 * @returns {void}
 */
export function closePicker(refocus = false) {
  const p = picker();
  if (p) p.hidden = true;
  const anchor = pickerFor?.anchor;
  pickerFor = null;
  if (refocus && anchor && anchor.isConnected) anchor.focus();
}

/**
 * Opens the picker over a post's react action.
 * @param {string} postId
 * @param {HTMLElement} anchor
 * @returns {void}
 */
function openPicker(postId, anchor) {
  if (!liveOrSay('reactions need')) return;
  const p = picker();
  if (!p) return;
  pickerFor = { postId, anchor };
  const r = anchor.getBoundingClientRect();
  const pos = pickerPos({ left: r.left, width: r.width, top: r.top }, { width: window.innerWidth, height: window.innerHeight });
  p.style.left = pos.left + 'px';
  p.style.top = pos.top + 'px';
  p.hidden = false;
  /** @type {HTMLElement | null} */ (p.querySelector('button'))?.focus();
}

/**
 * Arrow keys walk the emoji (wrapping). Escape is the page's: it closes the
 * search drawer and the pairing panel before the picker.
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onPickerKey(e) {
  const p = picker();
  if (!p) return;
  const step = { ArrowRight: 1, ArrowDown: 5, ArrowLeft: -1, ArrowUp: -5 }[e.key];
  if (!step) return;
  e.preventDefault();
  const buttons = [...p.querySelectorAll('button')];
  const at = buttons.indexOf(/** @type {HTMLButtonElement} */ (document.activeElement));
  const next = ((at < 0 ? 0 : at + step) % buttons.length + buttons.length) % buttons.length;
  buttons[next].focus();
}

/**
 * Builds the picker into the chat pane's floating layer.
 * @param {HTMLElement} layer
 * @returns {void}
 */
export function buildPicker(layer) {
  const p = el('div', 'react-picker');
  p.id = PICKER_ID;
  p.hidden = true;
  p.setAttribute('role', 'dialog');
  p.setAttribute('aria-label', 'add reaction');
  for (const [code, emoji] of VESK_EMOJI) {
    const b = /** @type {HTMLButtonElement} */ (el('button', 'pick-emo', emoji));
    b.type = 'button';
    b.title = ':' + code + ':';
    b.setAttribute('aria-label', ':' + code + ':');
    b.addEventListener('click', () => {
      const target = pickerFor?.postId;
      closePicker();
      if (target) toggleReaction(target, emoji);
    });
    p.append(b);
  }
  p.addEventListener('keydown', onPickerKey);
  layer.append(p);
  document.addEventListener('click', (e) => {
    const t = /** @type {HTMLElement} */ (e.target);
    if (!pickerOpen() || !(t instanceof Element)) return;
    if (t.closest('#' + PICKER_ID) || t.closest('.post-act')) return;
    closePicker();
  });
}

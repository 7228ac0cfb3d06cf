// The channel view in the chat's main area: header (name, topic, digest and
// mode chips, refresh, Join), the pin strip's place, the feed and the
// composer with its slow-mode chip. Everything a server sends is set as text.
import {
  digestChip, displayAuthor, mentionParts, postTime, removalLine, replyBadge, roleChip,
} from '../../../format/channel_format.js';
import { kb } from '../../../format/chat_format.js';
import { $, el } from '../../../lib/dom.js';
import { mid } from '../../../format/format.js';
import { S } from '../../../state/settings.js';
import { page } from '../../../state/state.js';
import { socialExt } from '../ext.js';
import { mockPostsOf } from './mock.js';
import { modeChip } from './rail.js';
import { ch, channelOf, live, mode } from './state.js';

/** @typedef {import('../ext.js').ChannelPost} ChannelPost */

export const COMPOSER_PLACEHOLDER = 'post to #…  (Enter to post · @ to mention)';
const NEAR_BOTTOM_PX = 90;

/**
 * @param {string} tag
 * @param {string} id
 * @param {string} [cls]
 * @param {string} [text]
 * @returns {HTMLElement}
 */
function withId(tag, id, cls, text) {
  const node = el(tag, cls, text);
  node.id = id;
  return node;
}

/**
 * @param {string} id
 * @param {string} text
 * @param {string} title
 * @param {string} [cls]
 * @returns {HTMLButtonElement}
 */
function headButton(id, text, title, cls = 'btn mini') {
  const b = /** @type {HTMLButtonElement} */ (withId('button', id, cls, text));
  b.type = 'button';
  b.title = title;
  return b;
}

/**
 * Builds the view's fixed parts once.
 * @returns {void}
 */
export function buildChannelView() {
  const view = $('chat-channel-view');
  const head = el('header', 'thread-head ch-head');
  const avatar = el('span', 'avatar', '#');
  avatar.setAttribute('aria-hidden', 'true');
  const titles = el('div', 'th-title');
  const h = el('h1', 'th-h');
  h.append(withId('span', 'ch-name', 'ch-name'));
  titles.append(h, withId('span', 'ch-topic', 'th-sub'));
  const refresh = headButton('btn-ch-refresh', '↻', 'reload the channel', 'btn mini tool');
  refresh.setAttribute('aria-label', 'reload the channel');
  head.append(avatar, titles, withId('span', 'ch-digest', 'chip anchor-chip dim', 'digest —'),
    withId('span', 'ch-mode', 'chip mode-chip'), refresh,
    headButton('btn-ch-join', 'Join', 'anchor the channel digest and read live', 'btn mini gold'));
  const pins = withId('div', 'channel-pins', 'pin-strip');
  pins.hidden = true;
  const wrap = el('div', 'thread-wrap');
  const scroll = withId('div', 'ch-scroll', 'thread-scroll');
  scroll.setAttribute('role', 'region');
  scroll.setAttribute('aria-label', 'channel posts');
  scroll.tabIndex = 0;
  const feed = withId('ol', 'ch-feed', 'thread ch-feed');
  feed.setAttribute('aria-label', 'posts');
  scroll.append(feed);
  wrap.append(scroll);
  const composer = el('div', 'composer ch-composer');
  const bar = el('div', 'cmp-bar');
  const box = /** @type {HTMLTextAreaElement} */ (withId('textarea', 'ch-text'));
  box.rows = 1;
  box.spellcheck = true;
  box.placeholder = COMPOSER_PLACEHOLDER;
  box.setAttribute('aria-label', 'post to the channel');
  bar.append(box, headButton('btn-ch-post', 'Post', 'post to the channel', 'btn primary'));
  const slow = withId('div', 'ch-slow', 'slow-chip');
  slow.setAttribute('role', 'status');
  slow.hidden = true;
  composer.append(bar, slow);
  view.replaceChildren(head, pins, wrap, composer);
}

/**
 * The header of the open channel.
 * @returns {void}
 */
export function renderChannelHeader() {
  const id = page.activeChannel;
  if (!id) return;
  const c = channelOf(id);
  $('ch-name').textContent = '#' + (c?.name || id);
  $('ch-topic').textContent = c?.topic || 'no topic';
  const dig = digestChip(c?.digest_tx);
  const chip = $('ch-digest');
  chip.textContent = dig.text;
  chip.title = dig.title;
  chip.className = 'chip anchor-chip ' + dig.cls;
  const m = mode('channels');
  $('ch-mode').replaceWith(Object.assign(modeChip(m), { id: 'ch-mode' }));
}

/**
 * The open channel's posts from the current source.
 * @param {string} id
 * @returns {ChannelPost[]}
 */
export function postsOf(id) {
  const list = live() ? ch.posts[id] ?? [] : [...mockPostsOf(id), ...(ch.myMock[id] ?? [])];
  return list.map((p) => (p.post_id ? p : { ...p, post_id: id + ':' + p.seq }));
}

/**
 * @param {ChannelPost} p
 * @returns {HTMLElement}
 */
function bodyOf(p) {
  if (p.deleted) return el('div', 'cp-removed', removalLine(p));
  const body = typeof p.body === 'string' ? p.body : '';
  if (body) {
    const node = el('div', 'cp-body');
    for (const part of mentionParts(body)) {
      node.append(part.mention ? el('span', 'mention', part.text) : document.createTextNode(part.text));
    }
    return node;
  }
  if (p.name) {
    const card = el('div', 'file-card');
    const ico = el('span', 'fc-ico', '📄');
    ico.setAttribute('aria-hidden', 'true');
    const text = el('span', 'fc-text');
    const size = p.size != null ? kb(p.size) + ' KB · ' : '';
    text.append(el('span', 'fc-name', p.name), el('span', 'fc-sub', size + 'sha ' + mid(p.sha256 ?? '', 8, 6) + '…'));
    card.append(ico, text);
    return card;
  }
  return el('div', 'cp-body dim', '(no body)');
}

/**
 * @param {ChannelPost} p
 * @returns {string}
 */
function bodyId(p) {
  return 'cp-body-' + String(p.post_id).replace(/[^A-Za-z0-9_-]/g, '_');
}

/**
 * The warning of a post whose signature failed, with the button that shows
 * or folds it.
 * @param {ChannelPost} p
 * @param {string} author
 * @param {boolean} shown
 * @returns {HTMLElement}
 */
function unsignedBar(p, author, shown) {
  const bar = el('div', 'cp-unsigned');
  bar.append(el('span', 'cp-unsigned-text',
    '⚠ signature NOT verified — this post may not be from @' + author));
  const b = /** @type {HTMLButtonElement} */ (el('button', 'btn mini cp-unfold', shown ? 'Hide post' : 'Show post'));
  b.type = 'button';
  b.dataset.unfold = String(p.post_id);
  b.setAttribute('aria-expanded', shown ? 'true' : 'false');
  if (shown) b.setAttribute('aria-controls', bodyId(p));
  bar.append(b);
  return bar;
}

/**
 * Shows or folds an unsigned post again (the choice lasts until reload) and
 * keeps focus on its button.
 * @param {string} postId
 * @returns {void}
 */
export function toggleUnsigned(postId) {
  if (ch.unfolded.has(postId)) ch.unfolded.delete(postId);
  else ch.unfolded.add(postId);
  renderChannelPosts();
  for (const b of document.querySelectorAll('#ch-feed button[data-unfold]')) {
    if (/** @type {HTMLElement} */ (b).dataset.unfold === postId) /** @type {HTMLElement} */ (b).focus();
  }
}

/**
 * One post of the feed.
 * @param {ChannelPost} p
 * @param {string} channelId
 * @returns {HTMLElement}
 */
function postItem(p, channelId) {
  const author = displayAuthor(p.author);
  const li = el('li', 'ch-post');
  li.dataset.seq = String(p.seq);
  li.tabIndex = 0;
  li.classList.toggle('mine', Boolean(S.me) && author === S.me);
  li.classList.toggle('removed', Boolean(p.deleted));
  const avatar = el('span', 'avatar', (Array.from(author)[0] ?? '?').toUpperCase());
  avatar.setAttribute('aria-hidden', 'true');
  const main = el('div', 'cp-main');
  const head = el('div', 'cp-head');
  head.append(el('span', 'cp-author', author));
  const role = roleChip(String(p.author ?? ''), ch.meta[channelId], live());
  if (role) head.append(el('span', 'chip role-chip ' + role.cls, role.text));
  head.append(el('span', 'cp-time', postTime(p.ts)));
  const bad = p.sig_ok === false;
  const sig = el('span', 'chip sig-chip ' + (bad ? 'bad' : 'ok'), bad ? 'sig ⚠' : 'sig ✓');
  sig.title = bad ? 'signature NOT verified' : 'signature verified';
  head.append(sig);
  if (p.pinned) {
    const pin = el('span', 'cp-pin', '📌');
    pin.title = 'pinned';
    head.append(pin);
  }
  main.append(head);
  if (bad) {
    // Anyone could have written it: its warning stands in for it until asked.
    li.classList.add('unsigned');
    const shown = ch.unfolded.has(String(p.post_id));
    li.classList.toggle('folded', !shown);
    main.append(unsignedBar(p, author, shown));
    if (!shown) {
      li.removeAttribute('tabindex'); // nothing to open: its button is the way in
      li.append(avatar, main);
      return li;
    }
  }
  const body = bodyOf(p);
  if (bad) body.id = bodyId(p);
  main.append(body);
  const extras = socialExt.postExtras(p, channelId);
  if (extras) main.append(extras);
  const replies = Number(p.reply_count) || 0;
  if (replies > 0) {
    const badge = el('button', 'thread-badge', replyBadge(replies));
    badge.setAttribute('type', 'button');
    badge.dataset.thread = String(p.seq);
    main.append(badge);
  }
  li.append(avatar, main);
  return li;
}

/**
 * Draws the open channel's feed, keeping a reader at the bottom there.
 * @returns {void}
 */
export function renderChannelPosts() {
  const id = page.activeChannel;
  if (!id) return;
  const scroll = $('ch-scroll');
  const stick = scroll.scrollTop + scroll.clientHeight >= scroll.scrollHeight - NEAR_BOTTOM_PX;
  const posts = postsOf(id);
  ch.drawn = posts;
  const feed = $('ch-feed');
  feed.dataset.channel = id;
  if (posts.length === 0) feed.replaceChildren(el('li', 'thread-note', 'no posts yet — be the first'));
  else feed.replaceChildren(...posts.map((p) => postItem(p, id)));
  if (stick) scroll.scrollTop = scroll.scrollHeight;
}

/**
 * Replaces the feed with one note (missing channel, pending tools); the feed
 * names the channel it shows.
 * @param {string} text
 * @returns {void}
 */
export function channelNote(text) {
  ch.drawn = [];
  const feed = $('ch-feed');
  feed.dataset.channel = page.activeChannel ?? '';
  feed.replaceChildren(el('li', 'thread-note', text));
}

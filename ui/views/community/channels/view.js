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
import { feedEdges, feedWindow, forgetFeedWindow, stepFeedWindow } from './feed_window.js';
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
  wireFeedScroll(scroll);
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
 * What the feed holds since its last draw: each post's element under its
 * id, with the markup it was built with.
 * @type {{channel: string, keys: string[], els: HTMLElement[], htmls: string[]} | null}
 */
let drawnFeed = null;

/**
 * Whether the feed still holds exactly what the last draw put there (a
 * note, or a view closed meanwhile, replaces it).
 * @param {HTMLElement} feed
 * @param {NonNullable<typeof drawnFeed>} d
 * @returns {boolean}
 */
function feedIntact(feed, d) {
  const kids = feed.children;
  if (kids.length !== d.els.length) return false;
  for (let i = 0; i < kids.length; i++) if (kids[i] !== d.els[i]) return false;
  return true;
}

/**
 * Puts `posts` in the feed, building each one and keeping the element
 * already there when it would be built the same: a feed that did not change
 * is not touched, and pages added or dropped at one end leave the rest.
 * @param {HTMLElement} feed
 * @param {string} id
 * @param {ChannelPost[]} posts
 * @returns {void}
 */
function drawFeed(feed, id, posts) {
  const prev = drawnFeed && drawnFeed.channel === id && feedIntact(feed, drawnFeed) ? drawnFeed : null;
  /** @type {Map<string, number>} */
  const old = new Map(prev ? prev.keys.map((k, i) => [k, i]) : []);
  const keys = [];
  const els = [];
  const htmls = [];
  for (const p of posts) {
    const key = String(p.post_id);
    const built = postItem(p, id);
    const html = built.outerHTML;
    const i = old.get(key);
    // Each kept element is used once, even should two posts share an id.
    old.delete(key);
    keys.push(key);
    htmls.push(html);
    els.push(prev && i !== undefined && prev.htmls[i] === html ? prev.els[i] : built);
  }
  const keep = new Set(els);
  for (const child of Array.from(feed.children)) if (!keep.has(/** @type {HTMLElement} */ (child))) child.remove();
  for (let i = 0; i < els.length; i++) {
    const at = feed.children[i];
    if (at !== els[i]) feed.insertBefore(els[i], at ?? null);
  }
  drawnFeed = { channel: id, keys, els, htmls };
}

/**
 * The first element of the feed at or below the top of the view, and where
 * it stands.
 * @param {HTMLElement} scroll
 * @param {HTMLElement} feed
 * @returns {{el: Element, top: number} | null}
 */
function feedAnchor(scroll, feed) {
  const top = scroll.getBoundingClientRect().top;
  for (const item of feed.children) {
    const r = item.getBoundingClientRect();
    if (r.bottom > top) return { el: item, top: r.top };
  }
  return null;
}

/**
 * Marks the feed as showing `id`, writing only a change.
 * @param {HTMLElement} feed
 * @param {string} id
 * @returns {void}
 */
function nameFeed(feed, id) {
  if (feed.dataset.channel !== id) feed.dataset.channel = id;
}

/**
 * Draws the open channel's window of posts (the newest when it opens),
 * keeping a reader at the bottom there and anyone else where they read.
 * A poll with nothing new changes no element. `keepPlace`: a page was
 * added or dropped by scrolling, the reader stays where they are.
 * @param {{keepPlace?: boolean}} [opts]
 * @returns {void}
 */
export function renderChannelPosts(opts = {}) {
  const id = page.activeChannel;
  if (!id) return;
  const scroll = $('ch-scroll');
  const stick = !opts.keepPlace && scroll.scrollTop + scroll.clientHeight >= scroll.scrollHeight - NEAR_BOTTOM_PX;
  const posts = postsOf(id);
  ch.drawn = posts;
  const feed = $('ch-feed');
  nameFeed(feed, id);
  if (posts.length === 0) {
    forgetFeedWindow();
    channelNote('no posts yet — be the first');
    return;
  }
  const w = feedWindow(id, posts.length, stick);
  const anchor = stick ? null : feedAnchor(scroll, feed);
  drawFeed(feed, id, posts.slice(w.start, w.end));
  if (stick && w.end === posts.length) {
    if (scroll.scrollTop + scroll.clientHeight < scroll.scrollHeight) scroll.scrollTop = scroll.scrollHeight;
  } else if (anchor && anchor.el.isConnected) {
    const moved = anchor.el.getBoundingClientRect().top - anchor.top;
    if (moved !== 0) scroll.scrollTop += moved;
  }
}

/**
 * Replaces the feed with one note (missing channel, pending tools); the feed
 * names the channel it shows. The same note already there is left alone.
 * @param {string} text
 * @returns {void}
 */
export function channelNote(text) {
  ch.drawn = [];
  drawnFeed = null;
  const feed = $('ch-feed');
  nameFeed(feed, page.activeChannel ?? '');
  const only = feed.children.length === 1 ? feed.children[0] : null;
  if (only && only.className === 'thread-note' && only.textContent === text) return;
  feed.replaceChildren(el('li', 'thread-note', text));
}

/** How close to an end of what is drawn the reader comes before the next page is drawn. */
const FEED_EDGE_PX = 600;

/**
 * Draws the next page while the reader is within reach of an end of the
 * window that is not the channel's.
 * @returns {void}
 */
function fillFeedEdges() {
  const scroll = $('ch-scroll');
  for (let round = 0; round < 4 && page.activeChannel && drawnFeed; round++) {
    const edges = feedEdges();
    const below = scroll.scrollHeight - scroll.scrollTop - scroll.clientHeight;
    /** @type {'up' | 'down' | null} */
    let way = null;
    if (scroll.scrollTop < FEED_EDGE_PX && !edges.top) way = 'up';
    else if (below < FEED_EDGE_PX && !edges.bottom) way = 'down';
    if (!way || !stepFeedWindow(way)) return;
    renderChannelPosts({ keepPlace: true });
  }
}

/**
 * Draws pages as the reader scrolls the feed (once per frame).
 * @param {HTMLElement} scroll
 * @returns {void}
 */
function wireFeedScroll(scroll) {
  let queued = false;
  scroll.addEventListener('scroll', () => {
    if (queued || !page.activeChannel) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      fillFeedEdges();
    });
  }, { passive: true });
}

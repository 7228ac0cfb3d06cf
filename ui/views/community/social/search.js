// Public search over channel posts: the field in the workspace bar and the
// results drawer over the chat pane.
import { displayHandle, hi } from '../../../format/chat_format.js';
import { el } from '../../../lib/dom.js';
import { postTime } from '../../../format/channel_format.js';
import { head, postText, searchTitle, seqOf } from '../../../format/social_format.js';
import { searchPosts } from '../../../services/social.js';
import { toast } from '../../../widgets/toast.js';
import { channelsApi } from '../ext.js';
import { liveOrSay, sayError, social, surface } from './state.js';
import { openThread } from './thread.js';

const DRAWER_ID = 'search-drawer';

/**
 * @returns {HTMLElement | null}
 */
function drawer() {
  return document.getElementById(DRAWER_ID);
}

const searchDrawer = surface(DRAWER_ID);
export const searchOpen = searchDrawer.isOpen;
export const closeSearch = searchDrawer.close;

/**
 * One result row; a click opens its channel, then its thread.
 * @param {import('../../../format/community_replies.js').SearchHit} r
 * @param {string} q
 * @returns {HTMLElement}
 */
function resultRow(r, q) {
  const li = el('li', 'sr-item');
  const b = /** @type {HTMLButtonElement} */ (el('button', 'sr-open'));
  b.type = 'button';
  const meta = el('div', 'sr-meta');
  const sig = el('span', 'chip sig-chip ' + (r.sig_ok === false ? 'bad' : 'ok'), r.sig_ok === false ? 'sig ⚠' : 'sig ✓');
  meta.append(el('span', 'sr-ch', '#' + r.channel_name),
    el('span', 'sr-author', '@' + displayHandle(r.author)), el('span', 'dim small', postTime(r.ts)), sig);
  const snip = el('div', 'sr-snip');
  snip.innerHTML = hi(head(postText(r), 140), q);
  b.append(meta, snip);
  b.addEventListener('click', async () => {
    closeSearch();
    const channel = r.channel_id;
    if (!channel) return;
    await channelsApi.openChannel(channel);
    const seq = seqOf(r.post_id);
    if (Number.isFinite(seq)) await openThread(channel, seq);
  });
  li.append(b);
  return li;
}

/**
 * Runs the search in the field.
 * @param {string} raw
 * @returns {Promise<void>}
 */
export async function runSearch(raw) {
  const q = raw.trim();
  if (Array.from(q).length < 2) {
    toast('search needs ≥ 2 chars', 'err');
    return;
  }
  if (!liveOrSay('search needs')) return;
  const ws = social.selected;
  try {
    const found = await searchPosts(q, ws);
    showResults(q, found.count, Boolean(ws), found.results);
  } catch (e) {
    sayError(e);
  }
}

/**
 * @param {string} q
 * @param {number} count
 * @param {boolean} inWorkspace
 * @param {import('../../../format/community_replies.js').SearchHit[]} results
 * @returns {void}
 */
function showResults(q, count, inWorkspace, results) {
  const d = drawer();
  if (!d) return;
  /** @type {HTMLElement} */ (d.querySelector('.sd-title')).textContent = searchTitle(q, count, inWorkspace);
  const list = /** @type {HTMLElement} */ (d.querySelector('.sd-list'));
  if (results.length === 0) list.replaceChildren(el('li', 'dim small sd-none', 'nothing found — public posts only'));
  else list.replaceChildren(...results.map((r) => resultRow(r, q)));
  d.hidden = false;
}

/**
 * The search field (for the workspace bar) and the drawer (for the layer).
 * @param {HTMLElement} layer
 * @returns {HTMLElement}
 */
export function buildSearch(layer) {
  const field = /** @type {HTMLInputElement} */ (el('input', 'social-search'));
  field.id = 'social-search';
  field.type = 'search';
  field.placeholder = '🔍  search public posts  (Enter)';
  field.setAttribute('aria-label', 'search public posts');
  field.autocomplete = 'off';
  field.spellcheck = false;
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      runSearch(field.value);
    }
  });

  const d = el('section', 'search-drawer');
  d.id = DRAWER_ID;
  d.hidden = true;
  d.setAttribute('aria-label', 'search results');
  const top = el('div', 'sd-head');
  const close = /** @type {HTMLButtonElement} */ (el('button', 'btn mini', '✕'));
  close.type = 'button';
  close.title = 'close search';
  close.setAttribute('aria-label', 'close search');
  close.addEventListener('click', () => closeSearch());
  top.append(el('h2', 'sd-title'), close);
  const list = el('ul', 'sd-list');
  d.append(top, list);
  layer.append(d);
  return field;
}

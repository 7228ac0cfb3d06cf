// The context pane while a channel is open (and no thread holds the pane):
// the channel card, the social layer's cards, and a note on what is coming.
import { el } from '../../../lib/dom.js';
import { page } from '../../../state/state.js';
import { socialExt } from '../ext.js';
import { modeChip } from './rail.js';
import { channelOf, mode } from './state.js';

/**
 * @param {string} title
 * @returns {HTMLElement}
 */
function card(title) {
  const node = el('div', 'cx-card');
  const head = el('div', 'card-title');
  head.append(el('span', 'dot'), document.createTextNode(title));
  node.append(head);
  return node;
}

/**
 * @param {string} key
 * @param {string} value
 * @param {string} [title]
 * @returns {HTMLElement}
 */
function row(key, value, title) {
  const r = el('div', 'cx-row');
  const v = el('span', 'cx-v', value);
  if (title) v.title = title;
  r.append(el('span', 'cx-k', key), v);
  return r;
}

/**
 * @param {string} text
 * @param {number} n
 * @returns {string}
 */
function cut(text, n) {
  const c = Array.from(text);
  return c.length <= n ? text : c.slice(0, n).join('') + '…';
}

/**
 * The channel case of the context pane, or null when it does not apply.
 * @returns {Node | null}
 */
export function channelContext() {
  const id = page.activeChannel;
  if (page.activeTab !== 'chat' || !id || socialExt.threadShown()) return null;
  const c = channelOf(id);
  const out = document.createDocumentFragment();
  const main = el('div', 'cx-card ch-card');
  const head = el('div', 'card-title');
  head.append(el('span', 'dot'), document.createTextNode('#' + (c?.name || id) + ' '), modeChip(mode('channels')));
  main.append(head, row('topic', c?.topic || '—'));
  if (c?.posts != null) main.append(row('posts', String(c.posts)));
  if (c?.digest_tx) main.append(row('digest tx', cut(c.digest_tx, 18), c.digest_tx));
  const note = el('p', 'dim small');
  note.append(
    c?.digest_tx ? '⚓ latest anchored digest is on Vesknet. ' : 'digests are anchored to Vesknet periodically — none yet. ',
    'Posts are plaintext; ', el('b', '', 'sig ✓'),
    " means the author's signature verified. Click a post → thread; hover → react/pin.");
  main.append(note);
  out.append(main, ...socialExt.channelContextCards());
  const later = card('Coming to channels');
  later.append(el('p', 'dim small',
    'Roles, moderation and the channels protocol itself are a later phase; workspaces, threads and reactions are live now.'));
  out.append(later);
  return out;
}

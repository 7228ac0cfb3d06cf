// The COMMUNITY section of the chat rail: mode chip, the offline row, the
// public and private categories (collapsible, remembered under their own
// storage key), the channel rows and "＋ browse".
import { MODE_CHIP, MODE_TITLE, channelRowTitle, channelUnread } from '../../../format/channel_format.js';
import { $, el } from '../../../lib/dom.js';
import { short } from '../../../format/format.js';
import { S } from '../../../state/settings.js';
import { page } from '../../../state/state.js';
import { socialExt } from '../ext.js';
import { ch, mode } from './state.js';

/** @typedef {import('../ext.js').ChannelRecord} ChannelRecord */

export const COLLAPSE_KEY = 'vesks_cat_collapsed';

const CATEGORIES = /** @type {const} */ ([
  { key: 'public', label: 'PUBLIC CHANNELS' },
  { key: 'private', label: 'PRIVATE' },
]);

/**
 * The stored collapse map (category to true when collapsed).
 * @returns {Record<string, boolean>}
 */
function collapsed() {
  try {
    const v = JSON.parse(localStorage.getItem(COLLAPSE_KEY) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/**
 * Flips one category's collapse entry and redraws.
 * @param {string} key
 * @returns {void}
 */
function toggleCategory(key) {
  const map = collapsed();
  map[key] = !map[key];
  try {
    localStorage.setItem(COLLAPSE_KEY, JSON.stringify(map));
  } catch {
    // storage refused: the flip still holds for this drawing
  }
  renderRail(map);
}

/**
 * A mode chip ("live", "mock", "pending") with the mode as its class.
 * @param {'real' | 'mock' | 'pending'} m
 * @returns {HTMLElement}
 */
export function modeChip(m) {
  return el('span', 'chip mode-chip ' + m, MODE_CHIP[m]);
}

/**
 * @param {ChannelRecord} c
 * @returns {HTMLElement}
 */
function channelRow(c) {
  const missing = ch.missing.has(c.id);
  const li = el('li', 'convo-row ch-row');
  li.classList.toggle('active', page.activeChannel === c.id);
  li.classList.toggle('unread', channelUnread(c, S.chSeen, page.activeChannel));
  li.classList.toggle('dim', missing);
  const btn = el('button', 'convo ch-btn');
  btn.setAttribute('type', 'button');
  btn.dataset.channel = c.id;
  btn.title = channelRowTitle(c, missing);
  if (page.activeChannel === c.id) btn.setAttribute('aria-current', 'true');
  btn.append(el('span', 'ch-glyph', c.visibility === 'private' ? '🔒' : '#'));
  const text = el('span', 'cv-text');
  text.append(el('span', 'cv-name', c.name || c.id));
  if (c.topic) text.append(el('span', 'cv-prev', short(c.topic, 40)));
  btn.append(text);
  if (c.posts != null) btn.append(el('span', 'ch-count', c.posts + ' ✎'));
  li.append(btn);
  return li;
}

/**
 * Draws the section.
 * @param {Record<string, boolean>} [map]  the collapse map, when just changed
 * @returns {void}
 */
export function renderRail(map = collapsed()) {
  const host = $('community-channels');
  const m = mode('channels');
  const head = el('div', 'rail-head');
  const title = el('h2', 'rail-title', 'Community');
  title.id = 'rail-community-title';
  const chip = modeChip(m);
  chip.title = MODE_TITLE[m];
  head.append(title, chip);
  /** @type {HTMLElement[]} */
  const parts = [head];
  if (ch.offline) parts.push(el('div', 'ch-offline dim', '(offline) — veskpub unreachable'));
  const shown = socialExt.workspaceChannels() ?? ch.list;
  for (const cat of CATEGORIES) {
    const rows = shown.filter((c) => (cat.key === 'private') === (c.visibility === 'private'));
    if (rows.length === 0) continue;
    const isCollapsed = Boolean(map[cat.key]);
    const btn = el('button', 'cat-head');
    btn.setAttribute('type', 'button');
    btn.dataset.cat = cat.key;
    btn.setAttribute('aria-expanded', String(!isCollapsed));
    btn.title = (isCollapsed ? 'expand ' : 'collapse ') + cat.label.toLowerCase();
    btn.append(el('span', 'cat-tri', isCollapsed ? '▸' : '▾'), el('span', 'cat-label', cat.label),
      el('span', 'cat-count', String(rows.length)));
    parts.push(btn);
    if (isCollapsed) continue;
    const list = el('ul', 'rail-list ch-list');
    list.setAttribute('aria-label', cat.label.toLowerCase());
    list.append(...rows.map(channelRow));
    parts.push(list);
  }
  const browse = el('button', 'ch-browse', '＋ browse');
  browse.setAttribute('type', 'button');
  browse.title = 'find or create channels + workspaces';
  parts.push(browse);
  host.replaceChildren(...parts);
}

/**
 * Clicks in the section: categories, rows, "＋ browse".
 * @param {(id: string) => unknown} open
 * @returns {void}
 */
export function wireRail(open) {
  const host = $('community-channels');
  host.addEventListener('click', (e) => {
    const t = /** @type {HTMLElement} */ (e.target);
    const cat = /** @type {HTMLElement | null} */ (t.closest('button[data-cat]'));
    if (cat) {
      toggleCategory(cat.dataset.cat ?? '');
      /** @type {HTMLElement | null} */ (host.querySelector(`button[data-cat="${cat.dataset.cat}"]`))?.focus();
      return;
    }
    const row = /** @type {HTMLElement | null} */ (t.closest('button[data-channel]'));
    if (row) {
      open(row.dataset.channel ?? '');
      return;
    }
    if (t.closest('.ch-browse')) socialExt.toggleChannelCreate();
  });
}

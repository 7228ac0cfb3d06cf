// The quick switcher (Ctrl+K): one field over the conversations, groups,
// channels and contacts the page knows; ↑/↓ move, Enter opens, Escape
// closes and gives focus back. A combobox with a listbox, the active option
// named by aria-activedescendant, so focus never leaves the field.
import { listContacts } from '../services/contacts.js';
import { unreadCount } from '../format/chat_format.js';
import { short } from '../format/format.js';
import { $, el, input } from '../lib/dom.js';
import { addEscapeLayer, onLock } from '../state/view_surface.js';
import { S } from '../state/settings.js';
import { offerContacts, page, setSelectedContact } from '../state/state.js';
import { toast } from '../widgets/toast.js';
import { requestTab } from '../state/navigation.js';
import { openGroup, groupTitle } from './chat/groups.js';
import { openThread } from './chat/open.js';
import { chat } from './chat/state.js';
import { ch } from './community/channels/state.js';
import { channelsApi } from './community/ext.js';
import { rankEntries } from './switcher_rank.js';

/** @typedef {import('./switcher_rank.js').SwitchEntry} SwitchEntry */

const KIND_WORD = { direct: 'conversation', group: 'group', channel: 'channel', contact: 'contact' };
const KIND_MARK = { direct: '@', group: '⧉', channel: '#', contact: '☺' };

/** @type {SwitchEntry[]} */
let shown = [];
let active = 0;
/** @type {Element | null} */
let returnTo = null;
let wired = false;

/**
 * Everything the switcher can open, from what the views last read.
 * @returns {SwitchEntry[]}
 */
export function switchEntries() {
  /** @type {SwitchEntry[]} */
  const out = [];
  for (const c of chat.lastConvos) {
    const peer = String(c.peer ?? '');
    if (!peer) continue;
    out.push({ kind: 'direct', key: peer, label: '@' + peer, names: [peer], unread: unreadCount(c, S.seen ?? {}), recent: Number(c.last_ts) || 0 });
  }
  for (const g of chat.groupsCache) {
    const msgs = chat.groupMsgsCache[g.group_id] ?? [];
    const last = msgs.length ? Number(msgs[msgs.length - 1].ts) || 0 : 0;
    out.push({ kind: 'group', key: g.group_id, label: groupTitle(g), names: [String(g.name ?? ''), g.group_id], unread: 0, recent: last });
  }
  for (const c of ch.list) {
    const id = String(c.id ?? '');
    if (!id) continue;
    out.push({ kind: 'channel', key: id, label: '#' + (c.name || id), names: [String(c.name ?? ''), id], unread: 0, recent: 0 });
  }
  for (const c of /** @type {any[]} */ (page.contactsCache ?? [])) {
    const handle = typeof c?.handle === 'string' ? c.handle : '';
    if (!handle) continue;
    out.push({ kind: 'contact', key: handle, label: '@' + handle, names: [handle], unread: 0, recent: 0 });
  }
  return out;
}

/**
 * @returns {boolean}
 */
export function switcherOpen() {
  return !$('switcher').hidden;
}

/**
 * One option row, built from text nodes.
 * @param {SwitchEntry} entry
 * @param {number} i
 * @returns {HTMLLIElement}
 */
function optionRow(entry, i) {
  const li = /** @type {HTMLLIElement} */ (el('li', 'sw-opt' + (entry.unread > 0 ? ' unread' : '')));
  li.id = 'sw-opt-' + i;
  li.setAttribute('role', 'option');
  li.setAttribute('aria-selected', i === active ? 'true' : 'false');
  li.dataset.i = String(i);
  li.append(el('span', 'sw-mark', KIND_MARK[entry.kind]), el('span', 'sw-label', entry.label), el('span', 'sw-kind dim', KIND_WORD[entry.kind]));
  if (entry.unread > 0) li.append(el('span', 'unread-pill', entry.unread > 99 ? '99+' : String(entry.unread) + ' unread'));
  return li;
}

/**
 * Draws the options for the field's text and marks the active one.
 * @returns {void}
 */
function draw() {
  const field = input('switcher-q');
  shown = rankEntries(switchEntries(), field.value);
  if (active >= shown.length) active = Math.max(0, shown.length - 1);
  const list = $('switcher-list');
  list.replaceChildren(...shown.map(optionRow));
  list.hidden = shown.length === 0;
  $('switcher-none').hidden = shown.length > 0;
  field.setAttribute('aria-expanded', shown.length > 0 ? 'true' : 'false');
  if (shown.length > 0) {
    field.setAttribute('aria-activedescendant', 'sw-opt-' + active);
    document.getElementById('sw-opt-' + active)?.scrollIntoView({ block: 'nearest' });
  } else {
    field.removeAttribute('aria-activedescendant');
  }
}

/**
 * Opens the switcher with an empty field.
 * @returns {void}
 */
export function openSwitcher() {
  wireSwitcher();
  if (switcherOpen()) {
    input('switcher-q').select();
    return;
  }
  returnTo = document.activeElement;
  active = 0;
  input('switcher-q').value = '';
  $('switcher').hidden = false;
  draw();
  input('switcher-q').focus();
  // The contacts are read once when no view has read them yet.
  if (page.contactsCache == null && S.me) {
    listContacts(S.me)
      .then((list) => {
        offerContacts(list);
        if (switcherOpen()) draw();
      })
      // Without them the switcher offers the conversations, groups and channels it has.
      .catch(() => {});
  }
}

/**
 * Closes the switcher; focus goes back where it was unless `keepFocus`.
 * @param {boolean} [keepFocus]
 * @returns {void}
 */
export function closeSwitcher(keepFocus = false) {
  if (!switcherOpen()) return;
  $('switcher').hidden = true;
  $('switcher-list').replaceChildren();
  shown = [];
  const back = returnTo;
  returnTo = null;
  if (!keepFocus && back instanceof HTMLElement && back.isConnected) back.focus();
}

/**
 * Opens what an entry names, on its tab.
 * @param {SwitchEntry} entry
 * @returns {Promise<void>}
 */
export async function openEntry(entry) {
  if (entry.kind === 'contact') {
    setSelectedContact(entry.key);
    requestTab('contacts');
    return;
  }
  if (page.activeTab !== 'chat') requestTab('chat');
  if (entry.kind === 'direct') await openThread(entry.key);
  else if (entry.kind === 'group') await openGroup(entry.key);
  else await channelsApi.openChannel(entry.key);
}

/**
 * @param {number} i
 * @returns {void}
 */
function choose(i) {
  const entry = shown[i];
  if (!entry) return;
  closeSwitcher(true);
  openEntry(entry).catch((e) => toast(short(e instanceof Error ? e.message : String(e), 120), 'err'));
  const composer = entry.kind === 'contact' ? null : document.getElementById('cmp-text');
  if (composer && composer.offsetParent !== null) composer.focus();
}

/**
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onKey(e) {
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    if (shown.length === 0) return;
    active = (active + (e.key === 'ArrowDown' ? 1 : shown.length - 1)) % shown.length;
    for (const li of $('switcher-list').children) li.setAttribute('aria-selected', li.id === 'sw-opt-' + active ? 'true' : 'false');
    input('switcher-q').setAttribute('aria-activedescendant', 'sw-opt-' + active);
    document.getElementById('sw-opt-' + active)?.scrollIntoView({ block: 'nearest' });
  } else if (e.key === 'Enter') {
    e.preventDefault();
    if (!e.repeat) choose(active);
  } else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    closeSwitcher();
  } else if (e.key === 'Tab') {
    // The field is the dialog's one stop.
    e.preventDefault();
  }
}

/**
 * @returns {void}
 */
function wireSwitcher() {
  if (wired) return;
  wired = true;
  const field = input('switcher-q');
  field.addEventListener('input', () => {
    active = 0;
    draw();
  });
  field.addEventListener('keydown', onKey);
  const list = $('switcher-list');
  // A click picks an option without taking focus from the field.
  list.addEventListener('mousedown', (e) => e.preventDefault());
  list.addEventListener('click', (e) => {
    const li = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (e.target).closest('li[data-i]'));
    if (li) choose(Number(li.dataset.i));
  });
  $('switcher').addEventListener('mousedown', (e) => {
    if (e.target === $('switcher')) closeSwitcher();
  });
  addEscapeLayer({ isOpen: switcherOpen, close: () => closeSwitcher() }, { top: true });
  onLock(() => closeSwitcher(true));
}

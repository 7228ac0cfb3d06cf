// Workspaces: the selector and its "＋" row (create, join), the selected
// workspace's detail and channels, the channel-create row, and the member and
// workspace cards of the context pane.
import { renderContext } from '../../../widgets/context.js';
import { el } from '../../../lib/dom.js';
import { channelNameOf, presenceDotInfo } from '../../../format/social_format.js';
import { page } from '../../../state/state.js';
import { toast } from '../../../widgets/toast.js';
import { channelsApi } from '../ext.js';
import { createChannel, createWorkspace, joinWorkspace, workspaceDetail, workspaceList } from '../../../services/social.js';
import { live, liveOrSay, meOrSay, sayError, social } from './state.js';

/**
 * @param {string} tag
 * @param {Record<string, string>} attrs
 * @param {string} [text]
 * @returns {HTMLElement}
 */
function make(tag, attrs, text) {
  const node = el(tag, attrs.class, text);
  for (const [k, v] of Object.entries(attrs)) if (k !== 'class') node.setAttribute(k, v);
  return node;
}

/** @returns {HTMLSelectElement | null} */
function selector() {
  return /** @type {HTMLSelectElement | null} */ (document.getElementById('ws-select'));
}

/**
 * @param {string} id
 * @returns {HTMLInputElement}
 */
function field(id) {
  return /** @type {HTMLInputElement} */ (document.getElementById(id));
}

/**
 * Fills the selector from the list.
 * @returns {void}
 */
function renderSelector() {
  const sel = selector();
  if (!sel) return;
  const options = [new Option('— all channels —', '')];
  for (const w of social.workspaces) options.push(new Option('⚑ ' + w.name, w.workspace_id));
  sel.replaceChildren(...options);
  sel.value = social.selected ?? '';
  sel.disabled = !live();
}

/**
 * Reloads the workspace list; a selected workspace no longer listed is dropped.
 * @returns {Promise<void>}
 */
export async function refreshWorkspaces() {
  if (!live()) {
    social.workspaces = [];
  } else {
    try {
      social.workspaces = await workspaceList();
    } catch {
      // a list that cannot be read shows none; the next refresh asks again
      social.workspaces = [];
    }
  }
  if (social.selected && !social.workspaces.some((w) => w.workspace_id === social.selected)) {
    social.selected = null;
    social.detail = null;
    channelsApi.renderRail();
  }
  renderSelector();
}

/**
 * Loads the selected workspace's detail (none when unselected, not live or on error).
 * @returns {Promise<void>}
 */
export async function loadDetail() {
  const id = social.selected;
  if (!id || !live()) {
    social.detail = null;
    return;
  }
  try {
    const d = await workspaceDetail(id);
    if (social.selected !== id) return;
    social.detail = d;
  } catch {
    // no detail: the rail shows all channels until the next selection or refresh
    social.detail = null;
  }
}

/**
 * The selected workspace's channels when its detail is loaded, else null.
 * @returns {import('../ext.js').ChannelRecord[] | null}
 */
export function workspaceChannels() {
  if (!social.selected || !social.detail) return null;
  return social.detail.channels;
}

/**
 * The selector changed.
 * @param {string} value
 * @returns {Promise<void>}
 */
async function selectWorkspace(value) {
  social.selected = value || null;
  social.detail = null;
  await loadDetail();
  channelsApi.renderRail();
  const open = channelsApi.current();
  const inside = workspaceChannels();
  if (open && inside && !inside.some((c) => c.id === open)) channelsApi.closeChannelView();
  renderContext();
}

/**
 * After a create or a join: select it, reload, redraw.
 * @param {string} id
 * @returns {Promise<void>}
 */
async function adopt(id) {
  const row = document.getElementById('ws-row');
  if (row) row.hidden = true;
  field('ws-name').value = '';
  field('ws-topic').value = '';
  social.selected = id;
  social.detail = null;
  await refreshWorkspaces();
  await loadDetail();
  channelsApi.renderRail();
  renderContext();
}

/**
 * "Create" in the workspace row.
 * @returns {Promise<void>}
 */
async function onCreateWorkspace() {
  if (!liveOrSay('workspaces need')) return;
  const me = meOrSay();
  if (!me) return;
  const name = field('ws-name').value.trim().toLowerCase();
  if (!name) {
    toast('give the workspace a name', 'err');
    return;
  }
  try {
    const made = await createWorkspace({ name, topic: field('ws-topic').value.trim(), owner: me });
    await adopt(made.id);
    toast('workspace ⚑ ' + made.name + ' created — you own it', 'okay');
  } catch (e) {
    sayError(e);
  }
}

/**
 * "Join" in the workspace row: by the name of a listed workspace.
 * @returns {Promise<void>}
 */
async function onJoinWorkspace() {
  if (!liveOrSay('workspaces need')) return;
  const me = meOrSay();
  if (!me) return;
  const name = field('ws-name').value.trim().toLowerCase();
  const w = social.workspaces.find((x) => x.name === name);
  if (!w) {
    toast('no workspace with that name', 'err');
    return;
  }
  try {
    await joinWorkspace(w.workspace_id, me);
    await adopt(w.workspace_id);
    toast('joined ⚑ ' + w.name, 'okay');
  } catch (e) {
    sayError(e);
  }
}

/**
 * "＋ browse": shows or hides the channel-create row.
 * @returns {void}
 */
export function toggleChannelCreate() {
  const row = document.getElementById('community-create');
  if (!row) return;
  row.hidden = !row.hidden;
  if (!row.hidden) field('chc-name').focus();
}

/**
 * "Create" in the channel-create row.
 * @returns {Promise<void>}
 */
async function onCreateChannel() {
  if (!liveOrSay('channels need')) return;
  const me = meOrSay();
  if (!me) return;
  const name = channelNameOf(field('chc-name').value);
  if (!name) {
    toast('name must be [a-z0-9-_] ≤32', 'err');
    return;
  }
  const inWorkspace = social.selected && social.detail ? social.selected : null;
  try {
    const made = await createChannel({ name, topic: field('chc-topic').value.trim(), creator: me }, inWorkspace);
    field('chc-name').value = '';
    field('chc-topic').value = '';
    const row = document.getElementById('community-create');
    if (row) row.hidden = true;
    await channelsApi.refreshChannels();
    if (social.selected) {
      await loadDetail();
      channelsApi.renderRail();
    }
    await channelsApi.openChannel(made.id || name);
    toast('#' + made.name + ' created', 'okay');
  } catch (e) {
    sayError(e);
  }
}

/**
 * Enter in a row's field runs its first action.
 * @param {HTMLInputElement} input
 * @param {() => unknown} action
 * @returns {void}
 */
function onEnter(input, action) {
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      action();
    }
  });
}

/**
 * The selector, its "＋" and the workspace row, for the rail's workspace bar.
 * @returns {HTMLElement[]}
 */
export function workspaceBar() {
  const sel = /** @type {HTMLSelectElement} */ (make('select', { id: 'ws-select', class: 'ws-select', 'aria-label': 'workspace' }));
  sel.addEventListener('change', () => { selectWorkspace(sel.value); });
  const plus = make('button', { id: 'btn-ws-plus', class: 'btn mini', type: 'button', title: 'create or join a workspace', 'aria-label': 'create or join a workspace', 'aria-expanded': 'false' }, '＋');
  const line = make('div', { class: 'ws-line' });
  line.append(sel, plus);

  const row = make('div', { id: 'ws-row', class: 'ws-row' });
  row.hidden = true;
  const name = /** @type {HTMLInputElement} */ (make('input', { id: 'ws-name', type: 'text', placeholder: 'workspace name', 'aria-label': 'workspace name', autocomplete: 'off', spellcheck: 'false' }));
  const topic = /** @type {HTMLInputElement} */ (make('input', { id: 'ws-topic', type: 'text', placeholder: 'topic (optional)', 'aria-label': 'workspace topic', autocomplete: 'off' }));
  const create = make('button', { id: 'btn-ws-create', class: 'btn mini primary', type: 'button' }, 'Create');
  const join = make('button', { id: 'btn-ws-join', class: 'btn mini', type: 'button' }, 'Join');
  create.addEventListener('click', () => { onCreateWorkspace(); });
  join.addEventListener('click', () => { onJoinWorkspace(); });
  onEnter(name, onCreateWorkspace);
  onEnter(topic, onCreateWorkspace);
  const buttons = make('div', { class: 'ws-row-btns' });
  buttons.append(create, join);
  row.append(name, topic, buttons);
  plus.addEventListener('click', () => {
    row.hidden = !row.hidden;
    plus.setAttribute('aria-expanded', String(!row.hidden));
    if (!row.hidden) name.focus();
  });
  return [line, row];
}

/**
 * Fills the channel-create row.
 * @param {HTMLElement} row
 * @returns {void}
 */
export function buildChannelCreate(row) {
  const name = /** @type {HTMLInputElement} */ (make('input', { id: 'chc-name', type: 'text', placeholder: '#name', 'aria-label': 'new channel name', autocomplete: 'off', spellcheck: 'false' }));
  const topic = /** @type {HTMLInputElement} */ (make('input', { id: 'chc-topic', type: 'text', placeholder: 'topic', 'aria-label': 'new channel topic', autocomplete: 'off' }));
  const create = make('button', { id: 'btn-chc-create', class: 'btn mini primary', type: 'button' }, 'Create');
  create.addEventListener('click', () => { onCreateChannel(); });
  onEnter(name, onCreateChannel);
  onEnter(topic, onCreateChannel);
  row.classList.add('chc-row');
  row.replaceChildren(name, topic, create);
}

/**
 * The member list of the selected workspace's detail, owner tagged.
 * @param {string} subtitle
 * @returns {HTMLElement}
 */
function memberList(subtitle) {
  const wrap = make('div', { class: 'ws-members' });
  const title = make('div', { class: 'card-title sub' });
  title.append(make('span', { class: 'dot' }), 'Members', make('span', { class: 'dim small ws-sub' }, subtitle));
  const list = make('ul', { class: 'member-list', 'aria-label': 'members' });
  const d = social.detail;
  for (const handle of d ? d.members : []) {
    const li = make('li', { class: 'member' });
    const dot = presenceDotInfo(social.presence[handle]);
    li.append(make('span', { class: 'pres-dot ' + dot.cls, title: dot.title, role: 'img', 'aria-label': dot.title }),
      make('span', { class: 'member-handle' }, '@' + handle));
    if (d && handle === d.owner) li.append(make('span', { class: 'chip tag-owner' }, 'owner'));
    list.append(li);
  }
  wrap.append(title, list);
  return wrap;
}

/**
 * The members card after the channel card (a workspace is selected).
 * @returns {Node[]}
 */
export function channelContextCards() {
  if (!social.selected || !social.detail) return [];
  const card = make('div', { class: 'cx-card ws-card' });
  card.append(memberList('presence: beacons ≤ 90s'));
  return [card];
}

/**
 * The workspace card that leads the default context pane in the chat tab.
 * @returns {string | null}
 */
export function workspaceLead() {
  if (page.activeTab !== 'chat' || channelsApi.current() || !social.selected || !social.detail) return null;
  const w = social.workspaces.find((x) => x.workspace_id === social.selected);
  if (!w) return null;
  const card = make('div', { class: 'cx-card ws-card' });
  const title = make('div', { class: 'card-title' });
  title.append(make('span', { class: 'dot' }), '⚑ ' + w.name);
  const rows = [['topic', w.topic || '—'], ['channels', String(social.detail.channels.length)]];
  card.append(title);
  for (const [k, v] of rows) {
    const row = make('div', { class: 'cx-row' });
    row.append(make('span', { class: 'cx-k' }, k), make('span', { class: 'cx-v' }, v));
    card.append(row);
  }
  card.append(memberList('presence ≤ 90s'));
  return card.outerHTML;
}

/**
 * Handles known to the workspace layer, for mention completion.
 * @returns {string[][]}
 */
export function workspaceHandles() {
  const listed = social.workspaces.find((w) => w.workspace_id === social.selected);
  return [social.detail ? social.detail.members : [], listed ? listed.members : []];
}

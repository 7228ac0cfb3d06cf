// The chat tab: wires the rail, the thread, the composer and the groups, and
// plugs them into the shell (tab hooks, main-view loaders, context pane,
// Escape).
import { promptDialog } from '../../widgets/dialog.js';
import { $ } from '../../lib/dom.js';
import { addEscapeFallback, onLock, onMainEntered, onSettingsSaved, registerTab } from '../../state/view_surface.js';
import { normaliseHandle } from '../../format/chat_format.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { requestTab } from '../../state/navigation.js';
import { toast } from '../../widgets/toast.js';
import { closeAttachMenus, composerIdentity, drawChip, wireComposer } from './composer.js';
import { chatContext } from './context_cards.js';
import { addContextCase } from '../../widgets/context.js';
import { leaveGroup, openGroup, refreshGroups, renderGroupThread, sendGroupComposed, syncGroup } from './groups.js';
import { wireExportAndDrop } from './export_drop.js';
import { wireHeader } from './header.js';
import { listings } from './locked.js';
import { openThread, showChatEmpty, closeChat } from './open.js';
import { pollChat } from './poll.js';
import { filterConvos, refreshConvos } from './rail.js';
import { wireChatSearch } from './search.js';
import { chat, ensureChatSettings } from './state.js';
import { provideGroupThread, provideMediaRedraw, runChatShown } from './extensions.js';
import { NEAR_BOTTOM_PX, nearBottom, renderThread, scrollToBottom } from './thread.js';
import { jumpToLatest } from './thread_window.js';

/**
 * What the tab does when shown: conversations, groups, then the extras.
 * @returns {Promise<void>}
 */
async function showChat() {
  await refreshConvos();
  await refreshGroups();
  runChatShown();
}

/**
 * Redraws the open thread after a media load, keeping the reader's place.
 * @returns {void}
 */
function redrawAfterMedia() {
  if (page.activeTab !== 'chat') return;
  if (!page.activePeer || !chat.threadCache) return;
  const stick = nearBottom();
  renderThread({ keepScroll: true });
  if (stick) scrollToBottom();
}

/**
 * "＋": asks for a handle and opens that conversation.
 * @returns {Promise<void>}
 */
async function newConversation() {
  const answer = await promptDialog({ title: 'New conversation', text: 'peer handle:', value: 'bob', confirmLabel: 'Open' });
  if (answer == null) return;
  const peer = normaliseHandle(answer);
  if (!peer) return;
  openThread(peer);
}

/**
 * A picture between its bubble size and a larger one; the bubble widens with it.
 * @param {Element} img
 * @returns {void}
 */
function toggleZoom(img) {
  const on = img.classList.toggle('zoomed');
  img.closest('li.msg')?.classList.toggle('has-zoom', on);
}

/**
 * "Copy path" on a paid card whose file the card cannot show.
 * @param {string} path
 * @returns {Promise<void>}
 */
async function copyPath(path) {
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(path);
    toast('path copied', 'okay');
  } catch {
    toast('clipboard blocked — the file is at ' + path, 'err');
  }
}

/**
 * Clicks inside the thread: image zoom, unlock buttons and a paid card's file.
 * @param {Event} e
 * @returns {void}
 */
function onThreadClick(e) {
  const t = /** @type {HTMLElement} */ (e.target);
  const img = t.closest('img.media-img');
  if (img) {
    toggleZoom(img);
    return;
  }
  const copy = /** @type {HTMLElement | null} */ (t.closest('button[data-copy-path]'));
  if (copy) {
    copyPath(copy.dataset.copyPath ?? '');
    return;
  }
  if (t.closest('button[data-open-files]')) {
    requestTab('files');
    return;
  }
  const unlock = /** @type {HTMLButtonElement | null} */ (t.closest('button[data-unlock]'));
  if (unlock && !unlock.disabled && listings.unlock) listings.unlock(unlock.dataset.unlock ?? '', unlock);
}

/**
 * Settings saved with another identity: the open conversation, and a value
 * staged in it, belong to the identity that opened it, so the chat closes.
 * @returns {void}
 */
function applySavedSettings() {
  const openedAs = composerIdentity();
  if (openedAs !== null && openedAs !== (S.me ?? '')) closeChat();
}

/**
 * @returns {void}
 */
export function wireChat() {
  ensureChatSettings();
  wireHeader();
  wireExportAndDrop();
  wireComposer();
  drawChip();
  showChatEmpty();
  provideMediaRedraw(redrawAfterMedia);
  provideGroupThread({ poll: syncGroup, send: sendGroupComposed, redraw: renderGroupThread });

  $('chat-search').addEventListener('input', filterConvos);
  wireChatSearch();
  $('btn-new-chat').addEventListener('click', newConversation);
  $('btn-groups-refresh').addEventListener('click', () => refreshGroups());
  $('convo-list').addEventListener('click', (e) => {
    const row = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (e.target).closest('button[data-peer]'));
    if (row) openThread(row.dataset.peer ?? '');
  });
  $('group-list').addEventListener('click', (e) => {
    const t = /** @type {HTMLElement} */ (e.target);
    const leave = /** @type {HTMLElement | null} */ (t.closest('button[data-leave]'));
    if (leave) {
      leaveGroup(leave.dataset.leave ?? '');
      return;
    }
    const row = /** @type {HTMLElement | null} */ (t.closest('button[data-group]'));
    if (row) openGroup(row.dataset.group ?? '');
  });
  $('btn-new-msgs').addEventListener('click', () => { jumpToLatest().catch((err) => toast(String(err), 'err')); });
  $('chat-msgs').addEventListener('click', onThreadClick);
  // Pictures take their height once loaded: a reader who was at the bottom stays there.
  $('chat-msgs').addEventListener('load', (e) => {
    const img = /** @type {HTMLElement} */ (e.target);
    const sc = $('chat-scroll');
    if (sc.scrollTop + sc.clientHeight >= sc.scrollHeight - img.offsetHeight - NEAR_BOTTOM_PX) scrollToBottom();
  }, true);
  $('chat-msgs').addEventListener('keydown', (e) => {
    const t = /** @type {HTMLElement} */ (e.target);
    if ((e.key === 'Enter' || e.key === ' ') && t.matches('img.media-img')) {
      e.preventDefault();
      toggleZoom(t);
    }
  });

  registerTab('chat', { show: showChat, poll: pollChat, leave: closeAttachMenus });
  onMainEntered(() => refreshGroups());
  onMainEntered(() => refreshConvos());
  addContextCase(chatContext);
  addEscapeFallback(closeAttachMenus);
  onLock(closeChat);
  onSettingsSaved(applySavedSettings);
}

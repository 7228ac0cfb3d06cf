// The chat main area's states — empty, a direct conversation, a group, a
// channel — and the moves between them.
import { listContacts } from '../../services/contacts.js';
import { renderContext } from '../../widgets/context.js';
import { $ } from '../../lib/dom.js';
import { S } from '../../state/settings.js';
import { closedConversation, offerContacts, openedDirect, page } from '../../state/state.js';
import { closeAttachMenus, conversationKey, dropStaged, holdComposerFor } from './composer.js';
import { resetAnchorChip, updateMuteButton } from './header.js';
import { forgetDrawn } from './list_draw.js';
import { pollChat } from './poll.js';
import { markDrawnRead } from './read_mark.js';
import { refreshConvos, renderConvos } from './rail.js';
import { chat, ensureChatSettings } from './state.js';
import { closeExtensionViews } from './extensions.js';
import { setPill } from './thread.js';
import { wireThreadWindow } from './thread_window.js';

export const DM_SUBTITLE = 'encrypted · e2e · hash-chained';
export const DM_PLACEHOLDER = 'write an encrypted message…  (Enter to send · Shift+Enter = newline)';
export const GROUP_PLACEHOLDER = 'message the group…  (Enter to send · Shift+Enter = newline)';

/**
 * @param {'empty' | 'thread' | 'channel'} which
 * @returns {void}
 */
function showMain(which) {
  $('chat-empty').hidden = which !== 'empty';
  $('chat-thread-view').hidden = which !== 'thread';
  $('chat-channel-view').hidden = which !== 'channel';
}

/**
 * Shows the empty view and hides the two others.
 * @returns {void}
 */
export function showChatEmpty() {
  showMain('empty');
}

/**
 * Shows the thread view with its header.
 * @param {{avatar: string, name: string, sub: string, placeholder: string, nameIsLink: boolean}} head
 * @returns {void}
 */
export function showThreadView(head) {
  showMain('thread');
  $('th-avatar').textContent = head.avatar;
  const name = $('th-name');
  name.textContent = head.name;
  name.classList.toggle('link', head.nameIsLink);
  name.title = head.nameIsLink ? 'open this contact' : '';
  $('th-sub').textContent = head.sub;
  /** @type {HTMLTextAreaElement} */ ($('cmp-text')).placeholder = head.placeholder;
  // Mute, anchor and verify belong to direct conversations.
  for (const id of ['btn-th-mute', 'btn-th-anchor', 'btn-th-verify']) $(id).hidden = !head.nameIsLink;
}

/**
 * Shows the channel view (the channel family draws into it).
 * @returns {void}
 */
export function showChannelView() {
  showMain('channel');
}

/**
 * Opens a direct conversation: header, anchor chip, then one poll and the
 * read mark.
 * @param {string} peer
 * @returns {Promise<void>}
 */
export async function openThread(peer) {
  ensureChatSettings();
  wireThreadWindow();
  const again = page.activePeer === peer;
  if (!again) dropStaged();
  holdComposerFor(conversationKey('dm', peer));
  // A channel post's thread would hide the peer's card, which is what the
  // user checks before paying.
  closeExtensionViews();
  openedDirect(peer);
  $('cx-head').textContent = 'Context';
  showThreadView({
    avatar: peer ? Array.from(peer)[0].toUpperCase() : '?',
    name: '@' + peer,
    sub: DM_SUBTITLE,
    placeholder: DM_PLACEHOLDER,
    nameIsLink: true,
  });
  if (!again) {
    // Another conversation's, group's or channel's bubbles must not stay up
    // while this one loads.
    chat.threadCache = null;
    chat.lastThreadCount = 0;
    chat.lastThreadTotal = 0;
    forgetDrawn($('chat-msgs'));
    $('chat-msgs').replaceChildren();
    setPill(false);
  }
  resetAnchorChip();
  updateMuteButton();
  closeAttachMenus();
  renderConvos();
  renderContext();
  if (page.contactsCache == null) loadContactsForCard(peer);
  await pollChat();
  await refreshConvos();
  // Read is what the poll drew (nothing when it was dropped for a receive
  // under way), and only in a window the user sees.
  markDrawnRead(peer);
}

/**
 * The verification card reads the contact list; read it when no view has yet.
 * @param {string} peer
 * @returns {Promise<void>}
 */
async function loadContactsForCard(peer) {
  try {
    const list = await listContacts(S.me ?? '');
    offerContacts(list);
    if (page.selectedPeer === peer) renderContext();
  } catch {
    // the card shows the peer as unpinned
  }
}

/**
 * Returns the main area to the empty view and drops the open conversation.
 * @returns {void}
 */
export function closeChat() {
  closedConversation();
  dropStaged();
  holdComposerFor(null);
  closeExtensionViews();
  $('cx-head').textContent = 'Context';
  chat.threadCache = null;
  chat.lastThreadCount = 0;
  chat.lastThreadTotal = 0;
  forgetDrawn($('chat-msgs'));
  $('chat-msgs').replaceChildren();
  setPill(false);
  showChatEmpty();
  renderContext();
}

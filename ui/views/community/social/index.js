// The social layer over the community channels: workspaces, presence and
// typing, threads, reactions, pins, search, mentions, and phone pairing.
import { listContacts } from '../../../services/contacts.js';
import { $ } from '../../../lib/dom.js';
import { S } from '../../../state/settings.js';
import { offerContacts, page } from '../../../state/state.js';
import { addEscapeFallback, addEscapeLayer, onSettingsSaved } from '../../../state/view_surface.js';
import { addContextCase, addContextLead } from '../../../widgets/context.js';
import { renderContext } from '../../../widgets/context.js';
import { onAfterSend, onChatShown, onCloseViews, onComposerKey, onPoll, onTyping, providePresenceDot } from '../../chat/extensions.js';
import { channelsApi, socialExt } from '../ext.js';
import { closeMentions, buildMentionPopup, mentionOpenFor, wireMentions } from './mentions.js';
import { buildPairChip, buildPairingCard, closePairing, pairingOpen } from './pairing.js';
import { clearPins, loadPins } from './pins.js';
import { clearTypingMark, presenceBeacon, presenceDot, refreshPresence, typingBeacon, updateTypingChip } from './presence.js';
import { buildPicker, closePicker, pickerOpen, postExtras } from './reactions.js';
import { buildSearch, closeSearch, searchOpen } from './search.js';
import { closeThread, openThread, refreshThread, threadContext, threadShown } from './thread.js';
import { buildChannelCreate, channelContextCards, loadDetail, refreshWorkspaces, toggleChannelCreate, workspaceBar, workspaceChannels, workspaceLead } from './workspaces.js';

/**
 * Mention completion offers the contacts too: read them once when no view has.
 * @returns {Promise<void>}
 */
async function loadContactHandles() {
  if (page.contactsCache != null || !S.me || !channelsApi.live()) return;
  try {
    const list = await listContacts(S.me);
    offerContacts(list);
  } catch {
    // mentions then offer the workspace and the rail only
  }
}

/**
 * Showing the chat tab: workspaces, their detail, the rail; a beacon and
 * fresh presence.
 * @returns {Promise<void>}
 */
async function refreshOnChatShown() {
  loadContactHandles();
  await refreshWorkspaces();
  await loadDetail();
  channelsApi.renderRail();
  presenceBeacon();
  await refreshPresence(true);
}

/**
 * Wires the social layer into the chat tab and fills `socialExt`.
 * @returns {void}
 */
export function wireSocial() {
  Object.assign(socialExt, {
    postExtras,
    openThread,
    refreshThread,
    closeThread,
    threadShown,
    loadPins,
    workspaceChannels,
    channelContextCards,
    toggleChannelCreate,
    wireMentions,
    mentionOpenFor,
    closeSearch,
    refreshPresence,
    refreshWorkspaces,
  });

  const layer = $('social-layer');
  const bar = $('community-ws-bar');
  bar.classList.add('ws-bar');
  const search = buildSearch(layer);
  const pair = buildPairChip(layer);
  const [line, row] = workspaceBar();
  const tools = document.createElement('div');
  tools.className = 'ws-tools';
  tools.append(search, pair);
  bar.replaceChildren(line, row, tools);
  buildChannelCreate($('community-create'));
  buildPicker(layer);
  buildMentionPopup(layer);
  buildPairingCard($('drawer-pairing'));

  const direct = /** @type {HTMLTextAreaElement} */ ($('cmp-text'));
  wireMentions(direct);
  onComposerKey((box) => mentionOpenFor(box));
  onTyping(() => typingBeacon());
  onAfterSend(() => clearTypingMark());
  onPoll(() => refreshPresence(false));
  onPoll(() => presenceBeacon());
  onPoll(() => updateTypingChip());
  onChatShown(refreshOnChatShown);
  onCloseViews(() => {
    closeThread();
    closeMentions();
    closePicker();
    clearPins();
  });
  providePresenceDot(presenceDot);

  addContextCase(threadContext, { first: true });
  addContextLead(workspaceLead);
  // Escape closes the search drawer first, then the pairing panel, then the picker.
  addEscapeLayer({ isOpen: searchOpen, close: closeSearch });
  addEscapeLayer({ isOpen: pairingOpen, close: closePairing });
  addEscapeLayer({ isOpen: pickerOpen, close: () => closePicker(true) });
  addEscapeFallback(closeMentions);
  onSettingsSaved(async (modeChanged) => {
    if (!modeChanged) return;
    await refreshWorkspaces();
    await loadDetail();
    await loadPins();
    renderContext();
  });
}

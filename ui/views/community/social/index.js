// The social layer over the community channels: workspaces, presence and
// typing, threads, reactions, pins, search, mentions, and phone pairing.
import { listContacts } from '../../../services/contacts.js';
import { $ } from '../../../lib/dom.js';
import { S } from '../../../state/settings.js';
import { page } from '../../../state/state.js';
import { contextCases, contextLeads, escapeFallbacks, escapeLayers, settingsSavedListeners } from '../../../state/view_surface.js';
import { renderContext } from '../../../widgets/context.js';
import { chatExt } from '../../chat/state.js';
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
    if (page.contactsCache == null) page.contactsCache = list;
  } catch {
    // mentions then offer the workspace and the rail only
  }
}

/**
 * Showing the chat tab: workspaces, their detail, the rail; a beacon and
 * fresh presence.
 * @returns {Promise<void>}
 */
async function onChatShown() {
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
  chatExt.composerKeys.push((box) => mentionOpenFor(box));
  chatExt.typing.push(() => typingBeacon());
  chatExt.afterSend.push(() => clearTypingMark());
  chatExt.pollExtras.push(() => refreshPresence(false), () => presenceBeacon(), () => updateTypingChip());
  chatExt.tabShown.push(onChatShown);
  chatExt.closeViews.push(() => {
    closeThread();
    closeMentions();
    closePicker();
    clearPins();
  });
  chatExt.presenceDot = presenceDot;

  contextCases.unshift(threadContext);
  contextLeads.push(workspaceLead);
  // Escape closes the search drawer first, then the pairing panel, then the picker.
  escapeLayers.push(
    { isOpen: searchOpen, close: closeSearch },
    { isOpen: pairingOpen, close: closePairing },
    { isOpen: pickerOpen, close: () => closePicker(true) });
  escapeFallbacks.push(closeMentions);
  settingsSavedListeners.push(async (modeChanged) => {
    if (!modeChanged) return;
    await refreshWorkspaces();
    await loadDetail();
    await loadPins();
    renderContext();
  });
}

// Community channels: the COMMUNITY rail section, the channel feed and
// composer, roles and slow mode, and locked content. Wiring only: fills the
// seam with the social layer and plugs into the messenger's hooks.
import { $ } from '../../../lib/dom.js';
import { onMainEntered, onSettingsSaved } from '../../../state/view_surface.js';
import { addContextCase } from '../../../widgets/context.js';
import { page } from '../../../state/state.js';
import { listings } from '../../chat/locked.js';
import { closeChat } from '../../chat/open.js';
import { onChatShown, onCloseViews, onPoll, provideChannelFeed } from '../../chat/extensions.js';
import { channelsApi, socialExt } from '../ext.js';
import { channelContext } from './context.js';
import { joinChannel, loadPosts, openChannel, postToChannel, probe, refreshChannels } from './flow.js';
import { fillMockListings, findMockRoot, refreshListings, sealReal, unlockListing } from './listings.js';
import { renderRail, wireRail } from './rail.js';
import { ch, channelName, live, mode } from './state.js';
import { buildChannelView, renderChannelHeader, toggleUnsigned } from './view.js';

/**
 * Opens the thread of a post, from the post itself or its reply badge.
 * @param {Event} e
 * @returns {void}
 */
function onFeedClick(e) {
  const t = /** @type {HTMLElement} */ (e.target);
  const id = page.activeChannel;
  if (!id) return;
  const badge = /** @type {HTMLElement | null} */ (t.closest('button[data-thread]'));
  if (badge) {
    socialExt.openThread(id, Number(badge.dataset.thread));
    return;
  }
  const unfold = /** @type {HTMLElement | null} */ (t.closest('button[data-unfold]'));
  if (unfold) {
    toggleUnsigned(unfold.dataset.unfold ?? '');
    return;
  }
  // Buttons and fields inside a post (reactions, actions) do their own thing.
  if (t.closest('button, a, input, textarea, select, [role="menu"], [role="dialog"]')) return;
  // A folded unsigned post opens only through its own button.
  const post = /** @type {HTMLElement | null} */ (t.closest('li.ch-post:not(.folded)'));
  if (post) socialExt.openThread(id, Number(post.dataset.seq));
}

/**
 * Enter on a focused post opens its thread.
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onFeedKey(e) {
  const t = /** @type {HTMLElement} */ (e.target);
  if (e.key !== 'Enter' || !t.matches('li.ch-post:not(.folded)') || !page.activeChannel) return;
  e.preventDefault();
  socialExt.openThread(page.activeChannel, Number(t.dataset.seq));
}

/**
 * Enter without Shift posts, unless the mention list takes it.
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onComposerKey(e) {
  const box = /** @type {HTMLTextAreaElement} */ (e.target);
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
  if (socialExt.mentionOpenFor(box)) return;
  e.preventDefault();
  if (!(/** @type {HTMLButtonElement} */ ($('btn-ch-post'))).disabled) postToChannel();
}

/**
 * Redraws the rail section when its active row no longer names the open channel.
 * @returns {void}
 */
function syncRailMark() {
  const marked = /** @type {HTMLElement | null} */ (document.querySelector('#community-channels .ch-row.active button'));
  if ((marked?.dataset.channel ?? null) !== page.activeChannel) renderRail();
}

/**
 * The chat's open view closed: drop the channel's drawing.
 * @returns {void}
 */
function dropChannelView() {
  ch.drawn = [];
  delete $('ch-feed').dataset.channel;
  $('ch-feed').replaceChildren();
  renderRail();
}

/**
 * Work when the main view is entered: what the tools can do, then channels,
 * workspaces, and listings when the chat tab is up.
 * @returns {Promise<void>}
 */
async function loadOnEntry() {
  await probe();
  await findMockRoot();
  await refreshChannels();
  // A failed workspace read already leaves the selector empty; nothing is left to reject.
  socialExt.refreshWorkspaces().catch(() => {});
  if (page.activeTab === 'chat') await refreshListings();
}

/**
 * After the settings drawer saves: a changed mode (or the chat tab shown)
 * probes again and reloads everything the mode decides.
 * @param {boolean} modeChanged
 * @returns {Promise<void>}
 */
async function applySavedSettings(modeChanged) {
  if (!modeChanged && page.activeTab !== 'chat') return;
  await probe();
  await refreshChannels();
  await refreshListings();
  if (page.activeChannel) {
    renderChannelHeader();
    await loadPosts(true);
  }
}

/**
 * Wires the channel family into the chat tab and fills `channelsApi`.
 * @returns {void}
 */
export function wireChannels() {
  Object.assign(channelsApi, {
    mode,
    live,
    current: () => page.activeChannel,
    channelName,
    currentPosts: () => ch.drawn,
    refreshChannels,
    openChannel,
    loadPosts,
    renderRail: () => renderRail(),
    closeChannelView: () => {
      if (page.activeChannel) closeChat();
    },
  });
  fillMockListings();
  listings.unlock = (id, btn) => unlockListing(id, btn);
  listings.sealReal = sealReal;

  $('rail-community').hidden = false;
  buildChannelView();
  renderRail();
  wireRail(openChannel);
  const box = /** @type {HTMLTextAreaElement} */ ($('ch-text'));
  box.addEventListener('keydown', onComposerKey);
  // The social layer wires itself right after this family.
  queueMicrotask(() => socialExt.wireMentions(box));
  $('btn-ch-post').addEventListener('click', () => postToChannel());
  $('btn-ch-refresh').addEventListener('click', () => loadPosts(true));
  $('btn-ch-join').addEventListener('click', () => joinChannel());
  $('ch-feed').addEventListener('click', onFeedClick);
  $('ch-feed').addEventListener('keydown', onFeedKey);
  // A conversation or group opened from the rail: the channel row loses its mark
  // (at once after a click, else at the next poll).
  for (const list of ['convo-list', 'group-list']) {
    $(list).addEventListener('click', () => setTimeout(() => renderRail(), 0));
  }
  onPoll(syncRailMark);

  provideChannelFeed({
    live,
    poll: async () => {
      if (!live()) return;
      await loadPosts(false);
      await socialExt.refreshThread();
    },
  });
  onChatShown(() => refreshChannels());
  // Locked cards in a conversation need the listings even when the main view
  // was entered on another tab.
  onChatShown(() => refreshListings());
  onCloseViews(dropChannelView);
  addContextCase(channelContext);
  onMainEntered(loadOnEntry);
  onSettingsSaved(applySavedSettings);
}

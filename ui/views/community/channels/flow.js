// What the channel family does: probe the publishing tools, refresh the
// channel list, open a channel, load its posts, post, and Join (anchor the
// channel digest).
import { isMissingError, seededChannels } from '../../../format/channel_format.js';
import { channelDigest, channelList, channelPost, channelRead, publishingCaps } from '../../../services/social.js';
import { renderContext } from '../../../widgets/context.js';
import { $, button } from '../../../lib/dom.js';
import { short } from '../../../format/format.js';
import { S, saveSettings } from '../../../state/settings.js';
import { openedChannel, page } from '../../../state/state.js';
import { toast } from '../../../widgets/toast.js';
import { closeAttachMenus, dropStaged } from '../../chat/composer.js';
import { showChannelView } from '../../chat/open.js';
import { renderGroups } from '../../chat/groups.js';
import { renderConvos } from '../../chat/rail.js';
import { chat } from '../../chat/state.js';
import { socialExt } from '../ext.js';
import { forgetFeedWindow } from './feed_window.js';
import { MOCK_CHANNELS, mockPostsOf } from './mock.js';
import { renderRail } from './rail.js';
import { loadChannelMeta, startSlowTicker, updateSlowMode } from './roles.js';
import { ch, channelName, channelOf, live, mode } from './state.js';
import { channelNote, renderChannelHeader, renderChannelPosts } from './view.js';

/**
 * @param {unknown} e
 * @returns {string}
 */
export function errText(e) {
  return e instanceof Error ? e.message : String(e);
}

/**
 * Asks the host which publishing tools work; any failure means none.
 * @returns {Promise<void>}
 */
export async function probe() {
  const caps = await publishingCaps();
  ch.caps.dovovud = caps.dovovud;
  ch.caps.channels = caps.channels;
  ch.caps.seal = caps.seal;
  ch.caps.probed = true;
}

/**
 * Rebuilds the channel list from the current source; an empty list becomes
 * the default communities, and the very first one opens "general".
 * @returns {Promise<void>}
 */
export async function refreshChannels() {
  ch.offline = false;
  const m = mode('channels');
  if (m === 'real') {
    try {
      ch.list = await channelList();
    } catch {
      ch.list = [];
      ch.offline = true;
    }
  } else if (m === 'mock') {
    ch.list = MOCK_CHANNELS.map((c) => ({ ...c, posts: (c.posts ?? 0) + (ch.myMock[c.id]?.length ?? 0) }));
  } else {
    ch.list = [];
  }
  if (ch.list.length === 0) {
    ch.list = seededChannels();
    if (!S.comms_seeded && !page.activeChannel && !page.activePeer && !page.activeGroup) {
      S.comms_seeded = true;
      saveSettings();
      openChannel('general');
    }
  }
  renderRail();
  if (page.activeChannel) {
    renderChannelHeader();
    if (page.activeTab === 'chat') renderContext();
  }
}

/**
 * The seen-count map of the settings, made afresh when a stored one is not an object.
 * @returns {Record<string, number>}
 */
function seenMap() {
  if (!S.chSeen || typeof S.chSeen !== 'object' || Array.isArray(S.chSeen)) S.chSeen = {};
  return S.chSeen;
}

/**
 * Stores the open channel's post count as seen.
 * @param {string} id
 * @returns {void}
 */
function markChannelRead(id) {
  const c = channelOf(id);
  if (!c || c.posts == null) return;
  seenMap()[id] = c.posts;
  saveSettings();
  renderRail();
}

/**
 * Opens a channel in the main area, closing any conversation or group.
 * @param {string} id
 * @returns {Promise<void>}
 */
export async function openChannel(id) {
  if (!id) return;
  dropStaged();
  openedChannel(id);
  // A channel opens at its newest posts, whatever was read of it before.
  forgetFeedWindow();
  chat.threadCache = null;
  socialExt.closeThread();
  $('cx-head').textContent = 'Context';
  showChannelView();
  closeAttachMenus();
  socialExt.closeSearch();
  renderConvos();
  renderGroups();
  renderRail();
  await refreshChannels();
  if (page.activeChannel !== id) return;
  renderChannelHeader();
  await loadPosts(true);
  if (page.activeChannel !== id) return;
  await socialExt.loadPins();
  renderContext();
  markChannelRead(id);
}

/**
 * Loads the open channel's posts (live mode reads the server) and draws them.
 * Without force a failed read keeps the previous feed.
 * @param {boolean} force
 * @returns {Promise<void>}
 */
export async function loadPosts(force) {
  const id = page.activeChannel;
  if (!id) return;
  const real = live();
  if (real) {
    try {
      const posts = await channelRead(id);
      if (page.activeChannel !== id) return;
      ch.posts[id] = posts;
      await loadChannelMeta(id);
      startSlowTicker();
    } catch (e) {
      if (page.activeChannel !== id) return;
      const err = errText(e);
      if (isMissingError(err)) {
        ch.missing.add(id);
        renderRail();
        if (force) channelNote('#' + channelName(id) + ' — not available on this relay');
      } else if (force) {
        channelNote('rerozoz channels pending — ' + short(err, 90));
      }
      return;
    }
    if (page.activeChannel !== id) return;
  }
  renderChannelPosts();
  if (real) updateSlowMode();
}

/**
 * Posts the composer's text to the open channel.
 * @returns {Promise<void>}
 */
export async function postToChannel() {
  const id = page.activeChannel;
  const box = /** @type {HTMLTextAreaElement} */ ($('ch-text'));
  const text = box.value.trim();
  if (!id || !text) return;
  box.value = '';
  if (live()) {
    try {
      await channelPost(S.me ?? '', id, text);
    } catch (e) {
      toast(short(errText(e), 120), 'err');
      return;
    }
    await loadPosts(false);
    updateSlowMode();
    const c = channelOf(id);
    if (c && c.posts != null) {
      seenMap()[id] = c.posts + 1;
      saveSettings();
    }
    await refreshChannels();
    await socialExt.refreshPresence(true);
    return;
  }
  const mine = ch.myMock[id] ?? (ch.myMock[id] = []);
  const seq = mockPostsOf(id).length + mine.length + 1;
  mine.push({ seq, post_id: id + ':' + seq, author: S.me ?? '', body: text, ts: Date.now(), sig_ok: true });
  renderChannelPosts();
  const c = channelOf(id);
  if (c) c.posts = (c.posts ?? 0) + 1;
  renderRail();
  renderContext();
  toast('posted (mock — veskpub channels pending)', 'okay');
}

/**
 * "Join": in live mode anchors the channel digest and reads the live feed.
 * @returns {Promise<void>}
 */
export async function joinChannel() {
  const id = page.activeChannel;
  if (!id) return;
  const name = channelName(id);
  if (!live()) {
    toast('joined #' + name + ' (mock)', 'okay');
    return;
  }
  const btn = button('btn-ch-join');
  btn.disabled = true;
  btn.textContent = 'anchoring…';
  try {
    const tx = await channelDigest(id);
    const c = channelOf(id);
    if (tx && c) {
      c.digest_tx = tx;
      if (page.activeChannel === id) {
        renderChannelHeader();
        renderContext();
      }
    }
    await loadPosts(true);
    toast('#' + name + ": digest anchored — you're reading the live channel", 'okay');
  } catch (e) {
    toast(short(errText(e), 120), 'err');
  } finally {
    btn.disabled = false;
    btn.textContent = 'Join';
  }
}

// Roles and slow mode of live channels, read from the social server: the
// owner and moderators of a channel's workspace, and the slow-mode interval
// that holds back the composer (the server enforces it; the page only counts).
import { slowRemaining, slowText } from '../../../format/channel_format.js';
import { channelMeta } from '../../../services/social.js';
import { $, button, setText } from '../../../lib/dom.js';
import { S } from '../../../state/settings.js';
import { page } from '../../../state/state.js';
import { ch, live } from './state.js';

let ticker = 0;

/**
 * Reads a channel's slow mode and its workspace's owner and roles. A failed
 * channel read stores nothing; a failed workspace read leaves no roles.
 * @param {string} id
 * @returns {Promise<void>}
 */
export async function loadChannelMeta(id) {
  const meta = await channelMeta(id);
  if (meta) ch.meta[id] = meta;
}

/**
 * Shows the countdown and holds the Post button while slow mode runs.
 * @returns {void}
 */
export function updateSlowMode() {
  const id = page.activeChannel;
  const secs = id && live() ? ch.meta[id]?.slowmode_seconds ?? 0 : 0;
  const left = id ? slowRemaining(ch.posts[id] ?? [], S.me, secs, Date.now()) : 0;
  // Written only when it changes: the ticker runs every second while a channel is open.
  const chip = $('ch-slow');
  setText(chip, left > 0 ? slowText(left) : '');
  if (chip.hidden !== !(left > 0)) chip.hidden = !(left > 0);
  const post = button('btn-ch-post');
  if (post.disabled !== left > 0) post.disabled = left > 0;
}

/**
 * Starts the one-second ticker once; it counts only while a channel is open
 * in the shown chat tab.
 * @returns {void}
 */
export function startSlowTicker() {
  if (ticker) return;
  ticker = window.setInterval(() => {
    if (page.activeTab === 'chat' && page.activeChannel) updateSlowMode();
  }, 1000);
}

// Pinned posts of the open channel: the strip above the feed and the toggle.
// A pin chip opens its thread through `socialExt`: thread.js sits above this
// module (it reloads the pins after a reply).
import { el } from '../../../lib/dom.js';
import { head, postText, seqOf } from '../../../format/social_format.js';
import { toast } from '../../../widgets/toast.js';
import { channelsApi, socialExt } from '../ext.js';
import { channelPins, pinPost, unpinPost } from '../../../services/social.js';
import { live, liveOrSay, sayError, social } from './state.js';
import { S } from '../../../state/settings.js';

/**
 * @param {string} postId
 * @returns {boolean}
 */
export function isPinned(postId) {
  return social.pins.some((p) => p.post_id === postId);
}

/**
 * Draws the pin strip (hidden when empty).
 * @returns {void}
 */
export function renderPins() {
  const strip = document.getElementById('channel-pins');
  if (!strip) return;
  const chips = social.pins.map((pin) => {
    const text = head(postText(pin), 60);
    const chip = /** @type {HTMLButtonElement} */ (el('button', 'pin-chip-s', '📌 ' + text));
    chip.type = 'button';
    chip.title = 'pinned by ' + (pin.pinned_by || '?') + ' — ' + text;
    chip.addEventListener('click', () => {
      const at = pin.post_id.lastIndexOf(':');
      socialExt.openThread(at < 0 ? channelsApi.current() ?? '' : pin.post_id.slice(0, at), seqOf(pin.post_id));
    });
    return chip;
  });
  strip.replaceChildren(...chips);
  strip.hidden = chips.length === 0;
}

/**
 * The channel view closed: no pins to show.
 * @returns {void}
 */
export function clearPins() {
  social.pins = [];
  renderPins();
}

/**
 * Loads the open channel's pins (empty when none is open or not live).
 * @returns {Promise<void>}
 */
export async function loadPins() {
  const channel = channelsApi.current();
  if (!channel || !live()) {
    social.pins = [];
  } else {
    try {
      const pins = await channelPins(channel);
      if (channelsApi.current() !== channel) return;
      social.pins = pins;
    } catch {
      // pins that cannot be read hide the strip; the next channel poll reads them again
      social.pins = [];
    }
  }
  renderPins();
}

/**
 * Pins a post, or unpins it when it is among the loaded pins.
 * @param {string} channelId
 * @param {string} postId
 * @returns {Promise<void>}
 */
export async function togglePin(channelId, postId) {
  if (!liveOrSay('pins need')) return;
  try {
    if (isPinned(postId)) {
      await unpinPost(channelId, postId);
      toast('unpinned', 'okay');
    } else {
      await pinPost(channelId, postId, S.me ?? '');
      toast('📌 pinned to the channel', 'okay');
    }
    await loadPins();
    await channelsApi.loadPosts(false);
  } catch (e) {
    sayError(e);
  }
}

// Roles and slow mode of live channels, read from the social server: the
// owner and moderators of a channel's workspace, and the slow-mode interval
// that holds back the composer (the server enforces it; the page only counts).
import { slowRemaining, slowText } from '../../../format/channel_format.js';
import { inv } from '../../../services/bridge.js';
import { $, button } from '../../../lib/dom.js';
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
  /** @type {any} */
  let channel;
  try {
    channel = await inv('rerozoz_get', { path: '/channels/' + id });
  } catch {
    return;
  }
  /** @type {string | null} */
  let owner = null;
  /** @type {Record<string, string>} */
  let roles = {};
  const wid = channel && typeof channel.workspace_id === 'string' ? channel.workspace_id : '';
  if (wid) {
    try {
      /** @type {any} */
      const ws = await inv('rerozoz_get', { path: '/workspaces/' + wid });
      owner = typeof ws?.owner === 'string' ? ws.owner : null;
      roles = ws?.roles && typeof ws.roles === 'object' && !Array.isArray(ws.roles) ? ws.roles : {};
    } catch {
      // roles stay empty; slow mode still applies
    }
  }
  const secs = Number(channel?.slowmode_seconds);
  ch.meta[id] = { slowmode_seconds: Number.isFinite(secs) && secs > 0 ? secs : 0, owner, roles };
}

/**
 * Shows the countdown and holds the Post button while slow mode runs.
 * @returns {void}
 */
export function updateSlowMode() {
  const id = page.activeChannel;
  const secs = id && live() ? ch.meta[id]?.slowmode_seconds ?? 0 : 0;
  const left = id ? slowRemaining(ch.posts[id] ?? [], S.me, secs, Date.now()) : 0;
  const chip = $('ch-slow');
  if (left > 0) {
    chip.textContent = slowText(left);
    chip.hidden = false;
  } else {
    chip.textContent = '';
    chip.hidden = true;
  }
  button('btn-ch-post').disabled = left > 0;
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

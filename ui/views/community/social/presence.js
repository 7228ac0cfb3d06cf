// Presence dots and the typing indicator, fed by the social server's beacons.
// Cosmetic: every failure is silent and nothing here blocks the chat poll.
import { renderContext } from '../../../widgets/context.js';
import { presenceDotHtml } from '../../../format/social_format.js';
import { S } from '../../../state/settings.js';
import { page } from '../../../state/state.js';
import { renderConvos } from '../../chat/rail.js';
import { announcePresence, presence } from '../../../services/social.js';
import { live, social } from './state.js';

const FETCH_EVERY_MS = 12000;
const BEACON_EVERY_MS = 45000;
const TYPING_EVERY_MS = 3000;
const TYPING_ID = 'th-typing';

/**
 * Fetches the presence and typing maps (at most every 12 s unless forced).
 * @param {boolean} force
 * @returns {Promise<void>}
 */
export async function refreshPresence(force) {
  if (!live()) return;
  if (!force && Date.now() - social.lastPresenceFetch < FETCH_EVERY_MS) return;
  social.lastPresenceFetch = Date.now();
  try {
    const now = await presence();
    social.presence = now.handles;
    social.typing = now.typing;
  } catch {
    // presence is cosmetic: the last dots stay until a later poll reads them
    return;
  }
  updateTypingChip();
  if (page.activeTab === 'chat') {
    renderConvos();
    renderContext();
  }
}

/**
 * Announces the identity as online (at most every 45 s).
 * @returns {Promise<void>}
 */
export async function presenceBeacon() {
  if (!live() || !S.me) return;
  if (Date.now() - social.lastBeacon < BEACON_EVERY_MS) return;
  social.lastBeacon = Date.now();
  try {
    await announcePresence(S.me);
  } catch {
    // presence is cosmetic: the next beacon 45 s on tries again
  }
}

/**
 * After a direct message went out: a plain beacon clears the typing mark at once.
 * @returns {Promise<void>}
 */
export async function clearTypingMark() {
  if (!live() || !S.me) return;
  try {
    await announcePresence(S.me);
  } catch {
    // presence is cosmetic: the server drops the typing mark by itself within seconds
  }
}

/**
 * The direct composer's text changed: tell the peer (at most every 3 s).
 * @returns {Promise<void>}
 */
export async function typingBeacon() {
  const peer = page.activePeer;
  if (!live() || !peer || !S.me) return;
  if (Date.now() - social.lastTyping < TYPING_EVERY_MS) return;
  social.lastTyping = Date.now();
  try {
    await announcePresence(S.me, peer);
  } catch {
    // typing is cosmetic: the next keystroke after 3 s tries again
  }
}

/**
 * The dot before a handle; nothing outside live mode.
 * @param {string} handle
 * @returns {string}
 */
export function presenceDot(handle) {
  if (!live()) return '';
  return presenceDotHtml(social.presence[handle]);
}

/**
 * Shows "✍ typing…" in the direct conversation's header while the open peer
 * is typing to us.
 * @returns {void}
 */
export function updateTypingChip() {
  let chip = document.getElementById(TYPING_ID);
  if (!chip) {
    const sub = document.getElementById('th-sub');
    if (!sub) return;
    chip = document.createElement('span');
    chip.id = TYPING_ID;
    chip.className = 'chip typing-chip';
    chip.textContent = '✍ typing…';
    chip.title = 'live from presence beacons (5s)';
    chip.setAttribute('role', 'status');
    sub.after(chip);
  }
  const peer = page.activePeer;
  const mark = peer ? social.typing[peer] : undefined;
  const hide = !(peer && mark && S.me && mark.to === S.me);
  if (chip.hidden !== hide) chip.hidden = hide; // runs every poll: no write when nothing changed
}

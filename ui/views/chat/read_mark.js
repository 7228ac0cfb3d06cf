// When a message counts as read: once the open conversation's thread has
// drawn it, with the reader at the bottom, in a visible and focused window.
// A window in the background or hidden, an open whose poll was dropped, or a
// reader scrolled up (the new-messages pill) reads nothing: the sidebar badge
// and the rail pill keep those messages until then.
import { $ } from '../../lib/dom.js';
import { unreadCount } from '../../format/chat_format.js';
import { S, saveSettings } from '../../state/settings.js';
import { lockedNow, page } from '../../state/state.js';
import { renderConvos, updateChatBadges } from './rail.js';
import { chat, ensureChatSettings } from './state.js';

/**
 * Whether the user can be looking at the page at all.
 * @returns {boolean}
 */
export function windowSeeing() {
  return document.visibilityState === 'visible' && document.hasFocus();
}

/**
 * How many of `peer`'s messages the reader has in front of them now, or
 * null when the conversation is not on screen in a window the user sees.
 * @param {string | null} peer
 * @returns {number | null}
 */
export function drawnInSight(peer) {
  if (!peer || peer !== page.activePeer || page.activeTab !== 'chat' || lockedNow() || !windowSeeing()) return null;
  const t = chat.threadCache;
  if (!t || !Array.isArray(t.msgs) || !$('btn-new-msgs').hidden) return null;
  // What the thread view drew last, not what a read since may have brought.
  return chat.lastThreadCount;
}

/**
 * Moves the open conversation's read mark to what the reader has in front
 * of them, and redraws the badge and the rail when it moved.
 * @param {string | null} peer
 * @returns {boolean} whether the mark moved
 */
export function markDrawnRead(peer) {
  const n = drawnInSight(peer);
  if (n === null || !peer) return false;
  ensureChatSettings();
  if (S.seen[peer] === n) return false;
  const row = chat.lastConvos.find((c) => c.peer === peer);
  const pillWas = row ? unreadCount(row, S.seen) : 0;
  S.seen[peer] = n;
  saveSettings();
  updateChatBadges();
  // The mark shows only in this conversation's pill: a message read as it
  // arrives, with no pill before or after, leaves the rail as it is.
  if (!row || unreadCount(row, S.seen) !== pillWas) renderConvos();
  return true;
}

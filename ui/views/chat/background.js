// The background receive: every `recv_every_s` seconds, whatever tab shows,
// the chat tool receives from each relay in order and the conversation list
// is read again (rail, badge, notifications). It shares the chat poll's mark,
// so a receive and a poll never overlap, and does nothing while locked or
// without an identity. When the 3 s poll already receives (chat tab, a direct
// conversation open, window visible) only the list is read. While the window
// is hidden the 3 s poll yields to this cadence and resumes at once when the
// window shows again. 0 keeps the old way: receive only while a conversation
// is open.
import { onLock, onMainEntered, onSettingsSaved, registerTab } from '../../state/view_surface.js';
import { normaliseRecvEvery } from '../../format/notify_rules.js';
import { S } from '../../state/settings.js';
import { lockedNow, page } from '../../state/state.js';
import { onConvosRead, onLockArrivals, onThreadDrawn, railCatchUp, windowHidden } from './arrivals.js';
import { pollChat, receiveAll } from './poll.js';
import { refreshConvos } from './rail.js';
import { markDrawnRead } from './read_mark.js';
import { chat } from './state.js';
import { afterConvosRead, afterThreadDrawn, onAfterSend } from './extensions.js';

const BUSY_RETRY_MS = 1000;

/** @type {ReturnType<typeof setTimeout> | null} */
let timer = null;
let started = false;

/**
 * The receive period in seconds; 0 means no background receive.
 * @returns {number}
 */
export function recvEverySeconds() {
  return normaliseRecvEvery(S.recv_every_s ?? '');
}

/**
 * Whether the 3 s poll of an open direct conversation is receiving.
 * @returns {boolean}
 */
function pollReceives() {
  return page.activeTab === 'chat' && Boolean(page.activePeer) && !windowHidden();
}

/**
 * One background receive. Returns what it did, for the timer.
 * @returns {Promise<'idle' | 'busy' | 'listed' | 'received'>}
 */
export async function backgroundReceive() {
  if (!page.booted || !S.me || lockedNow()) return 'idle';
  if (pollReceives()) {
    await refreshConvos();
    return 'listed';
  }
  if (chat.pollingChat) return 'busy';
  chat.pollingChat = true;
  try {
    await receiveAll();
    await refreshConvos();
  } catch {
    // a relay or the history unreadable: the next round tries again
  } finally {
    chat.pollingChat = false;
  }
  return 'received';
}

/**
 * (Re)arms the timer from the current setting.
 * @param {number} [ms]  sooner than the period (a busy retry)
 * @returns {void}
 */
function arm(ms) {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  const every = recvEverySeconds();
  if (every <= 0) return;
  timer = setTimeout(tick, ms ?? every * 1000);
}

/**
 * @returns {Promise<void>}
 */
async function tick() {
  timer = null;
  let outcome = 'idle';
  try {
    outcome = await backgroundReceive();
  } finally {
    arm(outcome === 'busy' ? BUSY_RETRY_MS : undefined);
  }
}

/**
 * Starts the cadence once (on the first entry into the main view).
 * @returns {void}
 */
export function startBackground() {
  if (started) return;
  started = true;
  arm();
}

/**
 * The setting changed: the next receive comes one new period from now.
 * @returns {void}
 */
export function restartBackground() {
  if (started) arm();
}

/**
 * The chat tab's timer poll: skipped while the window is hidden and a
 * background cadence covers receiving.
 * @returns {Promise<void> | undefined}
 */
export function timedPoll() {
  if (windowHidden() && recvEverySeconds() > 0) return undefined;
  return pollChat();
}

/**
 * The window shows again: what the open conversation shows is read (when the
 * window has the focus too), and the chat poll resumes at once.
 * @returns {void}
 */
function onVisibility() {
  if (windowHidden() || page.activeTab !== 'chat' || lockedNow() || !page.booted) return;
  markDrawnRead(page.activePeer);
  pollChat();
}

/**
 * The window has the focus again: the open conversation's drawn messages are
 * in front of the user now.
 * @returns {void}
 */
function onFocus() {
  if (page.booted) markDrawnRead(page.activePeer);
}

/**
 * Plugs the background receive and the arrival rules into the chat view and
 * the shell. Runs after the chat view is wired (its timer poll is replaced).
 * @returns {void}
 */
export function wireBackground() {
  registerTab('chat', { poll: timedPoll });
  afterConvosRead(onConvosRead);
  afterThreadDrawn(onThreadDrawn);
  onAfterSend(() => railCatchUp(page.activePeer));
  onMainEntered(startBackground);
  onSettingsSaved(restartBackground);
  onLock(onLockArrivals);
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener('focus', onFocus);
}

// The chat poll: every 3 s while the chat tab is shown, and after opening
// and sending. It receives from every relay in order, re-reads the open
// thread when the history may have changed, and draws it; polls never overlap.
import { checkSubstitution } from '../../banner.js';
import { inv } from '../../bridge.js';
import { short } from '../../format.js';
import { S } from '../../settings.js';
import { lockedNow, page } from '../../state.js';
import { refreshFilesCache } from './media.js';
import { refreshConvos } from './rail.js';
import { chat, chatExt } from './state.js';
import { renderThread, threadNote } from './thread.js';

const SLOW_SYNC_MS = 5000;
const FILES_EVERY = 5;
let lastChannelPoll = 0;

/**
 * Run after the poll drew the open direct conversation (peer, thread).
 * @type {Array<(peer: string | null, thread: {msgs?: unknown[]} | null) => void>}
 */
export const threadDrawnHooks = [];

/**
 * Receives from each configured relay in list order; a key change stops the
 * round (the banner is up), other failures of one relay do not hide the rest.
 * @returns {Promise<string | null>} the history folder's stamp after the last
 *   receive, or null when there is none to trust
 */
export async function receiveAll() {
  /** @type {string | null} */
  let stamp = null;
  for (const relay of S.relays.slice()) {
    const rec = await inv('chat_recv', { me: S.me ?? '', peer: null, relay, tallyd: S.tallyd });
    if (checkSubstitution(rec)) return null;
    stamp = typeof rec?.history_stamp === 'string' ? rec.history_stamp : null;
  }
  return stamp;
}

/**
 * Re-reads the open thread unless the history folder still has the stamp of
 * the last read and the thread shown is the one that read gave: nothing the
 * read could return has changed since.
 * @param {string} peer
 * @param {string | null} stamp
 * @returns {Promise<boolean>} false when the conversation changed meanwhile
 */
async function refreshThread(peer, stamp) {
  const me = S.me ?? '';
  const last = chat.threadReadAt;
  if (stamp !== null && last && last.me === me && last.peer === peer && last.stamp === stamp &&
      last.thread === chat.threadCache) {
    return true;
  }
  const res = await inv('read_history', { me, peer });
  // Closed or replaced meanwhile: this answer belongs to no open view.
  if (page.activePeer !== peer) return false;
  chat.threadCache = res ? res.thread : null;
  chat.threadReadAt = stamp === null ? null : { me, peer, stamp, thread: chat.threadCache };
  return true;
}

/**
 * @returns {Promise<void>}
 */
async function pollDirect() {
  const peer = page.activePeer;
  if (!peer) return;
  const stamp = await receiveAll();
  if (!(await refreshThread(peer, stamp))) return;
  renderThread();
  for (const hook of threadDrawnHooks) hook(peer, chat.threadCache);
  chat.filesPollCounter++;
  if (chat.filesPollCounter % FILES_EVERY === 1) refreshFilesCache();
}

/**
 * One chat poll.
 * @returns {Promise<void>}
 */
export async function pollChat() {
  if (page.activeTab !== 'chat' || chat.pollingChat) return;
  for (const extra of chatExt.pollExtras) Promise.resolve().then(extra).catch(() => {});
  if (!page.activePeer && !page.activeGroup && !page.activeChannel) {
    await refreshConvos();
    return;
  }
  if (lockedNow() || !S.me) return;
  chat.pollingChat = true;
  try {
    if (page.activePeer) {
      await pollDirect();
    } else if (page.activeChannel) {
      if (chatExt.channelPoll && chatExt.channelsLive() && Date.now() - lastChannelPoll >= SLOW_SYNC_MS) {
        lastChannelPoll = Date.now();
        await chatExt.channelPoll();
      }
    } else if (page.activeGroup && Date.now() - chat.lastGroupPoll >= SLOW_SYNC_MS) {
      chat.lastGroupPoll = Date.now();
      await chatExt.groupPoll();
    }
  } catch (e) {
    if (page.activePeer) threadNote(short(String(e), 120));
  } finally {
    chat.pollingChat = false;
  }
}

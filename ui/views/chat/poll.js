// The chat poll: every 3 s while the chat tab is shown, and after opening
// and sending. It receives from every relay in order, re-reads the open
// thread when the history may have changed, and draws it; polls never overlap.
import { checkSubstitution } from '../../widgets/banner.js';
import { chatRecv } from '../../services/chat.js';
import { short } from '../../format/format.js';
import { S } from '../../state/settings.js';
import { lockedNow, page } from '../../state/state.js';
import { refreshFilesCache } from './media.js';
import { refreshConvos } from './rail.js';
import { chat } from './state.js';
import { announceThreadDrawn, groupThread, liveChannelPoll, runPollExtras } from './extensions.js';
import { drawnStale, nearBottom, renderThread, threadNote } from './thread.js';
import { OPEN_TAIL, POLL_TAIL, fillEdges, mergeTail, readWindow } from './thread_window.js';

const SLOW_SYNC_MS = 5000;
const FILES_EVERY = 5;
let lastChannelPoll = 0;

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
    const rec = await chatRecv({ me: S.me ?? '', relay, tallyd: S.tallyd });
    if (checkSubstitution(rec)) return null;
    stamp = typeof rec?.history_stamp === 'string' ? rec.history_stamp : null;
  }
  return stamp;
}

/**
 * Reads the open thread's tail unless the history folder still has the stamp
 * of the last read and the window shown is of this conversation: nothing the
 * read could return has changed since. The tail is merged into the window.
 * @param {string} peer
 * @param {string | null} stamp
 * @returns {Promise<'same' | 'read' | 'gone'>} whether the window changed;
 *   'gone' when the conversation changed meanwhile
 */
async function refreshThread(peer, stamp) {
  const me = S.me ?? '';
  const last = chat.threadReadAt;
  const held = chat.threadCache;
  const ours = Boolean(held && held.openPeer === peer);
  if (stamp !== null && ours && last && last.me === me && last.peer === peer && last.stamp === stamp) return 'same';
  const tail = await readWindow(peer, ours ? POLL_TAIL : OPEN_TAIL);
  // Closed or replaced meanwhile: this answer belongs to no open view.
  if (page.activePeer !== peer) return 'gone';
  const cur = chat.threadCache;
  const fresh = !(cur && cur.openPeer === peer);
  const next = tail === null ? null : fresh ? { ...tail, openPeer: peer } : mergeTail(cur, { ...tail, openPeer: peer }, nearBottom());
  chat.threadReadAt = stamp === null ? null : { me, peer, stamp };
  if (next === cur && !fresh) return 'same';
  chat.threadCache = next;
  return 'read';
}

/**
 * @returns {Promise<void>}
 */
async function pollDirect() {
  const peer = page.activePeer;
  if (!peer) return;
  const stamp = await receiveAll();
  const got = await refreshThread(peer, stamp);
  if (got === 'gone') return;
  // Nothing new, and nothing else a bubble shows changed: no element is
  // touched and no layout is asked for.
  if (got === 'read' || drawnStale()) {
    renderThread();
    // A page that could not be read is asked for again by the next scroll or poll.
    fillEdges().catch(() => {});
  }
  announceThreadDrawn(peer, chat.threadCache);
  chat.filesPollCounter++;
  if (chat.filesPollCounter % FILES_EVERY === 1) refreshFilesCache();
}

/**
 * One chat poll.
 * @returns {Promise<void>}
 */
export async function pollChat() {
  if (page.activeTab !== 'chat' || chat.pollingChat) return;
  runPollExtras();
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
      const channelPoll = liveChannelPoll();
      if (channelPoll && Date.now() - lastChannelPoll >= SLOW_SYNC_MS) {
        lastChannelPoll = Date.now();
        await channelPoll();
      }
    } else if (page.activeGroup && Date.now() - chat.lastGroupPoll >= SLOW_SYNC_MS) {
      chat.lastGroupPoll = Date.now();
      await groupThread().poll();
    }
  } catch (e) {
    if (page.activePeer) threadNote(short(String(e), 120));
  } finally {
    chat.pollingChat = false;
  }
}

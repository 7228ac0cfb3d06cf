// The messenger's one shared state (memory only, lost on reload). Which
// conversation is open lives in the page state (state.js): activePeer,
// activeGroup, activeChannel, selectedPeer. The chat modules import downwards
// only (state, drawing, then the wiring in index.js); a lower module that must
// set off an upper one (the poll syncing a group, the composer sending to one)
// calls it through the named runners of extensions.js.
import { S } from '../../state/settings.js';

/**
 * @typedef {object} ChatMsg
 * @property {number} [ts]
 * @property {string} [text]
 * @property {string} [type]
 * @property {string} [dir]
 * @property {number} [ctr]
 * @property {string} [from]
 * @property {unknown} [cents]       a payment's recorded cents
 * @property {unknown} [verified]    whether the ledger confirmed an incoming payment
 * @property {unknown} [memo]
 * @property {unknown} [receipt_id]
 */

/**
 * A stretch of a direct conversation's thread as the view holds it: the
 * history file's other members, `msgs` from index `start` of the `total`
 * the thread had when read, and `before`, the message ahead of them (null at
 * the start), which decides the first day separator and grouping.
 * @typedef {object} ThreadWindow
 * @property {string} [peer]
 * @property {string} [openPeer]  the open conversation it was read for
 * @property {ChatMsg[]} msgs
 * @property {number} start
 * @property {number} total
 * @property {ChatMsg | null} before
 */

/**
 * @typedef {object} GroupRecord
 * @property {string} group_id
 * @property {string} [name]
 * @property {string} [creator]
 * @property {string[]} [members]
 * @property {number} [member_count]
 */

/**
 * @typedef {object} GroupMsg
 * @property {string} [from]
 * @property {string} [text]
 * @property {number} [ts]
 */

/**
 * @typedef {object} MediaEntry
 * @property {'loading' | 'ready' | 'fail'} st
 * @property {any} [d]
 * @property {string} [err]
 */

/**
 * @typedef {object} ChatState
 * @property {ThreadWindow | null} threadCache  the part of the open thread the view holds
 * @property {number} lastThreadCount  the index after the last message the thread view drew
 * @property {number} lastThreadTotal  the thread's length when the view last drew it
 * @property {{me: string, peer: string, stamp: string} | null} threadReadAt  the history stamp the poll's last read of the thread followed
 * @property {import('../../format/chat_format.js').ConvoSummary[]} lastConvos
 * @property {boolean} pollingChat
 * @property {number} filesPollCounter
 * @property {number} lastGroupPoll
 * @property {Record<string, MediaEntry>} mediaIdx  by peer and file id
 * @property {Record<string, string>} sentPaths
 * @property {Record<string, string>} sentPeers  file id -> the peer this page sent it to
 * @property {any[]} filesCacheV3
 * @property {string | null} filesListedFor  the identity whose listing the cache holds
 * @property {{cents: number, memo: string, peer: string | null, me: string} | null} stagedVesks  staged in the conversation with `peer`, as identity `me`
 * @property {string} searchQ
 * @property {number} searchCur
 * @property {'image' | 'file'} fileRowKind
 * @property {GroupRecord[]} groupsCache
 * @property {boolean} groupsOffline
 * @property {Record<string, GroupMsg[]>} groupMsgsCache  the messages of each group's window (its newest last while it reaches the end)
 * @property {Record<string, import('../../services/history.js').HistoryWindow<GroupMsg>>} groupWindows  the part of each group's transcript the view holds
 * @property {Record<string, Set<string>>} groupNotesShown
 * @property {number} mediaEpoch  bumped when media or listing state changes what a card shows
 */

/** @type {ChatState} */
export const chat = {
  threadCache: null,
  lastThreadCount: 0,
  lastThreadTotal: 0,
  threadReadAt: null,
  lastConvos: [],
  pollingChat: false,
  filesPollCounter: 0,
  lastGroupPoll: 0,
  mediaIdx: {},
  sentPaths: {},
  sentPeers: {},
  filesCacheV3: [],
  filesListedFor: null,
  stagedVesks: null,
  searchQ: '',
  searchCur: -1,
  fileRowKind: 'file',
  groupsCache: [],
  groupsOffline: false,
  groupMsgsCache: {},
  groupWindows: {},
  groupNotesShown: {},
  mediaEpoch: 0,
};

/**
 * Keeps `w` as the part of group `gid`'s transcript the view holds (none: forgotten).
 * @param {string} gid
 * @param {import('../../services/history.js').HistoryWindow<GroupMsg> | null} w
 * @returns {void}
 */
export function setGroupWindow(gid, w) {
  if (!w) {
    delete chat.groupWindows[gid];
    delete chat.groupMsgsCache[gid];
    return;
  }
  chat.groupWindows[gid] = w;
  chat.groupMsgsCache[gid] = w.msgs;
}

/**
 * The service part of every chat tool call: the first relay and the ledger.
 * @returns {{me: string, relay: string, tallyd: string}}
 */
export function toolArgs() {
  return { me: S.me ?? '', relay: S.relays[0] ?? S.relay, tallyd: S.tallyd };
}

/**
 * The settings maps the messenger keeps, created when absent.
 * @returns {void}
 */
export function ensureChatSettings() {
  for (const key of /** @type {const} */ (['seen', 'muted', 'anchored'])) {
    const v = S[key];
    if (!v || typeof v !== 'object' || Array.isArray(v)) S[key] = {};
  }
}

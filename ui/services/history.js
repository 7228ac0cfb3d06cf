// The chat tool's history as the host reads it: the conversation list, a
// page of one thread (or a group's transcript) with the thread's length, and
// a search over every conversation. Each function resolves with the reply
// normalised and rejects with the host's error string, as `inv` does.
import { inv } from './bridge.js';

/**
 * @template T
 * @typedef {object} HistoryWindow
 * @property {T[]} msgs       from index `start` of the `total` the thread had when read
 * @property {number} start
 * @property {number} total
 * @property {T | null} before  the message ahead of `msgs`, null at the thread's start
 */

/**
 * The window a page reply makes: `msgs` read from `start` of `total` with
 * one more than asked for ahead of them, that one kept apart as `before`
 * unless it is the thread's first. A reply without the page's numbers (a
 * host that answered the whole thread) gets its page cut here.
 * @template T
 * @param {unknown} msgsIn
 * @param {unknown} startIn
 * @param {unknown} totalIn
 * @param {number} limit   messages asked for, not counting the one ahead
 * @param {number | null} before  the index after the page, null for the tail
 * @returns {HistoryWindow<T>}
 */
export function windowOfReply(msgsIn, startIn, totalIn, limit, before) {
  /** @type {T[]} */
  let msgs = Array.isArray(msgsIn) ? msgsIn : [];
  let start = /** @type {number} */ (startIn);
  let total = /** @type {number} */ (totalIn);
  if (!Number.isSafeInteger(start) || !Number.isSafeInteger(total) || start < 0 || total < start + msgs.length) {
    total = msgs.length;
    const end = before === null ? total : Math.min(Math.max(before, 0), total);
    start = Math.max(0, end - limit - 1);
    msgs = msgs.slice(start, end);
  }
  /** @type {T | null} */
  let ahead = null;
  if (start > 0 && msgs.length > 0) {
    ahead = msgs[0];
    msgs = msgs.slice(1);
    start += 1;
  }
  return { msgs, start, total, before: ahead };
}

/**
 * The page of `peer`'s thread before index `before` (the tail when null):
 * `limit` messages and the one ahead of them. Null when there is no thread.
 * Rejects with the host's error string.
 * @param {string} me
 * @param {string} peer
 * @param {number} limit
 * @param {number | null} [before]
 * @returns {Promise<(Record<string, unknown> & HistoryWindow<import('../views/chat/state.js').ChatMsg>) | null>}
 */
export async function threadPage(me, peer, limit, before = null) {
  /** @type {{me: string, peer: string, limit: number, before?: number}} */
  const args = { me, peer, limit: limit + 1 };
  if (before !== null) args.before = Math.max(0, before);
  const res = await inv('read_history', args);
  const thread = res && res.thread && typeof res.thread === 'object' ? res.thread : null;
  if (!thread) return null;
  return { ...thread, ...windowOfReply(thread.msgs, res.start, res.total, limit, before) };
}

/**
 * The last `limit` messages of `peer`'s thread, with the index of the first
 * of them; none when there is no thread. Rejects with the host's error string.
 * @param {string} me
 * @param {string} peer
 * @param {number} limit
 * @returns {Promise<{msgs: import('../views/chat/state.js').ChatMsg[], start: number}>}
 */
export async function threadTail(me, peer, limit) {
  const got = await threadPage(me, peer, limit);
  if (!got) return { msgs: [], start: 0 };
  return got.before ? { msgs: [got.before, ...got.msgs], start: got.start - 1 } : { msgs: got.msgs, start: got.start };
}

/**
 * The page of group `groupId`'s transcript before index `before` (the tail
 * when null), read from the file without a receive. Rejects with the host's
 * error string.
 * @param {string} me
 * @param {string} groupId
 * @param {number} limit
 * @param {number | null} [before]
 * @returns {Promise<HistoryWindow<import('../views/chat/state.js').GroupMsg>>}
 */
export async function groupPage(me, groupId, limit, before = null) {
  /** @type {{me: string, groupId: string, limit: number, before?: number}} */
  const args = { me, groupId, limit: limit + 1 };
  if (before !== null) args.before = Math.max(0, before);
  const res = await inv('read_history', args);
  return windowOfReply(res?.msgs, res?.start, res?.total, limit, before);
}

/**
 * Every direct conversation's summary, newest first. Rejects with the host's
 * error string.
 * @param {string} me
 * @returns {Promise<import('../format/chat_format.js').ConvoSummary[]>}
 */
export async function conversationList(me) {
  const res = await inv('read_history', { me, peer: null });
  return res && Array.isArray(res.convos) ? res.convos : [];
}

/**
 * @typedef {object} HistoryHit
 * @property {'direct' | 'group'} kind
 * @property {string} [peer]
 * @property {string} [group_id]
 * @property {number} index   the message's place in its conversation
 */

/**
 * One conversation a search keeps to: a direct peer or a group.
 * @typedef {{peer: string} | {groupId: string}} SearchWithin
 */

/**
 * The messages of every conversation that hold `query` (only those of
 * `within` when given), newest first (at most `limit`). Rejects with the
 * host's error string.
 * @param {string} me
 * @param {string} query
 * @param {number} limit
 * @param {SearchWithin | null} [within]
 * @returns {Promise<{hits: HistoryHit[], partial: boolean, more: boolean}>}  `more`: hits beyond `limit`
 *   were left out; `partial`: the search stopped at its time bound
 */
export async function searchHistory(me, query, limit, within = null) {
  /** @type {{me: string, query: string, limit: number, peer?: string, groupId?: string}} */
  const args = { me, query, limit };
  if (within && 'peer' in within) args.peer = within.peer;
  else if (within && 'groupId' in within) args.groupId = within.groupId;
  const res = await inv('search_history', args);
  const raw = res && Array.isArray(res.results) ? res.results : [];
  /** @type {HistoryHit[]} */
  const hits = [];
  for (const r of raw) {
    if (!r || typeof r !== 'object' || !Number.isSafeInteger(r.index) || r.index < 0) continue;
    hits.push({ ...r, kind: r.kind === 'group' ? 'group' : 'direct', index: r.index });
  }
  return { hits, partial: Boolean(res && res.partial), more: Boolean(res && res.more) };
}

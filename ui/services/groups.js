// Groups through the chat tool: the list, a receive for one group that
// answers its transcript's tail, a send and a leave. Each function resolves
// with the reply normalised and rejects with the host's error string, as
// `inv` does (a tool run that failed resolves with its record: the caller
// tells the user what the tool said).
import { inv } from './bridge.js';
import { windowOfReply } from './history.js';

/**
 * @typedef {import('../views/chat/state.js').GroupRecord} GroupRecord
 * @typedef {import('../views/chat/state.js').GroupMsg} GroupMsg
 * @typedef {{me: string, relay: string, tallyd: string}} ToolArgs
 */

/**
 * The identity's groups.
 * @param {ToolArgs} tool
 * @returns {Promise<GroupRecord[]>}
 */
export async function groupList(tool) {
  const res = await inv('veskchat_groups', tool);
  return res && Array.isArray(res.groups) ? res.groups : [];
}

/**
 * @typedef {object} GroupReceipt
 * @property {any} record  the tool's run record (code, stdout, substitution warnings)
 * @property {string[]} notes  the notice lines the receive printed
 * @property {import('./history.js').HistoryWindow<GroupMsg>} tail  the transcript's last messages
 */

/**
 * Receives for group `groupId`, then its transcript's last `limit` messages
 * and the one ahead of them.
 * @param {ToolArgs} tool
 * @param {string} groupId
 * @param {number} limit
 * @returns {Promise<GroupReceipt>}
 */
export async function groupReceive(tool, groupId, limit) {
  const res = await inv('veskchat_grecv', { ...tool, groupId, limit: limit + 1 });
  const notes = res && Array.isArray(res.notes) ? res.notes.map(String) : [];
  return { record: res, notes, tail: windowOfReply(res?.msgs, res?.start, res?.total, limit, null) };
}

/**
 * Sends `text` to group `groupId`; the tool's run record.
 * @param {ToolArgs} tool
 * @param {string} groupId
 * @param {string} text
 * @returns {Promise<any>}
 */
export function groupSend(tool, groupId, text) {
  return inv('veskchat_gsend', { ...tool, groupId, text });
}

/**
 * Leaves group `groupId`; the tool's run record.
 * @param {ToolArgs} tool
 * @param {string} groupId
 * @returns {Promise<any>}
 */
export function groupLeave(tool, groupId) {
  return inv('veskchat_group_leave', { ...tool, groupId });
}

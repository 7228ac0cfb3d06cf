// Direct chat's host commands: sending, receiving, paying, file transfer,
// anchoring and verifying a conversation. Views import these, never the bridge.
import { attempt, inv } from './bridge.js';
import { parseAnchorOutput, runError } from '../format/chat_format.js';
import { toolRun, verifyResult } from '../format/tool_run.js';

/** @typedef {import('../format/tool_run.js').ToolRun} ToolRun */
/** @typedef {import('./bridge.js').Outcome} Outcome */

/**
 * Who sends and through which services: the identity, a relay and the ledger.
 * @typedef {{me: string, relay: string, tallyd: string}} ToolArgs
 */

/**
 * Receives what one relay holds for `me`. Rejects with the host's error.
 * The record is returned whole so that the caller can see a key change
 * (exit code 4) before anything else.
 * @param {ToolArgs} args
 * @returns {Promise<ToolRun>}  with `history_stamp` (or null)
 */
export async function chatRecv(args) {
  return toolRun(await inv('chat_recv', { me: args.me, peer: null, relay: args.relay, tallyd: args.tallyd }));
}

/**
 * Sends a text to `to`. Rejects with the host's error; a run that failed
 * comes back as a record (the caller checks a key change, then `code`).
 * @param {ToolArgs} args
 * @param {string} to
 * @param {string} text
 * @returns {Promise<ToolRun>}
 */
export async function chatSend(args, to, text) {
  return toolRun(await inv('chat_send', { ...args, to, text }));
}

/**
 * Pays `cents` to `to` through the conversation. An Outcome, because a lost
 * answer ("outcome_unknown", "timeout") means the payment may have gone
 * through and must not be sent again; the value, when there is one, is the
 * run's record.
 * @param {ToolArgs} args
 * @param {string} to
 * @param {number} cents
 * @param {string} memo
 * @returns {Promise<{ok: true, value: ToolRun} | {ok: false, error: string, kind: import('./bridge.js').FailureKind}>}
 */
export async function chatPay(args, to, cents, memo) {
  const out = await attempt('chat_pay', { ...args, to, cents, memo });
  return out.ok ? { ok: true, value: toolRun(out.value) } : out;
}

/**
 * Posts the conversation's Merkle root on the ledger. Rejects with the host's
 * error, or with the run's own text when the anchor did not succeed.
 * @param {ToolArgs} args
 * @param {string} to
 * @returns {Promise<{tx: string, count: number}>}  the transaction and the
 *   number of messages the anchor covers (0 when it did not say)
 */
export async function chatAnchor(args, to) {
  const rec = toolRun(await inv('chat_anchor', { ...args, to }));
  if (rec.code !== 0) throw runError(rec, 'anchor failed');
  return parseAnchorOutput(rec.stdout);
}

/**
 * Checks the conversation against its last anchor. Rejects with the host's
 * error; a conversation that does not match is a value, with the run's last
 * line as its detail.
 * @param {ToolArgs} args
 * @param {string} to
 * @returns {Promise<{verified: boolean, detail: string}>}
 */
export async function chatVerify(args, to) {
  return verifyResult(await inv('chat_verify', { ...args, to }));
}

/**
 * Sends the file at `path` to `to`, encrypted. Rejects with the host's
 * error; a run that failed comes back as a record (see `ok`).
 * @param {ToolArgs} args
 * @param {string} to
 * @param {string} path
 * @returns {Promise<ToolRun>}
 */
export async function fileSend(args, to, path) {
  return toolRun(await inv('file_send', { ...args, to, path }));
}

/**
 * Receives the files waiting for `me`. Rejects with the host's error.
 * @param {ToolArgs} args
 * @returns {Promise<ToolRun>}
 */
export async function filesRecv(args) {
  return toolRun(await inv('files_recv', { ...args }));
}

/**
 * Writes a dropped or pasted file's bytes (base64) to the host's private
 * staging folder. Rejects with the host's error (empty, over 4 MiB,
 * unreadable); resolves the staged copy's path.
 * @param {string} name
 * @param {string} data
 * @returns {Promise<string>}
 */
export async function stageAttachment(name, data) {
  const r = await inv('stage_attachment', { name, data });
  const path = r && typeof r.path === 'string' ? r.path : '';
  if (!path) throw 'the host staged no file';
  return path;
}

// What a chat tool run answers, in one shape: the tools' records come back
// from the host as {code, ok, stdout, stderr, ...}, some fields absent.
import { lastLine } from './chat_format.js';

/**
 * @typedef {object} ToolRun
 * @property {number} code  the tool's exit code; -1 when the reply named none
 * @property {boolean} ok  the host's own "it ran and succeeded" flag (false when absent)
 * @property {string} stdout
 * @property {string} stderr
 * @property {string | null} history_stamp  the history folder's stamp after a receive, or null
 */

/**
 * A tool run record with its fields defaulted; a reply that is no object is a
 * run with no exit code and no output.
 * @param {unknown} rec
 * @returns {ToolRun}
 */
export function toolRun(rec) {
  const r = rec && typeof rec === 'object' ? /** @type {Record<string, unknown>} */ (rec) : {};
  return {
    ...r,
    code: typeof r.code === 'number' ? r.code : -1,
    ok: r.ok === true,
    stdout: typeof r.stdout === 'string' ? r.stdout : '',
    stderr: typeof r.stderr === 'string' ? r.stderr : '',
    history_stamp: typeof r.history_stamp === 'string' ? r.history_stamp : null,
  };
}

/**
 * The line the verify command prints when the conversation matches its anchor.
 */
const VERIFIED = '✔ conversation verified';

/**
 * What a verify run says: whether the conversation matched its anchor, and
 * otherwise the run's last line ("failed" when it printed nothing).
 * @param {unknown} rec
 * @returns {{verified: boolean, detail: string}}
 */
export function verifyResult(rec) {
  const out = toolRun(rec).stdout;
  if (out.includes(VERIFIED)) return { verified: true, detail: '' };
  return { verified: false, detail: lastLine(out) || 'failed' };
}

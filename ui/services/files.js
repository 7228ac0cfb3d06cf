// Files: whether the chat tool can send them, fetching and listing received
// ones, sending one, the window's open dialog (pick_file) and the exports that
// open its save dialog. Which functions return an Outcome (the caller decides
// by the failure's kind) and which a Promise rejecting with the host's error
// string, as `inv` does, each one says.
import { attempt, inv } from './bridge.js';
import { probe } from './market.js';
import { text } from '../format/contact_format.js';

/** @typedef {import('./bridge.js').Outcome} Outcome */
/** @typedef {import('../format/file_format.js').FileEntry} FileEntry */

/**
 * files_capable: whether the chat tool sends and receives files. Never
 * rejects: a check that failed counts as not capable.
 * @returns {Promise<boolean>}
 */
export function filesCapable() {
  return inv('files_capable').then((r) => Boolean(r && r.capable), () => false);
}

/**
 * files_recv: fetches pending inbound files. The chat tool's run says only
 * that it failed (or overran), so a failed run is followed by a probe of the
 * relay (the health probe), whose kind tells an unreachable relay from anything else.
 * An Outcome: ok when the files were fetched or the relay answered its
 * probe; else the probe's failure.
 * @param {{me: string, relay: string, tallyd: string}} args
 * @returns {Promise<Outcome>}
 */
export async function receiveFiles(args) {
  const r = await attempt('files_recv', args);
  if (r.ok && r.value && r.value.ok === true) return { ok: true, value: true };
  const relay = await probe(args.relay);
  return relay.ok ? { ok: true, value: false } : relay;
}

/**
 * files_list: the received files that are objects. Rejects with the host's error string.
 * @param {string} me
 * @returns {Promise<FileEntry[]>}
 */
export function listFiles(me) {
  return inv('files_list', { me }).then(fileEntries);
}

/**
 * A files_list answer as its entries: members that are no object left out.
 * @param {unknown} reply
 * @returns {FileEntry[]}
 */
export function fileEntries(reply) {
  const entries = reply && typeof reply === 'object' ? /** @type {{entries?: unknown}} */ (reply).entries : null;
  return Array.isArray(entries) ? entries.filter((e) => e && typeof e === 'object') : [];
}

/**
 * file_send: the chat tool encrypts the file and sends it in chunks; resolves
 * what it printed. Rejects with the host's error string, or with the tool's
 * words when its run failed.
 * @param {{me: string, to: string, path: string, relay: string, tallyd: string}} args
 * @returns {Promise<string>}
 */
export function sendFile(args) {
  return inv('file_send', args).then((run) => {
    if (!run || run.ok !== true) throw (run && (run.stderr || run.stdout)) || 'send-file failed';
    return text(run.stdout);
  });
}

/**
 * resolve_received_path: where a received file of that name lies, or null
 * when the tool knows none. Rejects with the host's error string.
 * @param {string} me
 * @param {string} name
 * @returns {Promise<string | null>}
 */
export async function receivedPath(me, name) {
  const r = await inv('resolve_received_path', { me, name });
  return r && typeof r.path === 'string' && r.path ? r.path : null;
}

/**
 * file_data_url: a received or unlocked file read for inline display (its
 * data URL, name, size, digest, and text when it is text), refused by the
 * host above `maxBytes`. Rejects with the host's error string.
 * @param {string} me
 * @param {string} path
 * @param {number} maxBytes
 * @returns {Promise<Record<string, any>>}
 */
export async function fileDataUrl(me, path, maxBytes) {
  const d = await inv('file_data_url', { me, path, maxBytes });
  return d && typeof d === 'object' ? d : {};
}

/**
 * pick_file: the path chosen in the window's open dialog, '' when it was
 * cancelled. An Outcome, so the caller draws a failure without a catch.
 * @param {'image' | 'any'} kind
 * @returns {Promise<Outcome>}
 */
export async function pickFile(kind) {
  const r = await attempt('pick_file', { kind });
  if (!r.ok) return r;
  return { ok: true, value: r.value && typeof r.value.path === 'string' ? r.value.path : '' };
}

/**
 * @typedef {{saved: boolean, name: string | null}} ExportResult
 */

/**
 * An export command (export_transcript, export_activity), which opens the
 * save dialog itself: whether the file was saved, and its name (null when the
 * host named none). An Outcome.
 * @param {'export_transcript' | 'export_activity'} name
 * @param {object} args
 * @returns {Promise<Outcome>}
 */
export async function runExport(name, args) {
  const r = await attempt(name, args);
  if (!r.ok) return r;
  const saved = Boolean(r.value && r.value.saved === true);
  return { ok: true, value: { saved, name: saved && r.value.name != null ? String(r.value.name) : null } };
}

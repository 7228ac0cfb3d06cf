// The files tab: sending a file to a pinned contact and the list of received
// files with their anchor-on-receive marks. It stays a stub until the chat
// tool is found to support file transfer.
import { listContacts } from '../services/contacts.js';
import { filesCapable, listFiles, receiveFiles, sendFile as sendOut } from '../services/files.js';
import { errorText, text } from '../format/contact_format.js';
import { addContextCase, cxRow, renderContext } from '../widgets/context.js';
import { $, button, input } from '../lib/dom.js';
import { wireChoose } from '../widgets/file_choice.js';
import { anchorMark, fileFrom, fileKey, kb, oneLine, recipientOptions, sizeAndAge } from '../format/file_format.js';
import { ago, esc, mono, short } from '../format/format.js';
import { registerTab } from '../state/view_surface.js';
import { dimRow, markCurrent, replaceRows, rowItem, textSpan } from '../lib/list_rows.js';
import { isOffline, serviceGate } from '../widgets/offline.js';
import { S } from '../state/settings.js';
import { page, setSelectedFile } from '../state/state.js';
import { toast } from '../widgets/toast.js';

/** @typedef {import('../format/file_format.js').FileEntry} FileEntry */

const files = {
  /** @type {boolean | null} null until checked */
  capable: /** @type {boolean | null} */ (null),
  /** @type {FileEntry[]} */
  entries: [],
};

/** The relay's notice: without it nothing new arrives and nothing can be sent. */
const relayGate = serviceGate({
  tab: 'tab-files',
  service: 'the relay',
  effect: 'New files cannot be fetched and Send is off until it answers; the files already received are listed.',
  actions: ['btn-files-send'],
  retry: () => refreshFiles(),
});

/**
 * Pulls pending inbound files; the relay's notice follows what the service
 * found of the relay (a failure of another kind leaves it as it is).
 * @param {string} me
 * @param {string} relay
 * @returns {Promise<void>}
 */
async function receive(me, relay) {
  const r = await receiveFiles({ me, relay, tallyd: S.tallyd });
  if (r.ok) relayGate.up();
  else if (isOffline(r.kind)) relayGate.down(r.error);
}

/**
 * @returns {HTMLSelectElement}
 */
function recipientSelect() {
  return /** @type {HTMLSelectElement} */ ($('files-to'));
}

/**
 * Asks the chat tool whether it can send and receive files and shows the
 * stub or the live panel; a failed check counts as not capable.
 * @returns {Promise<boolean>}
 */
export async function checkFilesCapable() {
  const capable = await filesCapable();
  files.capable = capable;
  $('files-stub').hidden = capable;
  $('files-live').hidden = !capable;
  if (capable) await fillRecipients();
  return capable;
}

/**
 * Fills the recipient selector from the pinned contacts, keeping the
 * previous choice when it is still offered. Errors leave it as it was.
 * @returns {Promise<void>}
 */
async function fillRecipients() {
  if (!S.me) return;
  try {
    const options = recipientOptions(await listContacts(S.me));
    const sel = recipientSelect();
    const previous = sel.value;
    sel.replaceChildren(...options.map((o) => new Option(o.label, o.value)));
    if (options.some((o) => o.value === previous)) sel.value = previous;
  } catch {
    // The selector keeps what it offered.
  }
}

/**
 * @param {FileEntry} e
 * @returns {HTMLLIElement}
 */
function fileRow(e) {
  const key = fileKey(e);
  const { li, row } = rowItem('fl-row', key, page.selectedFile, () => selectFile(key));
  const mark = anchorMark(e);
  row.append(
    textSpan('fl-name', text(e.name) || '?'),
    textSpan('fl-size dim', sizeAndAge(e)),
    textSpan('fl-from dim', fileFrom(e)),
    textSpan('fl-anchor ' + mark.kind, mark.text));
  return li;
}

/**
 * @param {string} key
 * @returns {void}
 */
function selectFile(key) {
  setSelectedFile(key);
  markCurrent($('files-list'), key);
  renderContext();
}

/**
 * Pulls pending inbound files (its outcome ignored), then lists what was received.
 * @returns {Promise<void>}
 */
export async function refreshFiles() {
  if (files.capable !== true || !S.me) return;
  const me = S.me;
  // Whatever the receive did, what is already on disk is still listed.
  await receive(me, S.relays[0]);
  const list = $('files-list');
  try {
    const entries = await listFiles(me);
    if (S.me !== me) return;
    files.entries = entries;
    replaceRows(list, files.entries.length
      ? files.entries.map(fileRow)
      : [dimRow('fl-empty', 'nothing received yet — inbound files land here sha256-verified + anchored')]);
  } catch (e) {
    files.entries = [];
    list.replaceChildren(dimRow('fl-empty', errorText(e).slice(0, 120)));
  }
  renderContext();
}

/**
 * @param {string} message
 * @param {string} cls
 * @returns {void}
 */
function sendResult(message, cls) {
  const out = $('files-send-result');
  out.className = 'fl-result' + (cls ? ' ' + cls : '');
  out.textContent = message;
}

/**
 * "Send": the chat tool encrypts the file and sends it in chunks.
 * @returns {Promise<void>}
 */
async function sendFile() {
  const to = recipientSelect().value;
  const path = input('files-path').value.trim();
  if (!to) {
    toast('pick a pinned contact');
    return;
  }
  if (!path) {
    toast('give an absolute file path');
    return;
  }
  const send = button('btn-files-send');
  send.disabled = true;
  sendResult('encrypting + sending…', 'dim');
  try {
    const said = await sendOut({ me: S.me ?? '', to, path, relay: S.relays[0], tallyd: S.tallyd });
    const sent = document.createElement('span');
    sent.className = 'fl-ok';
    sent.textContent = '✔ sent';
    const out = $('files-send-result');
    out.className = 'fl-result';
    out.replaceChildren(sent, ' ' + oneLine(said));
    input('files-path').value = '';
  } catch (e) {
    sendResult('✘ ' + short(errorText(e), 120), 'err');
  } finally {
    send.disabled = false;
    relayGate.hold();
  }
}

/**
 * The re-check button: runs the check, says what it found, and lists the
 * files when the tab is live.
 * @returns {Promise<void>}
 */
async function recheck() {
  const capable = await checkFilesCapable();
  if (capable) {
    toast('files support detected — tab live', 'okay');
    await refreshFiles();
  } else {
    toast('not yet — veskchat has no send-file');
  }
}

/**
 * The context card of the selected received file.
 * @returns {string | null}
 */
export function fileContext() {
  if (page.activeTab !== 'files' || !page.selectedFile) return null;
  const e = files.entries.find((x) => fileKey(x) === page.selectedFile);
  if (!e) return null;
  const from = text(e.from);
  const age = ago(typeof e.mtime_ms === 'number' ? e.mtime_ms : 0);
  const tx = text(e.anchor_tx);
  const err = text(e.anchor_err);
  let anchor;
  if (tx) anchor = cxRow('tx', mono(tx, 12, 8), 'wrap');
  else if (err) anchor = '<p class="err small">' + esc(short(err, 60)) + '</p>';
  else anchor = '<p class="dim small">⚓ pending</p>';
  return '<div class="cx-card fl-cx"><div class="card-title fl-cx-title"><span class="dot"></span>' + esc(text(e.name) || '?') + '</div>' +
    cxRow('from', from ? '@' + esc(from) : '?') +
    cxRow('size', esc(kb(e.size) || '—')) +
    cxRow('sha256', mono(text(e.sha256), 12, 8), 'wrap') +
    cxRow('received', age ? esc(age) + ' ago' : '—') +
    '</div><div class="cx-card fl-cx"><div class="card-title"><span class="dot"></span>Anchor-on-receive</div>' + anchor + '</div>';
}

/**
 * @returns {void}
 */
export function wireFiles() {
  button('btn-files-recheck').addEventListener('click', () => { recheck(); });
  button('btn-files-refresh').addEventListener('click', () => { refreshFiles(); });
  button('btn-files-send').addEventListener('click', () => { sendFile(); });
  wireChoose('btn-files-choose', 'files-path', () => 'any');
  input('files-path').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') sendFile();
  });
  registerTab('files', {
    show: async () => {
      if (await checkFilesCapable()) await refreshFiles();
    },
  });
  addContextCase(fileContext);
}

// The composer's file row (images and files, sent encrypted) and its
// locked-content row (a file sealed behind a price), with their pickers of
// received files.
import { checkSubstitution } from '../../widgets/banner.js';
import { chatSend, fileSend, stageAttachment } from '../../services/chat.js';
import { receivedPath } from '../../services/files.js';
import { base64Of, stageRefusal } from '../../format/file_bytes.js';
import { fileIdOf, runError } from '../../format/chat_format.js';
import { $, button, input } from '../../lib/dom.js';
import { wireChoose } from '../../widgets/file_choice.js';
import { short, toCents } from '../../format/format.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { toast } from '../../widgets/toast.js';
import { listings, listingsChanged } from './locked.js';
import { pollChat } from './poll.js';
import { sendOnce } from './send_lock.js';
import { chat, toolArgs } from './state.js';

const PICKER_ROWS = 40;
const LOCAL_PREVIEW = 'locked content (local seal — veskpub seal pending)';
const IMAGE_NAME = /\.(png|jpe?g|gif|webp|bmp|svg)$/i;

/**
 * @param {string} id
 * @returns {HTMLSelectElement}
 */
function select(id) {
  return /** @type {HTMLSelectElement} */ ($(id));
}

/**
 * Hides the file and locked-content rows.
 * @returns {void}
 */
export function closeRows() {
  $('cmp-file-row').hidden = true;
  $('cmp-locked-row').hidden = true;
}

/**
 * Empties the file and locked-content rows' fields (another conversation opens).
 * @returns {void}
 */
export function clearRowFields() {
  for (const id of ['file-path', 'lk-price', 'lk-preview', 'lk-path']) input(id).value = '';
  select('file-pick').value = '';
  select('lk-pick').value = '';
  $('lk-state').textContent = '';
}

/**
 * Fills both pickers from the received-files cache.
 * @returns {void}
 */
function fillPickers() {
  const names = chat.filesCacheV3.slice(0, PICKER_ROWS).map((e) => String(e && e.name != null ? e.name : '?'));
  for (const id of ['file-pick', 'lk-pick']) {
    const pick = select(id);
    const options = [new Option('received…', '')];
    for (const name of names) options.push(new Option(short(name, 34), name));
    pick.replaceChildren(...options);
  }
}

/**
 * Opens the file row, titled after how it was opened.
 * @param {'image' | 'file'} kind
 * @returns {void}
 */
export function openFileRow(kind) {
  chat.fileRowKind = kind;
  $('file-row-title').textContent = kind === 'image' ? '📷 image' : '📄 file';
  fillPickers();
  $('cmp-file-row').hidden = false;
  input('file-path').focus();
}

/**
 * Stages a file that came as bytes only (a drop from another program, a
 * pasted picture) and puts the staged copy's path in the file or image row;
 * nothing is sent until the user presses send.
 * @param {File} file
 * @param {'image' | 'file'} kind
 * @returns {Promise<void>}
 */
export async function stageIntoRow(file, kind) {
  const refused = stageRefusal(file.size);
  if (refused) {
    toast(refused, 'err');
    return;
  }
  const peer = page.activePeer;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const path = await stageAttachment(file.name || (kind === 'image' ? 'pasted.png' : 'dropped'), base64Of(bytes));
    // Another conversation was opened meanwhile: the row is not this file's any more.
    if (page.activePeer !== peer) return;
    openFileRow(kind);
    input('file-path').value = path;
  } catch (e) {
    toast(short(e instanceof Error ? e.message : String(e), 140), 'err');
  }
}

/**
 * @returns {void}
 */
export function openLockedRow() {
  fillPickers();
  $('cmp-locked-row').hidden = false;
  input('lk-price').focus();
}

/**
 * Puts the path of the chosen received file into a path field.
 * @param {string} pickId
 * @param {string} pathId
 * @returns {Promise<void>}
 */
async function resolvePick(pickId, pathId) {
  const name = select(pickId).value;
  if (!name) return;
  try {
    input(pathId).value = (await receivedPath(S.me ?? '', name)) ?? '';
  } catch (e) {
    toast(short(String(e), 110), 'err');
  }
}

/**
 * "Send" in the file row: an encrypted file to the open conversation.
 * @returns {Promise<void>}
 */
async function sendFile() {
  if (page.activeGroup) {
    toast('📄 files ride direct messages only — groups carry text', 'err');
    return;
  }
  const path = input('file-path').value.trim();
  if (!path) {
    toast('give an absolute file path (or pick a received file)', 'err');
    return;
  }
  const peer = page.activePeer;
  if (!peer) return;
  const btn = button('btn-file-send');
  btn.disabled = true;
  btn.textContent = 'encrypting…';
  try {
    const rec = await fileSend(toolArgs(), peer, path);
    if (checkSubstitution(rec)) {
      toast('send BLOCKED — contact key changed (see banner)', 'err');
      return;
    }
    if (!rec.ok) throw new Error(runError(rec, 'send failed'));
    const fid = fileIdOf(rec.stdout);
    if (fid) {
      chat.sentPaths[fid] = path;
      chat.sentPeers[fid] = peer;
      // A poll may have drawn its record already, with no path to show it from.
      chat.mediaEpoch++;
    }
    input('file-path').value = '';
    select('file-pick').value = '';
    $('cmp-file-row').hidden = true;
    toast(chat.fileRowKind === 'image' ? '📷 image sent' : '📄 file sent', 'okay');
    pollChat();
  } catch (e) {
    toast(short(e instanceof Error ? e.message : String(e), 140), 'err');
  } finally {
    btn.disabled = false;
    btn.textContent = 'Send';
  }
}

/**
 * Six random hexadecimal digits.
 * @returns {string}
 */
function hex6() {
  const b = crypto.getRandomValues(new Uint8Array(3));
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

/**
 * Seals locally: a listing only this page knows, and the marker message.
 * @param {string} peer
 * @param {{path: string, cents: number, title: string, preview: string}} a
 * @returns {Promise<void>}
 */
async function sealLocally(peer, a) {
  const id = 'lst_local_' + hex6();
  listings.local.set(id, {
    listing_id: id,
    title: a.title,
    price_cents: a.cents,
    preview_text: a.preview || LOCAL_PREVIEW,
    body_path: a.path,
    seller_handle: S.me,
    kind: IMAGE_NAME.test(a.title) ? 'image' : 'text',
  });
  listingsChanged();
  const text = '🔒 locked #' + id + ' — ' + a.title + (a.preview ? ' · preview: ' + a.preview : '');
  const rec = await chatSend(toolArgs(), peer, text);
  if (checkSubstitution(rec)) throw new Error('send BLOCKED — contact key changed (see banner)');
  if (rec.code !== 0) throw new Error(runError(rec, 'send failed'));
}

/**
 * "Seal & send" in the locked-content row.
 * @returns {Promise<void>}
 */
async function sealAndSend() {
  const price = Number.parseFloat(input('lk-price').value);
  const path = input('lk-path').value.trim() || select('lk-pick').value.trim();
  const preview = input('lk-preview').value.trim();
  if (!(price > 0)) {
    toast('set a price in Vesks', 'err');
    return;
  }
  if (!path) {
    toast('pick a file to seal', 'err');
    return;
  }
  const peer = page.activePeer;
  if (!peer) {
    toast('open a conversation first', 'err');
    return;
  }
  const btn = button('btn-lk-send');
  btn.disabled = true;
  $('lk-state').textContent = 'sealing via veskpub…';
  const args = { path, cents: toCents(price), title: path.split('/').pop() || 'locked file', preview };
  try {
    const sealedReal = listings.sealReal ? await listings.sealReal(peer, args) : false;
    if (!sealedReal) await sealLocally(peer, args);
    for (const id of ['lk-price', 'lk-preview', 'lk-path']) input(id).value = '';
    select('lk-pick').value = '';
    $('cmp-locked-row').hidden = true;
    $('lk-state').textContent = '';
    toast('🔒 locked content sent — receiver unlocks with Vesks', 'okay');
    pollChat();
  } catch (e) {
    $('lk-state').textContent = '';
    toast(short((e instanceof Error ? e.message : String(e)).replace('error: ', ''), 140), 'err');
  } finally {
    btn.disabled = false;
  }
}

/**
 * @returns {void}
 */
export function wireAttachRows() {
  $('file-pick').addEventListener('change', () => resolvePick('file-pick', 'file-path'));
  $('lk-pick').addEventListener('change', () => resolvePick('lk-pick', 'lk-path'));
  $('btn-file-send').addEventListener('click', () => sendOnce(button('btn-file-send'), sendFile));
  $('btn-file-x').addEventListener('click', () => { $('cmp-file-row').hidden = true; });
  $('btn-lk-send').addEventListener('click', () => sendOnce(button('btn-lk-send'), sealAndSend));
  $('btn-lk-x').addEventListener('click', () => { $('cmp-locked-row').hidden = true; });
  // The image row offers images only; a file or a sealed piece may be anything.
  wireChoose('btn-file-choose', 'file-path', () => (chat.fileRowKind === 'image' ? 'image' : 'any'));
  wireChoose('btn-lk-choose', 'lk-path', () => 'any');
}

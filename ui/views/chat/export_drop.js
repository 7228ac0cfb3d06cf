// The open conversation's exports (the header's "Export…" menu: a readable
// transcript or JSON) and a file dropped onto its thread, staged in the
// composer's file row as if its path had been typed (the user still sends).
import { $, button, input } from '../../lib/dom.js';
import { pathsFromUriList, saveExport } from '../../widgets/file_choice.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { toast } from '../../widgets/toast.js';
import { openFileRow, stageIntoRow } from './attach_rows.js';
import { chat } from './state.js';

const IMAGE_NAME = /\.(png|jpe?g|gif|webp|bmp|svg)$/i;

/**
 * What the export command is asked for the open conversation, or null.
 * @param {'text' | 'json'} format
 * @returns {object | null}
 */
export function exportArgs(format) {
  const me = S.me ?? '';
  if (page.activeChannel) return null;
  const g = /** @type {{group_id?: string} | null} */ (page.activeGroup);
  if (g && g.group_id) {
    return { me, groupId: g.group_id, format, notes: [...(chat.groupNotesShown[g.group_id] ?? [])] };
  }
  if (page.activePeer) return { me, peer: page.activePeer, format, notes: [] };
  return null;
}

/**
 * @param {boolean} open
 * @returns {void}
 */
function showMenu(open) {
  $('th-export-menu').hidden = !open;
  button('btn-th-export').setAttribute('aria-expanded', String(open));
}

/**
 * @param {'text' | 'json'} format
 * @returns {Promise<void>}
 */
async function exportAs(format) {
  showMenu(false);
  const args = exportArgs(format);
  if (!args) {
    toast('open a conversation or a group to export it', 'err');
    return;
  }
  await saveExport('export_transcript', args);
}

/**
 * A drop on the thread: the first local file it names goes into the file row.
 * @param {DragEvent} e
 * @returns {void}
 */
function onDrop(e) {
  const dt = e.dataTransfer;
  if (!dt) return;
  e.preventDefault();
  $('chat-scroll').classList.remove('drop-ready');
  if (page.activeGroup || page.activeChannel || !page.activePeer) {
    toast('📄 files ride direct messages only — groups carry text', 'err');
    return;
  }
  const path = pathsFromUriList(dt.getData('text/uri-list'))[0];
  if (!path) {
    const file = dt.files[0];
    if (file) {
      stageIntoRow(file, file.type.startsWith('image/') || IMAGE_NAME.test(file.name) ? 'image' : 'file');
      return;
    }
    toast('this drop names no file on this computer — use Choose… in the file row', 'err');
    return;
  }
  openFileRow(IMAGE_NAME.test(path) ? 'image' : 'file');
  input('file-path').value = path;
}

/**
 * @returns {void}
 */
export function wireExportAndDrop() {
  $('btn-th-export').addEventListener('click', () => showMenu($('th-export-menu').hidden));
  for (const b of $('th-export-menu').querySelectorAll('button[data-format]')) {
    const format = /** @type {HTMLElement} */ (b).dataset.format === 'json' ? 'json' : 'text';
    b.addEventListener('click', () => { exportAs(format); });
  }
  document.addEventListener('click', (e) => {
    const t = /** @type {Node} */ (e.target);
    if (!$('th-export-menu').contains(t) && !$('btn-th-export').contains(t)) showMenu(false);
  });
  const scroll = $('chat-scroll');
  scroll.addEventListener('dragover', (e) => {
    const types = e.dataTransfer ? [...e.dataTransfer.types] : [];
    if (!types.includes('Files') && !types.includes('text/uri-list')) return;
    e.preventDefault();
    scroll.classList.add('drop-ready');
  });
  scroll.addEventListener('dragleave', () => scroll.classList.remove('drop-ready'));
  scroll.addEventListener('drop', onDrop);
}

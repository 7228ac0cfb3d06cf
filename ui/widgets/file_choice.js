// Files chosen in the window's own dialogs instead of typed paths, and
// exports saved where the person says. The host opens the dialogs: an open
// dialog answers a path only, and an export command writes only where its
// save dialog pointed, so no path of the page's is ever written to.
import { pickFile, runExport } from '../services/files.js';
import { $, input } from '../lib/dom.js';
import { short } from '../format/format.js';
import { toast } from './toast.js';

/**
 * Opens the open dialog and puts the chosen path into a path field; a
 * cancelled dialog leaves the field as it was.
 * @param {string} fieldId
 * @param {'image' | 'any'} kind  images only where only an image fits
 * @returns {Promise<boolean>}  whether a path was put in
 */
export async function chooseInto(fieldId, kind) {
  const r = await pickFile(kind);
  if (!r.ok) {
    toast(short(r.error, 140), 'err');
    return false;
  }
  const path = r.value;
  if (!path) return false;
  const field = input(fieldId);
  field.value = path;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.focus();
  return true;
}

/**
 * Wires a "Choose…" button to its path field.
 * @param {string} buttonId
 * @param {string} fieldId
 * @param {() => 'image' | 'any'} kind
 * @returns {void}
 */
export function wireChoose(buttonId, fieldId, kind) {
  $(buttonId).addEventListener('click', () => { chooseInto(fieldId, kind()); });
}

/**
 * Runs an export command (it opens the save dialog itself): a toast naming
 * the file when it was saved, nothing when the dialog was cancelled, the
 * host's error when it failed (the host leaves no partial file then).
 * @param {'export_transcript' | 'export_activity'} name
 * @param {object} args
 * @returns {Promise<'saved' | 'cancelled' | 'failed'>}
 */
export async function saveExport(name, args) {
  const r = await runExport(name, args);
  if (!r.ok) {
    toast(short(r.error, 160), 'err');
    return 'failed';
  }
  if (!r.value.saved) return 'cancelled';
  toast('saved ' + (r.value.name ?? 'the export'), 'okay');
  return 'saved';
}

/**
 * The local paths of a dropped "text/uri-list": its file: URIs decoded,
 * comments and every other scheme left out.
 * @param {string} list
 * @returns {string[]}
 */
export function pathsFromUriList(list) {
  /** @type {string[]} */
  const paths = [];
  for (const raw of String(list ?? '').split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    let url;
    try {
      url = new URL(line);
    } catch {
      continue;
    }
    if (url.protocol !== 'file:' || (url.host && url.host !== 'localhost')) continue;
    try {
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // a malformed escape names no file
    }
  }
  return paths;
}

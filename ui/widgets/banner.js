// The key-change banner: raised when the chat tool reports that a pinned
// contact's key changed (exit code 4).
import { $ } from '../lib/dom.js';
import { short } from '../format/format.js';

const MARKER = /KEY SUBSTITUTION DETECTED for pinned peer '([^']*)'/;

/** Handles whose banner the user dismissed in this page life ('' = no handle). */
const dismissed = new Set();
/** @type {string | null} */
let shownFor = null;

/**
 * @returns {boolean}
 */
export function bannerVisible() {
  return !$('banner').hidden;
}

/**
 * @param {string | null} handle
 * @param {string} detail
 * @returns {void}
 */
export function showBanner(handle, detail) {
  const key = handle ?? '';
  if (dismissed.has(key) && !(bannerVisible() && shownFor === key)) return;
  let text = '⚠ contact key changed';
  if (handle) text += ' — @' + handle;
  text += ' — communication blocked';
  if (detail) text += ' · ' + short(detail, 90);
  $('banner-text').textContent = text;
  $('banner').hidden = false;
  shownFor = key;
}

/**
 * Hides the banner; with `remember`, later detections for the same handle stay quiet.
 * @param {boolean} remember
 * @returns {void}
 */
export function hideBanner(remember) {
  if (remember && shownFor !== null) dismissed.add(shownFor);
  $('banner').hidden = true;
  shownFor = null;
}

/**
 * Inspects a tool run record; on exit code 4 raises the banner and returns true.
 * @param {{code?: number, stdout?: string, stderr?: string} | null | undefined} rec
 * @returns {boolean}
 */
export function checkSubstitution(rec) {
  if (!rec || rec.code !== 4) return false;
  const stderr = String(rec.stderr ?? '');
  const m = MARKER.exec(stderr + '\n' + String(rec.stdout ?? ''));
  const detail = stderr.split('\n').map((l) => l.trim()).find((l) => l) ?? '';
  showBanner(m ? m[1] : null, detail);
  return true;
}

// One toast at a time; a new one replaces the visible one and restarts its
// timer. The toast never takes a click (they pass through to what is under
// it) and never sits over the control the user is working in: when it would
// cover the focused element it moves to the top edge. The same text again
// while it shows is counted (×2, ×3 …) instead of flashing anew.
import { $ } from '../lib/dom.js';

const TOAST_MS = 3400;
/** @type {ReturnType<typeof setTimeout> | null} */
let hideTimer = null;
/** The text and kind showing now, and how many times it was asked for. */
let showing = { message: '', kind: '', count: 0 };
let followsFocus = false;

/**
 * Whether two rectangles share any area.
 * @param {DOMRect} a
 * @param {DOMRect} b
 * @returns {boolean}
 */
function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/**
 * Puts the toast at the bottom, or at the top when the bottom place would
 * cover the focused control.
 * @param {HTMLElement} el
 * @returns {void}
 */
function place(el) {
  delete el.dataset.place;
  const focused = document.activeElement;
  if (!(focused instanceof HTMLElement) || focused === document.body || focused === el) return;
  const target = focused.getBoundingClientRect();
  if (target.width === 0 && target.height === 0) return;
  if (overlaps(el.getBoundingClientRect(), target)) el.dataset.place = 'top';
}

/**
 * @param {string} message
 * @param {'' | 'okay' | 'err'} [kind]
 * @returns {void}
 */
export function toast(message, kind = '') {
  const el = $('toast');
  const again = hideTimer !== null && showing.message === message && showing.kind === kind;
  showing = { message, kind, count: again ? showing.count + 1 : 1 };
  el.textContent = message;
  el.title = message;
  if (showing.count > 1) el.dataset.repeat = String(showing.count);
  else delete el.dataset.repeat;
  el.className = kind ? 'show ' + kind : 'show';
  place(el);
  if (!followsFocus) {
    // Focus that moves while a toast shows (a click into the composer) moves it too.
    followsFocus = true;
    document.addEventListener('focusin', () => { if (hideTimer !== null) place(el); });
  }
  if (hideTimer) clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    el.className = '';
    hideTimer = null;
    showing = { message: '', kind: '', count: 0 };
  }, TOAST_MS);
}

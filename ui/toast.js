// One toast at a time; a new one replaces the visible one and restarts its timer.
import { $ } from './dom.js';

const TOAST_MS = 3400;
/** @type {ReturnType<typeof setTimeout> | null} */
let hideTimer = null;

/**
 * @param {string} message
 * @param {'' | 'okay' | 'err'} [kind]
 * @returns {void}
 */
export function toast(message, kind = '') {
  const el = $('toast');
  el.textContent = message;
  el.title = message;
  el.className = kind ? 'show ' + kind : 'show';
  if (hideTimer) clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    el.className = '';
    hideTimer = null;
  }, TOAST_MS);
}

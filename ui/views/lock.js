// The lock screen overlay. Boot routing shows it when a vault exists; the
// password and passkey paths are added by the lock-screen view.
import { $ } from '../dom.js';
import { page } from '../state.js';

/**
 * @param {string} [message]
 * @returns {void}
 */
export function showLock(message = '') {
  $('lock-msg').textContent = message;
  $('lock-screen').hidden = false;
  page.lockShowing = true;
}

/**
 * @returns {void}
 */
export function hideLock() {
  $('lock-screen').hidden = true;
  page.lockShowing = false;
}

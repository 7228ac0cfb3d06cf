// Full-window layers, bottom to top: the app, the onboarding overlay, the
// in-page dialog, the lock screen. Everything under the top-most shown layer
// is inert, so neither Tab nor a screen reader reaches it.
import { $ } from '../lib/dom.js';

/**
 * @param {HTMLElement} node
 * @param {boolean} covered
 * @returns {void}
 */
function setCovered(node, covered) {
  node.inert = covered;
  if (covered) node.setAttribute('aria-hidden', 'true');
  else node.removeAttribute('aria-hidden');
}

/**
 * @returns {boolean}
 */
function dialogShown() {
  const dialog = document.getElementById('dialog');
  return Boolean(dialog && !dialog.hidden);
}

/**
 * Whether anything covers the app (lock screen, onboarding or a dialog).
 * @returns {boolean}
 */
export function overlayUp() {
  return !$('lock-screen').hidden || !$('onboard').hidden || dialogShown();
}

/**
 * Makes every layer under the top-most shown one inert.
 * @returns {void}
 */
export function syncOverlayInert() {
  const lockUp = !$('lock-screen').hidden;
  const dialog = document.getElementById('dialog');
  const dialogUp = dialogShown();
  setCovered($('app'), overlayUp());
  setCovered($('onboard'), lockUp || dialogUp);
  if (dialog) setCovered(dialog, lockUp);
}

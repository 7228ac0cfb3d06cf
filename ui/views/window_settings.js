// The settings drawer's window block, shown only in the desktop window:
// keep receiving when the window is closed, start at login (offered only
// with the first), the zoom level, and "Quit".
import { $, button, input, show } from '../lib/dom.js';
import { S } from '../state/settings.js';
import { toast } from '../widgets/toast.js';
import { inWindow, onZoomChange, syncWindow, tellWindow, zoomText } from '../services/window_host.js';

/**
 * @param {number} level
 * @returns {void}
 */
function showZoom(level) {
  $('set-zoom').textContent = 'zoom ' + zoomText(level) + ' · Ctrl+= larger · Ctrl+- smaller · Ctrl+0 100 %';
}

/**
 * "Start at login" is offered only while closing keeps receiving.
 * @returns {void}
 */
function offerLogin() {
  const keep = input('set-keep-receiving').checked;
  show($('set-login-row'), keep);
  if (!keep) input('set-start-at-login').checked = false;
}

/**
 * Fills the block from the settings (when the drawer opens).
 * @returns {void}
 */
export function fillWindowSettings() {
  const here = inWindow();
  show($('set-window'), here);
  show($('set-quit-row'), here);
  input('set-keep-receiving').checked = S.keep_receiving === true;
  input('set-start-at-login').checked = S.keep_receiving === true && S.start_at_login === true;
  offerLogin();
  showZoom(S.zoom);
}

/**
 * Copies the switches into the settings; the caller saves. Turning off
 * keeping on also turns off the start at login.
 * @returns {void}
 */
export function readWindowSettings() {
  if (!inWindow()) return;
  S.keep_receiving = input('set-keep-receiving').checked;
  S.start_at_login = S.keep_receiving && input('set-start-at-login').checked;
}

/**
 * Hands the saved settings to the window; a login entry it could not write is told.
 * @returns {Promise<void>}
 */
export async function applyWindowSettings() {
  if (!inWindow()) return;
  const answer = await syncWindow();
  if (!answer.ok) toast('start at login: ' + String(answer.error || 'the window did not answer'), 'err');
}

/**
 * @returns {void}
 */
export function wireWindowSettings() {
  input('set-keep-receiving').addEventListener('change', offerLogin);
  // tellWindow answers its failures as values; a quit's real answer is the window ending.
  button('btn-quit').addEventListener('click', () => { void tellWindow({ quit: true }); });
  onZoomChange(showZoom);
}

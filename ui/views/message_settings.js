// The settings drawer's messaging fields: how often messages are received in
// the background, and whether and how desktop notifications show them.
import { input } from '../lib/dom.js';
import { normaliseRecvEvery } from '../format/notify_rules.js';
import { S } from '../state/settings.js';

/**
 * Fills the fields from the settings (when the drawer opens).
 * @returns {void}
 */
export function fillMessageSettings() {
  input('set-recv-every').value = String(normaliseRecvEvery(S.recv_every_s ?? ''));
  input('set-notify').checked = S.notify !== false;
  input('set-notify-text').checked = S.notify_text === true;
}

/**
 * Copies the fields into the settings, normalised; the caller saves.
 * @returns {void}
 */
export function readMessageSettings() {
  S.recv_every_s = normaliseRecvEvery(input('set-recv-every').value);
  S.notify = input('set-notify').checked;
  S.notify_text = input('set-notify-text').checked;
}

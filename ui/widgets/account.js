// The sidebar account card: handle, avatar letter and plim code.
import { myIdCode } from '../services/vault.js';
import { NO_CODE, renderContext } from './context.js';
import { $ } from '../lib/dom.js';
import { S } from '../state/settings.js';
import { page, setMyCode } from '../state/state.js';

/**
 * Shows the current handle and fetches its plim code; a failed lookup leaves
 * the placeholder code without a toast.
 * @returns {Promise<void>}
 */
export async function updateAccountChip() {
  const me = S.me;
  $('ac-handle').textContent = me ? '@' + me : '@—';
  $('ac-avatar').textContent = me ? me.charAt(0).toUpperCase() : '?';
  $('ac-code').textContent = NO_CODE;
  if (!me) return;
  try {
    const res = await myIdCode(me);
    if (S.me !== me) return;
    setMyCode(res);
    $('ac-code').textContent = page.myCode && page.myCode.code ? page.myCode.code : NO_CODE;
  } catch {
    // Silent by design: the placeholder code already says it is not known, and the card offers nothing to retry.
    setMyCode(null);
    $('ac-code').textContent = NO_CODE;
  }
  renderContext();
}

/**
 * Writes "@handle" (or "@—") into the wallet header chip.
 * @returns {void}
 */
export function showMeChip() {
  $('me-chip').textContent = S.me ? '@' + S.me : '@—';
}

// The local identity list: fills the drawer's identity picker and makes the
// first identity current when none is.
import { showMeChip } from './account.js';
import { listIdentities } from '../services/vault.js';
import { S, saveSettings } from '../state/settings.js';
import { toast } from './toast.js';

/**
 * @returns {Promise<string[]>} the handles, or an empty list on failure (toasted)
 */
export async function loadIdentities() {
  /** @type {string[]} */
  let list = [];
  try {
    list = await listIdentities();
  } catch (e) {
    toast(String(e), 'err');
    return [];
  }
  if (!S.me && list.length) {
    S.me = list[0];
    saveSettings();
  }
  const picker = /** @type {HTMLSelectElement | null} */ (document.getElementById('set-me'));
  if (picker) {
    picker.replaceChildren(...list.map((h) => new Option('@' + h, h)));
    if (S.me && list.includes(S.me)) picker.value = S.me;
  }
  showMeChip();
  return list;
}

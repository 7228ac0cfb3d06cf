// The settings drawer: service URLs, relays, identity, auto-lock and
// publishing mode; the window's own settings (window_settings.js); the vault line; the Security card (passkeys) and the
// encrypted identity export; and the tool home the wallet is wired to.
import { showMeChip, updateAccountChip } from '../widgets/account.js';
import { exportIdentity as exportContainer, toolHome, vaultStatus } from '../services/vault.js';
import { passkeyLine, vaultLine } from '../format/vault_format.js';
import { confirmDialog } from '../widgets/dialog.js';
import { $, button, input, show } from '../lib/dom.js';
import { short } from '../format/format.js';
import { addEscapeFallback, announceSettingsSaved, onLock, runTabHook } from '../state/view_surface.js';
import { loadIdentities } from '../widgets/identities.js';
import { normaliseSettingsForm, S, saveSettings } from '../state/settings.js';
import { setDrawer } from '../widgets/drawer_panel.js';
import { setVaultInfo } from '../state/state.js';
import { toast } from '../widgets/toast.js';
import {
  errText, pk, pkAssert, pkCredentialIds, pkDamage, pkEnroll, pkEnrolled, pkProbe, pkRefresh, pkRemove, pkRequired, pkSetRequired,
} from '../services/passkeys.js';
import { fillMessageSettings, readMessageSettings } from './message_settings.js';
import { applyWindowSettings, fillWindowSettings, readWindowSettings, wireWindowSettings } from './window_settings.js';

/** The authenticator plug-in named in the "unavailable" hint. */
const WEBAUTHN_PLUGIN = 'a WebKitGTK build with WebAuthn (libfido2) enabled';

/**
 * @param {string} id
 * @returns {HTMLSelectElement}
 */
function select(id) {
  return /** @type {HTMLSelectElement} */ ($(id));
}

/**
 * @returns {void}
 */
function showExportHandle() {
  $('btn-export').textContent = 'Export @' + (S.me || '—') + ' → ~/Downloads';
}

/**
 * Reads vault_status into page.vaultInfo and writes the vault line.
 * @returns {Promise<void>}
 */
export async function refreshVaultInfo() {
  const line = $('set-vault-line');
  try {
    const v = await vaultStatus();
    setVaultInfo(v);
    line.textContent = vaultLine(v);
  } catch (e) {
    line.textContent = 'vault unavailable: ' + short(String(e), 80);
  }
}

/**
 * The Security card from the capability probe and the passkey state.
 * @returns {Promise<void>}
 */
export async function refreshPasskeyInfo() {
  const avail = await pkProbe();
  await pkRefresh();
  const enrolled = pkEnrolled();
  const damage = pkDamage();
  const info = $('pk-info');
  const hint = $('pk-hint');
  const require = input('pk-require');
  show(button('btn-pk-add'), avail.webauthn && !enrolled && !damage);
  show(button('btn-pk-remove'), enrolled);
  require.checked = pkRequired();
  require.disabled = !enrolled || !avail.webauthn;
  info.className = 'dim small';
  if (damage) {
    // Nothing here can change a store the host cannot read; the way out is the file itself.
    info.textContent = 'passkey store damaged — unlock and passkey changes are refused until it is repaired or moved aside';
    info.className = 'dim small err';
    hint.textContent = damage;
    return;
  }
  if (!avail.webauthn) {
    info.textContent = 'passkeys unavailable here — password lock remains';
    hint.textContent = 'this webview (' + (avail.origin || 'custom scheme') + ') does not expose WebAuthn' +
      (avail.platform ? '' : ' · no platform authenticator found') +
      ' — upgrade path: ' + WEBAUTHN_PLUGIN + ' (README § v7)';
    return;
  }
  if (!enrolled) {
    info.textContent = 'no passkey enrolled — add one to gate unlock with a fingerprint / face / PIN';
    hint.textContent = 'the passkey gates unlock only; the vault itself is still encrypted with your app password';
    return;
  }
  info.textContent = passkeyLine(pk.state.credentials);
  info.className = 'dim small okay';
  hint.textContent = pkRequired()
    ? 'require ON: a fresh assertion (120 s window) must precede every password unlock'
    : 'require OFF: the passkey is offered on the lock screen but the password alone still unlocks';
}

/**
 * The Security card redrawn after a change, or its failure written on it.
 * @returns {Promise<void>}
 */
async function refreshPasskeyCard() {
  try {
    await refreshPasskeyInfo();
  } catch (e) {
    const info = $('pk-info');
    info.textContent = 'passkeys: ' + short(errText(e), 90);
    info.className = 'dim small err';
  }
}

/**
 * Fills the fields from the settings and opens the drawer.
 * @returns {Promise<void>}
 */
export async function openDrawer() {
  input('set-tallyd').value = S.tallyd;
  /** @type {HTMLTextAreaElement} */ ($('set-relays')).value = S.relays.join('\n');
  input('set-market').value = S.market;
  input('set-autolock').value = String(S.autolock_min || 5);
  select('set-mode').value = ['auto', 'mock', 'real'].includes(S.rerozoz_mode) ? S.rerozoz_mode : 'auto';
  fillMessageSettings();
  fillWindowSettings();
  input('export-pw').value = '';
  setDrawer(true);
  const loaded = loadIdentities().then(showExportHandle);
  const home = toolHome().then(
    (path) => { $('set-paths').textContent = 'veskchat: ' + path; },
    (e) => { $('set-paths').textContent = String(e); },
  );
  await Promise.all([loaded, refreshVaultInfo(), refreshPasskeyCard(), home]);
}

/**
 * Closes the drawer; the export password never outlives it.
 * @returns {void}
 */
export function closeDrawer() {
  input('export-pw').value = '';
  setDrawer(false);
}

/**
 * "Save": normalises and stores the fields, then refreshes what depends on them.
 * @returns {void}
 */
export function saveDrawer() {
  const form = normaliseSettingsForm({
    tallyd: input('set-tallyd').value,
    market: input('set-market').value,
    relaysText: /** @type {HTMLTextAreaElement} */ ($('set-relays')).value,
    autolock: input('set-autolock').value,
    mode: select('set-mode').value,
  });
  const modeChanged = form.rerozoz_mode !== S.rerozoz_mode;
  Object.assign(S, form);
  const me = select('set-me').value;
  if (me) S.me = me;
  readMessageSettings();
  readWindowSettings();
  saveSettings();
  applyWindowSettings().catch((e) => toast(short(errText(e), 120), 'err'));
  closeDrawer();
  showMeChip();
  showExportHandle();
  toast('settings saved', 'okay');
  updateAccountChip();
  for (const tab of ['contacts', 'wallet']) runTabHook(tab, 'show');
  announceSettingsSaved(modeChanged);
}

/**
 * Asks the enrolled passkey for a fresh assertion before a step that would
 * weaken the gate; on refusal toasts why nothing changed.
 * @param {string} kept  what stays as it was, for the toast
 * @param {() => void} [undo]  puts the control back before the toast shows
 * @returns {Promise<boolean>} whether presence was proven
 */
async function provePresence(kept, undo = () => {}) {
  try {
    await pkAssert();
    return true;
  } catch (e) {
    undo();
    toast('passkey not confirmed — ' + kept + ': ' + short(errText(e), 80), 'err');
    return false;
  }
}

/**
 * @returns {Promise<void>}
 */
async function addPasskey() {
  // Another passkey opens the gate to whoever holds it: with one enrolled,
  // its holder proves presence first (the host insists on it too).
  await pkRefresh();
  if (pkEnrolled() && !(await provePresence('no passkey added'))) {
    await refreshPasskeyCard();
    return;
  }
  try {
    await pkEnroll();
    await pkRefresh();
    toast('passkey enrolled — unlock is gated by your platform authenticator', 'okay');
  } catch (e) {
    toast('passkey: ' + short(errText(e), 110), 'err');
  }
  await refreshPasskeyCard();
}

/**
 * @returns {Promise<void>}
 */
async function removePasskey() {
  if (!pkEnrolled()) return;
  const agreed = await confirmDialog({
    title: 'Remove passkey',
    text: 'Remove the passkey? Password-only unlock returns immediately.',
    confirmLabel: 'Remove',
  });
  if (!agreed) return;
  try {
    await pkAssert();
    await pkRemove(pkCredentialIds());
    await pkRefresh();
    toast('passkey removed — password lock remains', 'okay');
  } catch (e) {
    toast('remove failed: ' + short(errText(e), 110), 'err');
  }
  await refreshPasskeyCard();
}

/**
 * @returns {Promise<void>}
 */
async function toggleRequire() {
  const box = input('pk-require');
  const want = box.checked;
  // Switching the requirement off weakens the gate as much as removing the
  // passkey, so it takes the same proof of presence first.
  if (!want) {
    await pkRefresh();
    if (pkRequired() && !(await provePresence('require stays ON', () => { box.checked = true; }))) {
      await refreshPasskeyCard();
      return;
    }
  }
  try {
    await pkSetRequired(want);
    await pkRefresh();
    toast(want ? 'passkey now REQUIRED for unlock' : 'password fallback re-enabled', 'okay');
  } catch (e) {
    box.checked = !want;
    toast(short(errText(e), 110), 'err');
  }
  await refreshPasskeyCard();
}

/**
 * @returns {Promise<void>}
 */
async function exportIdentity() {
  const field = input('export-pw');
  if (!S.me) {
    toast('pick an identity first', 'err');
    return;
  }
  const password = field.value;
  if (password.length < 8) {
    toast('export password: min 8 chars', 'err');
    return;
  }
  field.value = '';
  try {
    // The vault tool refusing (a sealed identity, a short password) wrote nothing and rejects.
    const outPath = await exportContainer(S.me, password);
    toast('exported → ' + short(outPath, 52), 'okay');
  } catch (e) {
    toast(short(errText(e).replace(/^error: /i, ''), 140), 'err');
  }
}

/**
 * @returns {void}
 */
export function wireDrawer() {
  $('btn-drawer-close').addEventListener('click', closeDrawer);
  $('set-form').addEventListener('submit', (e) => {
    e.preventDefault();
    saveDrawer();
  });
  $('export-form').addEventListener('submit', (e) => {
    e.preventDefault();
    exportIdentity();
  });
  button('btn-pk-add').addEventListener('click', () => addPasskey());
  button('btn-pk-remove').addEventListener('click', () => removePasskey());
  input('pk-require').addEventListener('change', () => toggleRequire());
  wireWindowSettings();
  addEscapeFallback(closeDrawer);
  onLock(closeDrawer);
}

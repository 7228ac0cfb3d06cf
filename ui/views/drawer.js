// The settings drawer: service URLs, relays, identity, auto-lock and
// publishing mode; the window's own settings (window_settings.js); the vault line; the Security card (passkeys) and the
// encrypted identity export; and the tool home the wallet is wired to.
import { showMeChip, updateAccountChip } from '../widgets/account.js';
import { inv } from '../services/bridge.js';
import { confirmDialog } from '../widgets/dialog.js';
import { $, button, input, show } from '../lib/dom.js';
import { ago, short } from '../format/format.js';
import { escapeFallbacks, lockListeners, settingsSavedListeners, tabHooks } from '../state/hooks.js';
import { loadIdentities } from '../widgets/identities.js';
import { normaliseSettingsForm, S, saveSettings } from '../state/settings.js';
import { setDrawer } from '../widgets/drawer_panel.js';
import { page } from '../state/state.js';
import { toast } from '../widgets/toast.js';
import { errText, pk, pkAssert, pkDamage, pkEnroll, pkEnrolled, pkProbe, pkRefresh, pkRequired } from '../services/passkeys.js';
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
    const v = await inv('vault_status');
    page.vaultInfo = v;
    const parts = [];
    if (!v || !v.vault_exists) {
      parts.push('no vault yet — set an app password to encrypt keys at rest');
    } else {
      const sealed = Array.isArray(v.vaulted) ? v.vaulted.length : 0;
      parts.push('vault ON · ' + sealed + ' sealed · iters ' + v.iters);
    }
    if (v && Array.isArray(v.unsealed) && v.unsealed.length) parts.push('unsealed now: ' + v.unsealed.join(', '));
    line.textContent = parts.join(' · ');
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
  const creds = pk.state.credentials;
  const c = creds[0];
  let text = 'passkey ON · ' + (c.name || 'platform authenticator') + ' · ' + (c.alg === -8 ? 'EdDSA' : 'ES256');
  if (creds.length > 1) text += ' · +' + (creds.length - 1) + ' more';
  text += c.last_used_ts ? ' · last used ' + ago(Number(c.last_used_ts) * 1000) : ' · never used yet';
  info.textContent = text;
  info.className = 'dim small okay';
  hint.textContent = pkRequired()
    ? 'require ON: a fresh assertion (120 s window) must precede every password unlock'
    : 'require OFF: the passkey is offered on the lock screen but the password alone still unlocks';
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
  const home = inv('veskchat_home_info').then(
    (r) => { $('set-paths').textContent = 'veskchat: ' + String(r && r.home || ''); },
    (e) => { $('set-paths').textContent = String(e); },
  );
  await Promise.all([loaded, refreshVaultInfo(), refreshPasskeyInfo().catch(() => {}), home]);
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
  applyWindowSettings().catch(() => {});
  closeDrawer();
  showMeChip();
  showExportHandle();
  toast('settings saved', 'okay');
  updateAccountChip();
  for (const tab of ['contacts', 'wallet']) {
    const refresh = tabHooks.get(tab)?.show;
    if (refresh) Promise.resolve().then(refresh).catch(() => {});
  }
  for (const listener of settingsSavedListeners) Promise.resolve().then(() => listener(modeChanged)).catch(() => {});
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
    await refreshPasskeyInfo().catch(() => {});
    return;
  }
  try {
    await pkEnroll();
    await pkRefresh();
    toast('passkey enrolled — unlock is gated by your platform authenticator', 'okay');
  } catch (e) {
    toast('passkey: ' + short(errText(e), 110), 'err');
  }
  await refreshPasskeyInfo().catch(() => {});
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
    const ids = pk.state.credentials.map((/** @type {{id: string}} */ c) => c.id);
    for (const credentialId of ids) await inv('webauthn_remove', { credentialId });
    await pkRefresh();
    toast('passkey removed — password lock remains', 'okay');
  } catch (e) {
    toast('remove failed: ' + short(errText(e), 110), 'err');
  }
  await refreshPasskeyInfo().catch(() => {});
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
      await refreshPasskeyInfo().catch(() => {});
      return;
    }
  }
  try {
    await inv('webauthn_set_require', { require: want });
    await pkRefresh();
    toast(want ? 'passkey now REQUIRED for unlock' : 'password fallback re-enabled', 'okay');
  } catch (e) {
    box.checked = !want;
    toast(short(errText(e), 110), 'err');
  }
  await refreshPasskeyInfo().catch(() => {});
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
    const v = await inv('export_identity', { handle: S.me, password });
    // The vault tool refusing (a sealed identity, a short password) wrote nothing.
    if (v && typeof v === 'object' && v.ok === false) throw new Error(String(v.error || 'export failed'));
    toast('exported → ' + short(String(v && v.out_path || ''), 52), 'okay');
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
  escapeFallbacks.push(closeDrawer);
  lockListeners.push(closeDrawer);
}

// The lock screen: password and passkey unlock, the failed-attempt cooldown,
// sealing on lock, and the idle auto-lock. The app password lives only in
// page.sessionPw (script memory); it never reaches storage, the DOM after the
// field is cleared, a toast or a message line.
import { updateAccountChip } from '../widgets/account.js';
import { vaultLock, vaultStatus, vaultStatusOrNull, vaultUnlock } from '../services/vault.js';
import { cancelDialogs } from '../widgets/dialog.js';
import { $, button, input, show } from '../lib/dom.js';
import { short } from '../format/format.js';
import { announceLock } from '../state/view_surface.js';
import { requestEnterMain } from '../state/navigation.js';
import { noteLock } from '../state/lock_epoch.js';
import { syncOverlayInert } from '../widgets/overlay.js';
import { S } from '../state/settings.js';
import { page, setLockShowing, setSessionPassword } from '../state/state.js';
import { toast } from '../widgets/toast.js';
import { requestSetPassword } from '../state/navigation.js';
import { errText, pkAssert, pkDamage, pkEnrolled, pkRefresh, pkRequired } from '../services/passkeys.js';

export const IDLE_CHECK_MS = 5000;
const LOCK_MESSAGE = 'locked after inactivity';
const NOTE_REQUIRED = 'password unlock is OFF while the passkey is required — lost your authenticator? ' +
  'remove data/webauthn.json (README § v7)';
const NOTE_OFFERED = 'or unlock with your app password';

/** Time of the last user input, ms since the epoch. */
let idleStamp = Date.now();
/** @type {ReturnType<typeof setInterval> | null} */
let lockCountdown = null;
let locking = false;

/**
 * @param {string} text
 * @param {boolean} [isError]
 * @returns {void}
 */
function setMsg(text, isError = false) {
  const el = $('lock-msg');
  el.textContent = text;
  el.className = isError ? 'dim small err' : 'dim small';
}

/**
 * Enables or disables the password path.
 * @param {boolean} on
 * @returns {void}
 */
function setPasswordPath(on) {
  input('lock-pw').disabled = !on;
  button('btn-unlock').disabled = !on;
}

/**
 * @returns {void}
 */
function focusPassword() {
  setTimeout(() => {
    const field = input('lock-pw');
    if (!$('lock-screen').hidden && !field.hidden && !field.disabled) field.focus();
  }, 60);
}

/**
 * Whether a vault seals the keys. Without one (unprotected mode) the lock
 * screen has nothing to unlock and offers the way back instead.
 * @returns {boolean}
 */
function vaultExists() {
  return Boolean(page.vaultInfo && page.vaultInfo.vault_exists);
}

/**
 * Switches the lock screen between its password paths and the unprotected
 * notice.
 * @param {boolean} sealed
 * @returns {void}
 */
function applyLockMode(sealed) {
  $('lock-title').textContent = sealed ? 'Wallet locked' : 'No app password';
  show($('lock-lead'), sealed);
  show($('lock-row'), sealed);
  show($('lock-foot'), sealed);
  show($('lock-msg'), sealed);
  show($('lock-open'), !sealed);
  if (!sealed) {
    show($('btn-lock-passkey'), false);
    show($('lock-pk-note'), false);
  }
}

/**
 * Shows the lock screen. It covers every other layer, onboarding included,
 * and only an unlock takes it away (or, with no vault, the way back).
 * @param {string} [message]
 * @param {any} [status]  a vault_status answer read just now (boot's), so the
 *   cooldown is read from it instead of running the vault tool again
 * @returns {void}
 */
export function showLock(message = '', status = null) {
  // Nothing asked before the lock may be agreed to behind it, nor asked after it.
  noteLock();
  cancelDialogs();
  const sealed = vaultExists();
  applyLockMode(sealed);
  $('lock-screen').hidden = false;
  setLockShowing(true);
  syncOverlayInert();
  input('lock-pw').value = '';
  if (!sealed) {
    stopCountdown();
    setMsg('');
    setTimeout(() => { if (!$('lock-screen').hidden) button('btn-lock-back').focus(); }, 60);
    return;
  }
  setMsg(message);
  focusPassword();
  checkCooldownOnLock(status);
  // The passkey line is drawn from a state read that never fails (pkRefresh);
  // only a missing element could throw here, and then there is nothing to draw on.
  pkApplyLockUi().catch(() => {});
}

/**
 * Unprotected mode's way out: back to the app as it was. Never leaves a
 * lock over a vault.
 * @returns {void}
 */
function backFromOpenLock() {
  if (vaultExists()) return;
  hideLock();
  button('btn-lock-now').focus();
}

/**
 * @returns {void}
 */
export function hideLock() {
  stopCountdown();
  input('lock-pw').value = '';
  $('lock-screen').hidden = true;
  setLockShowing(false);
  syncOverlayInert();
}

/**
 * @returns {void}
 */
function stopCountdown() {
  if (lockCountdown) clearInterval(lockCountdown);
  lockCountdown = null;
}

/**
 * Asks the vault for a running cooldown (unless `known` is an answer read just
 * now) and counts it down, the password path disabled until it ends.
 * @param {any} [known]
 * @returns {Promise<void>}
 */
export async function checkCooldownOnLock(known = null) {
  stopCountdown();
  let status = known;
  if (!status) {
    try {
      status = await vaultStatus();
    } catch {
      // No status, no cooldown known: the password path stays as it is.
      return;
    }
  }
  countDown(Number(status && status.cooldown_remaining_s) || 0, false);
}

/**
 * Counts a cooldown of r seconds down on the message line, the password path
 * disabled until it ends; r of 0 or less enables it at once. With keepLine the
 * message showing stays for the first second (the line that announced it).
 * @param {number} r
 * @param {boolean} keepLine
 * @returns {void}
 */
function countDown(r, keepLine) {
  stopCountdown();
  if (r <= 0) {
    setPasswordPath(true);
    return;
  }
  setPasswordPath(false);
  let first = true;
  const tick = () => {
    if (r <= 0) {
      stopCountdown();
      setPasswordPath(true);
      setMsg('');
      focusPassword();
    } else if (!(first && keepLine)) {
      setMsg('too many attempts — cooldown ' + r + 's', true);
    }
    first = false;
    r -= 1;
  };
  tick();
  lockCountdown = setInterval(tick, 1000);
}

/**
 * After the last wrong password: the vault's cooldown (its status, else the
 * verdict's figure) is counted down so the password path comes back when it
 * ends. A vault that reports no cooldown leaves the path open.
 * @param {number} fromVerdict  the cooldown the unlock verdict named
 * @returns {Promise<void>}
 */
async function coolDownAfterLastTry(fromVerdict) {
  const status = await vaultStatusOrNull();
  const fromStatus = status ? status.cooldown_remaining_s : 0;
  countDown(fromStatus > 0 ? fromStatus : fromVerdict, true);
}

/**
 * The wrong-password line for n attempts left.
 * @param {number} n
 * @returns {string}
 */
export function wrongPasswordText(n) {
  return 'wrong password — ' + n + ' attempt' + (n === 1 ? '' : 's') + ' left' + (n === 0 ? ', then 60s cooldown' : '');
}

/**
 * Hides the lock screen and enters the main view after an unlock.
 * @param {string} toastText
 * @returns {Promise<void>}
 */
async function unlocked(toastText) {
  input('lock-pw').value = '';
  hideLock();
  // Said before the main view's modules load, so a lock while they do has the last word.
  toast(toastText, 'okay');
  await requestEnterMain();
  updateAccountChip();
}

/**
 * The unlock button or Enter in the password field.
 * @returns {Promise<void>}
 */
export async function tryUnlock() {
  const field = input('lock-pw');
  const password = field.value;
  if (!password) return;
  const btn = button('btn-unlock');
  btn.disabled = true;
  setMsg('deriving key (PBKDF2 ×200k)…');
  try {
    const v = await vaultUnlock(password);
    if (v.outcome === 'passkey_required') {
      setMsg('passkey required — unlock with the passkey button first', true);
      field.value = '';
      // As on showing the lock: the state read never fails, and the line just set stays.
      await pkApplyLockUi().catch(() => {});
    } else if (v.outcome === 'unlocked') {
      setSessionPassword(password);
      await unlocked('vault unlocked');
    } else if (v.outcome === 'locked_out') {
      setMsg('locked out — wait ' + v.cooldown + 's', true);
      field.value = '';
      await checkCooldownOnLock();
    } else if (v.outcome === 'bad_password') {
      setMsg(wrongPasswordText(v.attemptsLeft), true);
      field.value = '';
      field.focus();
      if (v.attemptsLeft <= 0) await coolDownAfterLastTry(v.cooldown);
    } else {
      setMsg(v.error, true);
    }
  } catch (e) {
    setMsg(short(String(e), 120), true);
  }
  // A running countdown gives the button back when it ends.
  if (!lockCountdown) btn.disabled = false;
}

/**
 * Seals the vault and shows the lock screen. The password is kept in memory
 * only when a passkey is enrolled, so one assertion can reopen the session.
 * @param {boolean} silent  an idle lock: seal failures are not toasted
 * @returns {Promise<void>}
 */
export async function lockWallet(silent) {
  // One lock at a time: the idle timer keeps ticking while the seal runs.
  if (locking) return;
  locking = true;
  try {
    await sealAndShow(silent);
  } finally {
    locking = false;
  }
}

/**
 * @param {boolean} silent
 * @returns {Promise<void>}
 */
async function sealAndShow(silent) {
  if (page.vaultInfo && page.vaultInfo.vault_exists) {
    try {
      const v = await vaultLock(page.sessionPw || null);
      if (!v.done && !silent) toast('seal failed: ' + (v.error || 'unknown'), 'err');
    } catch (e) {
      if (!silent) toast('seal failed: ' + short(String(e), 90), 'err');
    }
  }
  if (!pkEnrolled()) await pkRefresh();
  if (!pkEnrolled()) setSessionPassword(null);
  // A view failing to tidy up must not keep the wallet open: each listener runs on its own.
  announceLock();
  showLock(LOCK_MESSAGE);
}

/**
 * Shows the passkey button and note, and hides the password path when the passkey is required.
 * @returns {Promise<void>}
 */
export async function pkApplyLockUi() {
  await pkRefresh();
  const enrolled = pkEnrolled();
  const required = pkRequired();
  show($('btn-lock-passkey'), enrolled);
  show(input('lock-pw'), !required);
  show(button('btn-unlock'), !required);
  const note = $('lock-pk-note');
  // A store the host cannot read: the password is refused too, and the note says why and the way out.
  const damage = pkDamage();
  show(note, enrolled || Boolean(damage));
  note.textContent = damage || (enrolled ? (required ? NOTE_REQUIRED : NOTE_OFFERED) : '');
  note.classList.toggle('err', Boolean(damage));
  if (required) setTimeout(() => { if (!$('lock-screen').hidden) button('btn-lock-passkey').focus(); }, 60);
}

/**
 * The passkey button: an assertion, then the held password (idle lock) or a
 * password prompt (cold start, within the host's freshness window).
 * @returns {Promise<void>}
 */
export async function unlockWithPasskey() {
  setMsg('waiting for your authenticator…');
  try {
    await pkAssert();
    await pkRefresh();
    if (page.sessionPw) {
      const v = await vaultUnlock(page.sessionPw);
      if (v.outcome === 'unlocked') {
        await unlocked('unlocked with passkey');
        return;
      }
      if (v.outcome === 'passkey_required') {
        setMsg('assertion accepted — unlock again to decrypt');
        return;
      }
      setSessionPassword(null);
    }
    show(input('lock-pw'), true);
    show(button('btn-unlock'), true);
    input('lock-pw').focus();
    setMsg('presence verified — enter your app password to decrypt (once per app start)');
  } catch (e) {
    setMsg('passkey: ' + short(errText(e), 90), true);
  }
}

/**
 * Records user input for the idle timer.
 * @returns {void}
 */
function touch() {
  idleStamp = Date.now();
}

/**
 * One idle check: locks silently when a session password is held and the
 * idle minutes have passed.
 * @returns {void}
 */
export function idleCheck() {
  if (!page.sessionPw || page.lockShowing || locking) return;
  const minutes = Number(S.autolock_min) || 5;
  if (Date.now() - idleStamp > minutes * 60000) lockWallet(true);
}

/**
 * @returns {void}
 */
export function wireLock() {
  $('lock-form').addEventListener('submit', (e) => {
    e.preventDefault();
    tryUnlock();
  });
  $('btn-lock-passkey').addEventListener('click', () => unlockWithPasskey());
  $('btn-lock-back').addEventListener('click', backFromOpenLock);
  $('btn-lock-set-pw').addEventListener('click', () => {
    if (vaultExists()) return;
    hideLock();
    requestSetPassword().catch((e) => toast(short(errText(e), 120), 'err'));
  });
  for (const type of ['mousemove', 'mousedown', 'keydown', 'touchstart', 'scroll']) {
    window.addEventListener(type, touch, { passive: true, capture: true });
  }
  setInterval(idleCheck, IDLE_CHECK_MS);
}

// Onboarding: create an identity from a fresh 12-word phrase, restore one from
// its words, or import an identity file; then set the app password (or skip),
// then show the plim code and offer a passkey. A new phrase is checked before
// the password step: three of its words, picked at random, are asked back.
// The phrase lives only in the OB scratch until the identity exists and is
// never written into a field; typed secrets are wiped from the fields as soon
// as their step is left.
import {
  createAccount, importIdentityContainer, importIdentityJson, listIdentities, myIdCode, newPhrase, recoverOver,
  vaultLock, vaultSetup, vaultStatus, vaultStatusOrNull,
} from '../services/vault.js';
import { confirmDialog } from '../widgets/dialog.js';
import { NO_CODE } from '../widgets/context.js';
import { $, button, input, show } from '../lib/dom.js';
import { wireChoose } from '../widgets/file_choice.js';
import { short } from '../format/format.js';
import { requestEnterMain } from '../state/navigation.js';
import { lockEpoch } from '../state/lock_epoch.js';
import { syncOverlayInert } from '../widgets/overlay.js';
import { S, saveSettings } from '../state/settings.js';
import { page, setMyCode, setSessionPassword, setVaultInfo } from '../state/state.js';
import { toast } from '../widgets/toast.js';
import { errText, pkEnroll, pkProbe, pkRefresh } from '../services/passkeys.js';

export const HANDLE_RE = /^[a-z0-9_.-]{1,32}$/;
export const STEPS = ['ob-welcome', 'ob-create', 'ob-seed', 'ob-verify', 'ob-restore', 'ob-import', 'ob-password', 'ob-success', 'ob-progress'];
/** How many of the new phrase's words are asked back before the password step. */
export const CHECKED_WORDS = 3;
const VERIFY_FIELDS = ['ob-verify-w1', 'ob-verify-w2', 'ob-verify-w3'];

/**
 * Onboarding scratch, page memory only.
 * `fromApp`: opened from the running app to set a password, so "← Back" returns there.
 * @type {{mnemonic: string | null, handle: string | null, phase: null | 'create' | 'restored' | 'imported' | 'secure', made: boolean, fromApp: boolean}}
 */
const OB = { mnemonic: null, handle: null, phase: null, made: false, fromApp: false };

/** Where focus lands when a step opens (the step itself when absent). */
/** @type {Record<string, string>} */
const FIRST_FIELD = {
  'ob-create': 'ob-handle',
  'ob-verify': 'ob-verify-w1',
  'ob-restore': 'ob-restore-handle',
  'ob-import': 'ob-import-json',
  'ob-password': 'ob-pw1',
};

/**
 * @param {string} id
 * @returns {HTMLTextAreaElement}
 */
function area(id) {
  return /** @type {HTMLTextAreaElement} */ ($(id));
}

/**
 * Wipes secrets from steps other than the one shown (progress keeps the
 * fields of the step it runs for, so a failure can return to them).
 * @param {string} step
 * @returns {void}
 */
function wipeOtherSteps(step) {
  const keep = (/** @type {string} */ owner) => step === owner || step === 'ob-progress';
  if (step !== 'ob-seed') $('ob-words').replaceChildren();
  if (step !== 'ob-verify') clearVerify();
  if (!keep('ob-restore')) area('ob-restore-words').value = '';
  if (!keep('ob-import')) {
    area('ob-import-json').value = '';
    input('ob-import-pw').value = '';
  }
  if (!keep('ob-password')) {
    input('ob-pw1').value = '';
    input('ob-pw2').value = '';
    renderStrength('');
  }
}

/**
 * Shows exactly one step, announces it and moves focus into it.
 * @param {string} step
 * @returns {void}
 */
export function obShow(step) {
  wipeOtherSteps(step);
  for (const id of STEPS) show($(id), id === step);
  const title = $(step).querySelector('.overlay-title');
  $('ob-announce').textContent = title ? title.textContent || '' : '';
  const target = FIRST_FIELD[step] ? $(FIRST_FIELD[step]) : $(step);
  // A moment later, once the step is laid out; never away from a field the
  // person (or a quick keyboard) has already moved into.
  setTimeout(() => {
    if (!$(step).hidden && !$(step).contains(document.activeElement)) target.focus();
  }, 30);
}

/**
 * @param {string} title
 * @param {string} message
 * @returns {void}
 */
function progress(title, message) {
  $('ob-progress-title').textContent = title;
  $('ob-progress-msg').textContent = message;
  obShow('ob-progress');
}

/**
 * Error text for a toast: without a leading "Error: " or "error: ".
 * @param {unknown} e
 * @returns {string}
 */
function failText(e) {
  return errText(e).replace(/^error: /i, '');
}

/**
 * Shows the overlay on its welcome step; reveals "set an app password" when
 * identities exist. A caller that has just listed them passes the list.
 * A lock screen showing stays over it: only an unlock takes that away.
 * @param {unknown[]} [knownIds]
 * @returns {void}
 */
export function showOnboarding(knownIds) {
  $('onboard').hidden = false;
  OB.fromApp = false;
  syncOverlayInert();
  show($('ob-go-secure'), false);
  obShow('ob-welcome');
  Promise.resolve()
    .then(() => (Array.isArray(knownIds) ? knownIds : listIdentities()))
    .then((ids) => show($('ob-go-secure'), ids.length > 0))
    // Without the list the welcome step offers what needs none: the button stays hidden.
    .catch(() => {});
}

/**
 * Opens the password step for the identities already here ("set an app
 * password"); from the running app, "← Back" returns to it.
 * @param {boolean} [fromApp]
 * @returns {void}
 */
export function showSetPassword(fromApp = true) {
  if ($('onboard').hidden) showOnboarding();
  OB.phase = 'secure';
  OB.handle = null;
  OB.made = false;
  OB.fromApp = fromApp;
  obShow('ob-password');
}

/**
 * "← Back": the welcome step, or the app when the password step was opened from it.
 * @returns {void}
 */
function goBack() {
  if (OB.fromApp) {
    hideOnboarding();
    return;
  }
  obShow('ob-welcome');
}

/**
 * @returns {void}
 */
export function hideOnboarding() {
  OB.fromApp = false;
  wipeOtherSteps('ob-welcome');
  $('onboard').hidden = true;
  syncOverlayInert();
}

/**
 * "Generate seed →".
 * @returns {Promise<void>}
 */
async function generateSeed() {
  const handle = input('ob-handle').value.trim().toLowerCase();
  if (!HANDLE_RE.test(handle)) {
    toast('handle: lowercase [a-z0-9_.-], ≤32 chars', 'err');
    return;
  }
  OB.handle = handle;
  OB.made = false;
  progress('Generating seed phrase…', 'phrasekit/derive.py · BIP-39 · 12 words');
  try {
    OB.mnemonic = (await newPhrase()).join(' ');
    showWords();
  } catch (e) {
    toast(short(failText(e), 140), 'err');
    obShow('ob-create');
  }
}

/**
 * The seed step with the phrase in its grid, the box unticked and "Next" off.
 * @returns {void}
 */
function showWords() {
  const words = (OB.mnemonic || '').split(' ');
  $('ob-words').replaceChildren(...words.map((w, i) => {
    const li = document.createElement('li');
    const n = document.createElement('span');
    n.className = 'ob-n';
    n.textContent = String(i + 1);
    const word = document.createElement('span');
    word.className = 'ob-w';
    word.textContent = w;
    li.append(n, word);
    return li;
  }));
  input('ob-wrote').checked = false;
  button('ob-seed-next').disabled = true;
  obShow('ob-seed');
}

/**
 * A uniform whole number from 0 to n − 1 from the secure random source
 * (draws past the last whole multiple of n are thrown back, so no number is
 * favoured).
 * @param {number} n
 * @returns {number}
 */
function randomBelow(n) {
  const limit = Math.floor(0x100000000 / n) * n;
  const draw = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(draw);
    if (draw[0] < limit) return draw[0] % n;
  }
}

/**
 * `count` different word numbers (1-based) out of `total`, in ascending order.
 * @param {number} total
 * @param {number} count
 * @returns {number[]}
 */
export function pickWordNumbers(total, count) {
  const all = Array.from({ length: total }, (_, i) => i + 1);
  for (let i = 0; i < count; i++) {
    const j = i + randomBelow(total - i);
    [all[i], all[j]] = [all[j], all[i]];
  }
  return all.slice(0, count).sort((a, b) => a - b);
}

/** The word numbers the check step asks for, while it is open. */
/** @type {number[]} */
let asked = [];

/**
 * Empties the check step's fields and its message.
 * @returns {void}
 */
function clearVerify() {
  for (const id of VERIFY_FIELDS) {
    input(id).value = '';
    input(id).removeAttribute('aria-invalid');
  }
  $('ob-verify-msg').textContent = '';
}

/**
 * Opens the check step with three fresh word numbers.
 * @returns {void}
 */
function startVerify() {
  const total = (OB.mnemonic || '').split(' ').length;
  asked = pickWordNumbers(total, CHECKED_WORDS);
  asked.forEach((n, i) => {
    $('ob-verify-l' + (i + 1)).textContent = 'word ' + n;
    input(VERIFY_FIELDS[i]).dataset.n = String(n);
  });
  obShow('ob-verify');
}

/**
 * A typed word as the phrase spells it (case and blanks around it do not count).
 * @param {string} text
 * @returns {string}
 */
function wordForm(text) {
  return text.trim().normalize('NFKD').toLowerCase();
}

/**
 * The check step's "Next": the password step when every asked word is the
 * phrase's, else a message naming the numbers that are not.
 * @returns {void}
 */
function checkWords() {
  const words = (OB.mnemonic || '').split(' ');
  /** @type {number[]} */
  const wrong = [];
  asked.forEach((n, i) => {
    const field = input(VERIFY_FIELDS[i]);
    const right = wordForm(field.value) === wordForm(words[n - 1] || '');
    if (right) field.removeAttribute('aria-invalid');
    else {
      field.setAttribute('aria-invalid', 'true');
      wrong.push(n);
    }
  });
  if (wrong.length === 0) {
    obShow('ob-password');
    return;
  }
  $('ob-verify-msg').textContent = wrongText(wrong);
  input(VERIFY_FIELDS[asked.indexOf(wrong[0])]).focus();
}

/**
 * "word 4 does not match your phrase", or for several "words 4 and 9 …".
 * @param {number[]} wrong  ascending
 * @returns {string}
 */
export function wrongText(wrong) {
  const list = wrong.length === 1 ? String(wrong[0]) : wrong.slice(0, -1).join(', ') + ' and ' + wrong[wrong.length - 1];
  const which = wrong.length === 1 ? 'word ' + list + ' does' : 'words ' + list + ' do';
  return which + ' not match your phrase — check it on your paper';
}

/**
 * "Restore →": the words become the identity; an identity of the same handle
 * on this device is archived and replaced only after the user agrees.
 * @returns {Promise<void>}
 */
async function restore() {
  const handle = input('ob-restore-handle').value.trim().toLowerCase();
  const words = area('ob-restore-words').value.trim().split(/\s+/).filter(Boolean);
  if (!HANDLE_RE.test(handle)) {
    toast('bad handle', 'err');
    return;
  }
  if (words.length !== 12 && words.length !== 24) {
    toast('enter 12 or 24 words', 'err');
    return;
  }
  const net = { relay: S.relays[0] || S.relay, tallyd: S.tallyd };
  // A lock while the tool runs means nobody is there to agree to an overwrite.
  const since = lockEpoch();
  progress('Restoring identity…', 'deriving keys from seed (vesk-derivation v1)…');
  try {
    const rec = await createAccount({ handle, mnemonic: words.join(' '), ...net });
    if (!rec.ok) {
      if (!rec.exists) throw new Error(rec.text || 'restore failed');
      obShow('ob-restore');
      const question = 'identity "' + handle + '" already exists on this device.\nOverwrite it? The old state is ARCHIVED, never deleted.';
      if (!(await confirmDialog({ title: 'Identity exists', text: question, confirmLabel: 'Overwrite', since }))) return;
      progress('Restoring identity…', 'deriving keys from seed (vesk-derivation v1)…');
      const forced = await recoverOver({ handle, words, ...net });
      if (!forced.ok) throw new Error(forced.text || 'recover failed');
    }
    OB.phase = 'restored';
    OB.handle = handle;
    OB.made = true;
    area('ob-restore-words').value = '';
    obShow('ob-password');
  } catch (e) {
    toast(short(failText(e), 150), 'err');
    obShow('ob-restore');
  }
}

/**
 * "Import →": a pasted identity JSON wins over a container path.
 * @returns {Promise<void>}
 */
async function importIdentity() {
  const json = area('ob-import-json').value.trim();
  const path = input('ob-import-path').value.trim();
  progress('Importing identity…', '');
  try {
    if (json) {
      OB.handle = await importIdentityJson(json);
      area('ob-import-json').value = '';
    } else if (path) {
      const password = input('ob-import-pw').value;
      if (!password) throw new Error('encrypted container needs its export password');
      input('ob-import-pw').value = '';
      // A refused unwrap (wrong password, damaged file) rejects: it is a failure, not an import.
      OB.handle = await importIdentityContainer(path, password);
    } else {
      throw new Error('paste a JSON body or give a container path');
    }
    OB.phase = 'imported';
    OB.made = true;
    obShow('ob-password');
  } catch (e) {
    input('ob-import-pw').value = '';
    toast(short(failText(e), 150), 'err');
    obShow('ob-import');
  }
}

/**
 * Password strength: one point each for length ≥ 8, length ≥ 14, mixed case,
 * a digit and a character other than ASCII letters and digits.
 * @param {string} pw
 * @returns {{cls: 'weak' | 'mid' | 'strong', label: string}}
 */
export function pwStrength(pw) {
  let score = 0;
  if (pw.length >= 8) score++;
  if (pw.length >= 14) score++;
  if (/[a-z]/.test(pw) && /[A-Z]/.test(pw)) score++;
  if (/[0-9]/.test(pw)) score++;
  if (/[^A-Za-z0-9]/.test(pw)) score++;
  const cls = score <= 2 ? 'weak' : score === 3 ? 'mid' : 'strong';
  const label = pw.length < 8 ? 'too short (min 8)' : cls === 'weak' ? 'weak' : cls === 'mid' ? 'decent' : 'strong';
  return { cls, label };
}

/**
 * @param {string} pw
 * @returns {void}
 */
function renderStrength(pw) {
  const line = $('ob-strength');
  if (!pw) {
    line.textContent = '—';
    line.className = 'dim small';
    return;
  }
  const { cls, label } = pwStrength(pw);
  line.textContent = 'strength: ' + label;
  line.className = 'dim small ' + cls;
}

/**
 * Throws when a vault verdict says the tool refused.
 * @param {import('../format/vault_format.js').VaultVerdict} verdict
 * @returns {void}
 */
function checkVerdict(verdict) {
  if (verdict.refused) throw new Error(verdict.error || 'vault refused');
}

/**
 * "Finish →": creates the identity when the phrase is new, sets up or re-seals
 * the vault unless skipped, and shows the success step.
 * @returns {Promise<void>}
 */
async function finish() {
  const skip = input('ob-skip').checked;
  const password = input('ob-pw1').value;
  if (!skip) {
    if (password.length < 8) {
      toast('password too short — min 8', 'err');
      return;
    }
    if (password !== input('ob-pw2').value) {
      toast("passwords don't match", 'err');
      return;
    }
  }
  progress('Securing…', '');
  try {
    if (OB.phase === 'create' && !OB.made) {
      $('ob-progress-msg').textContent = 'deriving identity + tallyd binding…';
      const rec = await createAccount({ handle: OB.handle || '', mnemonic: OB.mnemonic || '', relay: S.relays[0] || S.relay, tallyd: S.tallyd });
      if (!rec.ok) throw new Error(rec.text || 'init failed');
      OB.made = true;
      OB.mnemonic = null;
    }
    if (!skip) {
      const status = await vaultStatusOrNull();
      if (status && status.vault_exists) {
        $('ob-progress-msg').textContent = 're-sealing vault with new password…';
        checkVerdict(await vaultLock(password));
      } else {
        $('ob-progress-msg').textContent = 'encrypting keys at rest (AES-GCM)…';
        checkVerdict(await vaultSetup(password));
      }
      setSessionPassword(password);
      input('ob-pw1').value = '';
      input('ob-pw2').value = '';
      renderStrength('');
      try {
        setVaultInfo(await vaultStatus());
      } catch {
        // The lock then finds the vault on its next status read.
      }
    }
    if (OB.handle) S.me = OB.handle;
    saveSettings();
    const avail = await pkProbe();
    await showSuccess(!skip && avail.webauthn);
    toast(skip ? 'wallet ready (unprotected — set a password in Settings)' : 'wallet ready — keys encrypted at rest', 'okay');
  } catch (e) {
    toast(short(failText(e), 150), 'err');
    obShow('ob-password');
  }
}

/**
 * @param {boolean} offerPasskey
 * @returns {Promise<void>}
 */
async function showSuccess(offerPasskey) {
  obShow('ob-success');
  $('ob-passkey-msg').textContent = '';
  show($('ob-passkey'), offerPasskey);
  $('ob-foot').textContent = '@' + (S.me || '—') + ' · verify people by their plim code or full fingerprint before sending money.';
  $('ob-code').textContent = NO_CODE;
  if (!S.me) return;
  try {
    setMyCode(await myIdCode(S.me));
    $('ob-code').textContent = page.myCode && page.myCode.code ? page.myCode.code : NO_CODE;
  } catch {
    $('ob-code').textContent = NO_CODE;
  }
}

/**
 * @param {string} text
 * @param {string} okText
 * @param {string} blockedText
 * @returns {Promise<void>}
 */
async function copy(text, okText, blockedText) {
  try {
    await navigator.clipboard.writeText(text);
    toast(okText, 'okay');
  } catch {
    toast(blockedText, 'err');
  }
}

/**
 * The success step's passkey offer.
 * @returns {Promise<void>}
 */
async function offerPasskey() {
  const msg = $('ob-passkey-msg');
  msg.textContent = 'waiting for your authenticator…';
  try {
    await pkEnroll();
    await pkRefresh();
    msg.textContent = 'passkey enrolled ✔ — future unlocks ask for your fingerprint / face / PIN';
    show($('ob-passkey'), false);
    toast('passkey enrolled', 'okay');
  } catch (e) {
    msg.textContent = 'passkey not enrolled: ' + short(errText(e), 80);
  }
}

/**
 * @param {string} id
 * @param {() => unknown} run
 * @returns {void}
 */
function onSubmit(id, run) {
  $(id).addEventListener('submit', (e) => {
    e.preventDefault();
    run();
  });
}

/**
 * @returns {void}
 */
export function wireOnboarding() {
  $('ob-go-create').addEventListener('click', () => obShow('ob-create'));
  $('ob-go-restore').addEventListener('click', () => obShow('ob-restore'));
  $('ob-go-import').addEventListener('click', () => obShow('ob-import'));
  $('ob-go-secure').addEventListener('click', () => showSetPassword(false));
  for (const back of document.querySelectorAll('#onboard .ob-back')) back.addEventListener('click', goBack);
  onSubmit('ob-create', generateSeed);
  onSubmit('ob-restore', restore);
  onSubmit('ob-import', importIdentity);
  wireChoose('btn-ob-import-choose', 'ob-import-path', () => 'any');
  onSubmit('ob-password', finish);
  onSubmit('ob-verify', checkWords);
  $('ob-verify-back').addEventListener('click', showWords);
  input('ob-wrote').addEventListener('change', () => {
    button('ob-seed-next').disabled = !input('ob-wrote').checked;
  });
  $('ob-copy-seed').addEventListener('click', () =>
    copy(OB.mnemonic || '', 'copied — paste into PAPER, not into chats', 'clipboard blocked — write the words by hand'));
  $('ob-seed-next').addEventListener('click', () => {
    OB.phase = 'create';
    startVerify();
  });
  input('ob-pw1').addEventListener('input', () => renderStrength(input('ob-pw1').value));
  $('ob-copy-code').addEventListener('click', () => copy((page.myCode && page.myCode.code) || $('ob-code').textContent || '',
    'code copied — tell people to find you with it', 'clipboard blocked — read it out instead'));
  $('ob-passkey').addEventListener('click', () => offerPasskey());
  $('ob-enter').addEventListener('click', () => {
    hideOnboarding();
    requestEnterMain().catch((e) => toast('could not open the wallet — ' + short(String(e), 90), 'err'));
  });
}

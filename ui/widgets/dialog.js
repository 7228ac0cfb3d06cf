// The page's own confirm and prompt: one in-page dialog in the app's look,
// instead of the web view's stock box. One shows at a time; later requests
// wait their turn, except that a payment never waits behind another payment.
// Texts are set as text, never markup. Focus stays inside (Tab cycles, a
// click on the text keeps it in the box), Escape cancels wherever focus is,
// Enter confirms, and focus goes back to where it was. A dialog that has just
// appeared ignores its buttons and Enter for DIALOG_SETTLE_MS, and held
// (auto-repeated) keys never answer one, so the second press of a double
// click or a held Enter meant for what came before cannot agree to it. The
// lock screen cancels every dialog (see cancelDialogs); nothing is asked
// while it shows, nor for a flow that began before the last lock (`since`).
import { el } from '../lib/dom.js';
import { lockedSince } from '../state/lock_epoch.js';
import { syncOverlayInert } from './overlay.js';

/**
 * How long a dialog that has just appeared ignores its buttons and Enter:
 * longer than the desktop's double-click interval (400 ms by default), so the
 * second click of a double click, or a key pressed again at once, lands on
 * nothing. While it runs the buttons carry aria-disabled; afterwards the
 * dialog carries data-ready.
 */
export const DIALOG_SETTLE_MS = 450;

/**
 * @typedef {object} DialogSpec
 * @property {'confirm' | 'prompt'} kind
 * @property {string} title
 * @property {string} text
 * @property {string} [label]
 * @property {string} [value]
 * @property {string} confirmLabel
 * @property {string} cancelLabel
 */

/**
 * @typedef {object} DialogRequest
 * @property {DialogSpec} spec
 * @property {(answer: boolean | string | null) => void} resolve
 * @property {boolean} payment
 * @property {number | undefined} since
 */

/**
 * What a caller may add to any request.
 * @typedef {object} AskOptions
 * @property {number} [since]  lockEpoch() taken when the asking flow began:
 *   after a lock that came since, the request resolves as cancelled at once
 *   and never shows
 */

/** @type {DialogRequest[]} */
const queue = [];
/** @type {DialogRequest | null} */
let current = null;
/** Where focus was before the first dialog of a run opened. */
/** @type {Element | null} */
let returnTo = null;

/**
 * @typedef {object} DialogParts
 * @property {HTMLElement} root
 * @property {HTMLElement} box
 * @property {HTMLElement} title
 * @property {HTMLElement} text
 * @property {HTMLLabelElement} label
 * @property {HTMLInputElement} field
 * @property {HTMLButtonElement} cancel
 * @property {HTMLButtonElement} ok
 */

/** @type {DialogParts | null} */
let parts = null;
/** Whether the showing dialog takes answers yet (see DIALOG_SETTLE_MS). */
let settled = false;
/** @type {ReturnType<typeof setTimeout> | undefined} */
let settleTimer;

/**
 * Builds the dialog once, hidden, at the end of the document.
 * @returns {DialogParts}
 */
function ensureParts() {
  if (parts) return parts;
  const root = el('div', 'dialog-scrim');
  root.id = 'dialog';
  root.hidden = true;
  const box = el('div', 'dialog-box');
  // Focusable itself, so a click on its text keeps focus inside the dialog.
  box.tabIndex = -1;
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', 'dialog-title');
  box.setAttribute('aria-describedby', 'dialog-text');
  const title = el('h2', 'dialog-title');
  title.id = 'dialog-title';
  const text = el('p', 'dialog-text');
  text.id = 'dialog-text';
  const label = /** @type {HTMLLabelElement} */ (el('label', 'dialog-label'));
  label.id = 'dialog-label';
  label.htmlFor = 'dialog-field';
  const field = /** @type {HTMLInputElement} */ (el('input', 'dialog-field'));
  field.id = 'dialog-field';
  field.type = 'text';
  field.autocomplete = 'off';
  field.spellcheck = false;
  const actions = el('div', 'dialog-actions');
  const cancel = /** @type {HTMLButtonElement} */ (el('button', 'btn'));
  cancel.type = 'button';
  cancel.id = 'dialog-cancel';
  const ok = /** @type {HTMLButtonElement} */ (el('button', 'btn primary'));
  ok.type = 'button';
  ok.id = 'dialog-ok';
  actions.append(cancel, ok);
  box.append(title, text, label, field, actions);
  root.append(box);
  cancel.addEventListener('click', () => {
    if (settled) answer(false);
  });
  ok.addEventListener('click', () => {
    if (settled) answer(true);
  });
  // Keys are taken at the window, before anything else, wherever focus is.
  window.addEventListener('keydown', onKey, true);
  document.addEventListener('focusin', keepFocusIn, true);
  // A press on the backdrop keeps focus in the dialog (it is modal: only its buttons answer).
  root.addEventListener('mousedown', (e) => {
    if (e.target === root) e.preventDefault();
  });
  document.body.append(root);
  parts = { root, box, title, text, label, field, cancel, ok };
  return parts;
}

/**
 * The controls Tab moves between, in order.
 * @param {DialogParts} p
 * @returns {HTMLElement[]}
 */
function focusables(p) {
  return [p.field, p.cancel, p.ok].filter((c) => !c.hidden && !c.disabled);
}

/**
 * Whether the lock screen is showing (it covers every dialog).
 * @returns {boolean}
 */
function lockUp() {
  const lock = document.getElementById('lock-screen');
  return Boolean(lock && !lock.hidden);
}

/**
 * Whether a dialog is showing and in charge of the keyboard.
 * @returns {boolean}
 */
function inCharge() {
  return Boolean(current && parts && !parts.root.hidden && !lockUp());
}

/**
 * Focus that lands outside the showing dialog goes back into it.
 * @param {FocusEvent} e
 * @returns {void}
 */
function keepFocusIn(e) {
  if (!inCharge() || !parts) return;
  const target = /** @type {Node | null} */ (e.target);
  if (target && parts.root.contains(target)) return;
  focusFirst(parts);
}

/**
 * Focus where a fresh dialog puts it: the field of a prompt, else the confirm button.
 * @param {DialogParts} p
 * @returns {void}
 */
function focusFirst(p) {
  (p.field.hidden ? p.ok : p.field).focus();
}

/**
 * While a dialog shows, keys never reach the window's shortcuts, except the
 * lock shortcut, which must still lock (and so cancel the dialog). A key
 * held down (auto-repeat) answers nothing; Enter answers only once the
 * dialog has settled; a fresh Escape always cancels.
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onKey(e) {
  if (!inCharge()) return;
  const p = ensureParts();
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat) answer(false);
    return;
  }
  if (e.key === 'Enter' && !e.isComposing && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey) {
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat && settled) answer(e.target !== p.cancel);
    return;
  }
  if (e.key === ' ' && e.repeat) {
    // A held space would press the focused button again on its release.
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  if (e.key === 'Tab' && !e.ctrlKey && !e.metaKey && !e.altKey) {
    e.preventDefault();
    e.stopPropagation();
    const list = focusables(p);
    const at = list.indexOf(/** @type {HTMLElement} */ (document.activeElement));
    const step = e.shiftKey ? -1 : 1;
    const next = at < 0 ? (e.shiftKey ? list.length - 1 : 0) : (at + step + list.length) % list.length;
    list[next].focus();
    return;
  }
  const lockKey = (e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'l' || e.key === 'L');
  if (!lockKey) e.stopPropagation();
}

/**
 * The answer a request gets when it is not asked: false, or null for a prompt.
 * @param {DialogSpec} spec
 * @returns {false | null}
 */
function refusal(spec) {
  return spec.kind === 'prompt' ? null : false;
}

/**
 * Starts the settling moment of a dialog that has just appeared.
 * @param {DialogParts} p
 * @returns {void}
 */
function settle(p) {
  clearTimeout(settleTimer);
  settled = false;
  delete p.root.dataset.ready;
  p.ok.setAttribute('aria-disabled', 'true');
  p.cancel.setAttribute('aria-disabled', 'true');
  settleTimer = setTimeout(() => {
    settled = true;
    p.root.dataset.ready = 'true';
    p.ok.removeAttribute('aria-disabled');
    p.cancel.removeAttribute('aria-disabled');
  }, DIALOG_SETTLE_MS);
}

/**
 * Shows the request at the head of the queue, if any; one whose flow a lock
 * has overtaken meanwhile is cancelled instead.
 * @returns {void}
 */
function showNext() {
  let next = queue.shift();
  while (next && next.since !== undefined && lockedSince(next.since)) {
    next.resolve(refusal(next.spec));
    next = queue.shift();
  }
  if (!next) {
    if (!current) close();
    return;
  }
  const p = ensureParts();
  if (!current && p.root.hidden) returnTo = document.activeElement;
  current = next;
  const { spec } = next;
  const asking = spec.kind === 'prompt';
  p.title.textContent = spec.title;
  p.text.textContent = spec.text;
  p.text.hidden = !spec.text;
  p.label.textContent = spec.label || '';
  p.label.hidden = !(asking && spec.label);
  p.field.hidden = !asking;
  p.field.value = asking ? spec.value || '' : '';
  // Without a label of its own the field is named by the question.
  if (asking && !spec.label) p.field.setAttribute('aria-labelledby', spec.text ? 'dialog-text' : 'dialog-title');
  else p.field.removeAttribute('aria-labelledby');
  p.cancel.textContent = spec.cancelLabel;
  p.ok.textContent = spec.confirmLabel;
  p.root.hidden = false;
  settle(p);
  syncOverlayInert();
  focusFirst(p);
  if (asking) p.field.select();
}

/**
 * Ends the showing dialog with the user's answer and moves on.
 * @param {boolean} agreed
 * @returns {void}
 */
function answer(agreed) {
  if (!current || !parts) return;
  const { spec, resolve } = current;
  const value = spec.kind === 'prompt' ? (agreed ? parts.field.value : null) : agreed;
  current = null;
  parts.field.value = '';
  showNext();
  resolve(value);
}

/**
 * Hides the dialog and gives focus back, unless the lock screen took over.
 * @returns {void}
 */
function close() {
  if (!parts) return;
  clearTimeout(settleTimer);
  settled = false;
  delete parts.root.dataset.ready;
  parts.root.hidden = true;
  syncOverlayInert();
  const back = returnTo;
  returnTo = null;
  const lock = document.getElementById('lock-screen');
  if (lock && !lock.hidden) return;
  if (back instanceof HTMLElement && back.isConnected) back.focus();
}

/**
 * Whether a payment confirmation is showing or waiting.
 * @returns {boolean}
 */
function paymentAsked() {
  return Boolean(current && current.payment) || queue.some((r) => r.payment);
}

/**
 * Queues a request, or answers it at once as cancelled when it must not be
 * asked: the lock screen is showing, a lock came after `since`, or it is a
 * payment while another payment is showing or waiting.
 * @param {DialogSpec} spec
 * @param {boolean} payment
 * @param {number | undefined} since
 * @returns {Promise<boolean | string | null>}
 */
function request(spec, payment, since) {
  if (lockUp() || (since !== undefined && lockedSince(since)) || (payment && paymentAsked())) {
    return Promise.resolve(refusal(spec));
  }
  return new Promise((resolve) => {
    queue.push({ spec, resolve, payment, since });
    if (!current) showNext();
  });
}

/**
 * Asks the user to agree. Resolves true on the confirm button or Enter,
 * false on the cancel button, Escape or a lock.
 *
 * `payment: true` marks a confirmation that moves value (a transfer, a buy,
 * a swap, an unlock). Payments never queue behind one another: asked while
 * another payment confirmation is showing or waiting, it resolves false at
 * once and shows nothing; the caller treats that as "not agreed" and pays
 * nothing. Other dialogs still wait their turn.
 *
 * `since`: the lockEpoch() the asking flow took when it began. When the
 * wallet has locked since, the request resolves false at once and never
 * shows (also when it was waiting in the queue through the lock).
 * @param {{title: string, text: string, confirmLabel?: string, cancelLabel?: string, payment?: boolean} & AskOptions} opts
 * @returns {Promise<boolean>}
 */
export function confirmDialog({ title, text, confirmLabel = 'OK', cancelLabel = 'Cancel', payment = false, since }) {
  return /** @type {Promise<boolean>} */ (request({ kind: 'confirm', title, text, confirmLabel, cancelLabel }, payment, since));
}

/**
 * Asks the user for one line of text. Resolves the field's text as typed on
 * confirm, null on cancel, Escape or a lock. `since` as for confirmDialog:
 * after a lock that came since, it resolves null at once and never shows.
 * @param {{title: string, text: string, label?: string, value?: string, confirmLabel?: string, cancelLabel?: string} & AskOptions} opts
 * @returns {Promise<string | null>}
 */
export function promptDialog({ title, text, label, value = '', confirmLabel = 'OK', cancelLabel = 'Cancel', since }) {
  return /** @type {Promise<string | null>} */ (request({ kind: 'prompt', title, text, label, value, confirmLabel, cancelLabel }, false, since));
}

/**
 * Whether a dialog is showing.
 * @returns {boolean}
 */
export function dialogOpen() {
  return Boolean(parts && !parts.root.hidden);
}

/**
 * Cancels the showing dialog and every waiting one (the wallet is locking:
 * nothing asked before the lock may be agreed to behind it).
 * @returns {void}
 */
export function cancelDialogs() {
  const waiting = queue.splice(0);
  if (current) answer(false);
  for (const { spec, resolve } of waiting) resolve(refusal(spec));
}

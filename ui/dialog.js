// The page's own confirm and prompt: one in-page dialog in the app's look,
// instead of the web view's stock box. One shows at a time; later requests
// wait their turn. Texts are set as text, never markup. Focus stays inside
// (Tab cycles), Escape cancels, Enter confirms, and focus goes back to where
// it was. The lock screen cancels every dialog (see cancelDialogs).
import { el } from './dom.js';
import { syncOverlayInert } from './overlay.js';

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
  cancel.addEventListener('click', () => answer(false));
  ok.addEventListener('click', () => answer(true));
  box.addEventListener('keydown', onKey);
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
 * Keys inside the dialog never reach the window's shortcuts, except the
 * lock shortcut, which must still lock (and so cancel the dialog).
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onKey(e) {
  const p = ensureParts();
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    answer(false);
    return;
  }
  if (e.key === 'Enter' && !e.isComposing && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey) {
    e.preventDefault();
    e.stopPropagation();
    answer(e.target !== p.cancel);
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
 * Shows the request at the head of the queue, if any.
 * @returns {void}
 */
function showNext() {
  const next = queue.shift();
  if (!next) return;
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
  syncOverlayInert();
  if (asking) {
    p.field.focus();
    p.field.select();
  } else {
    p.ok.focus();
  }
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
  if (queue.length) {
    showNext();
  } else {
    close();
  }
  resolve(value);
}

/**
 * Hides the dialog and gives focus back, unless the lock screen took over.
 * @returns {void}
 */
function close() {
  if (!parts) return;
  parts.root.hidden = true;
  syncOverlayInert();
  const back = returnTo;
  returnTo = null;
  const lock = document.getElementById('lock-screen');
  if (lock && !lock.hidden) return;
  if (back instanceof HTMLElement && back.isConnected) back.focus();
}

/**
 * @param {DialogSpec} spec
 * @returns {Promise<boolean | string | null>}
 */
function request(spec) {
  return new Promise((resolve) => {
    queue.push({ spec, resolve });
    if (!current) showNext();
  });
}

/**
 * Asks the user to agree. Resolves true on the confirm button or Enter,
 * false on the cancel button, Escape or a lock.
 * @param {{title: string, text: string, confirmLabel?: string, cancelLabel?: string}} opts
 * @returns {Promise<boolean>}
 */
export function confirmDialog({ title, text, confirmLabel = 'OK', cancelLabel = 'Cancel' }) {
  return /** @type {Promise<boolean>} */ (request({ kind: 'confirm', title, text, confirmLabel, cancelLabel }));
}

/**
 * Asks the user for one line of text. Resolves the field's text as typed on
 * confirm, null on cancel, Escape or a lock.
 * @param {{title: string, text: string, label?: string, value?: string, confirmLabel?: string, cancelLabel?: string}} opts
 * @returns {Promise<string | null>}
 */
export function promptDialog({ title, text, label, value = '', confirmLabel = 'OK', cancelLabel = 'Cancel' }) {
  return /** @type {Promise<string | null>} */ (request({ kind: 'prompt', title, text, label, value, confirmLabel, cancelLabel }));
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
  for (const { spec, resolve } of waiting) resolve(spec.kind === 'prompt' ? null : false);
}

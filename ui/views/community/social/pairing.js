// Phone pairing: the chat tab's "📱 pair phone" chip and panel, and the
// settings drawer's card with the address as a QR code. The address is a
// setting; the page only shows it and never calls it.
import { el } from '../../../lib/dom.js';
import { DEFAULT_PAIRING_URL, S, saveSettings } from '../../../state/settings.js';
import { toast } from '../../../widgets/toast.js';
import { surface } from './state.js';

const PANEL_ID = 'pair-panel';
const COPIED_MS = 1500;

/**
 * @returns {string}
 */
function pairingUrl() {
  const url = typeof S.pairing_url === 'string' ? S.pairing_url.trim() : '';
  return url || DEFAULT_PAIRING_URL;
}

const pairPanel = surface(PANEL_ID);
export const pairingOpen = pairPanel.isOpen;
export const closePairing = pairPanel.close;

/**
 * @param {string} cls
 * @param {string} text
 * @returns {HTMLButtonElement}
 */
function button(cls, text) {
  const b = /** @type {HTMLButtonElement} */ (el('button', cls, text));
  b.type = 'button';
  return b;
}

/**
 * The chat tab's copy: a toast says whether the clipboard took it.
 * @returns {Promise<void>}
 */
async function copyFromPanel() {
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(pairingUrl());
    toast('bridge URL copied — open it on your phone', 'okay');
  } catch {
    toast('clipboard blocked — copy the URL by hand', 'err');
  }
}

/**
 * The chip for the workspace bar and the panel for the chat pane's layer.
 * @param {HTMLElement} layer
 * @returns {HTMLElement}
 */
export function buildPairChip(layer) {
  const chip = button('chip pair-chip', '📱 pair phone');
  chip.id = 'btn-pair-phone';
  chip.title = 'open this chat on your phone (same network)';

  const p = el('section', 'pair-panel');
  p.id = PANEL_ID;
  p.hidden = true;
  p.setAttribute('aria-label', 'pair phone');
  const top = el('div', 'pp-head');
  const close = button('btn mini', '✕');
  close.title = 'close';
  close.setAttribute('aria-label', 'close pairing panel');
  close.addEventListener('click', () => closePairing());
  top.append(el('h2', 'pp-title', '📱 pair phone'), close);
  const address = el('div', 'pp-url mono-wrap');
  const copy = button('btn mini primary', 'Copy URL');
  copy.addEventListener('click', () => { copyFromPanel(); });
  p.append(top, el('p', 'small', 'Open on your phone (same network):'), address, copy,
    el('p', 'dim small', 'bookmark it — token auth built in'));
  layer.append(p);

  chip.addEventListener('click', () => {
    address.textContent = pairingUrl();
    p.hidden = false;
    copy.focus();
  });
  return chip;
}

/**
 * Copies through a hidden text field and the document's copy command;
 * failures are ignored (the button reads "Copied ✓" either way).
 * @param {string} text
 * @returns {void}
 */
function copyByCommand(text) {
  const ta = document.createElement('textarea');
  ta.value = text;
  ta.setAttribute('readonly', '');
  ta.style.position = 'fixed';
  ta.style.opacity = '0';
  document.body.append(ta);
  ta.select();
  try {
    document.execCommand('copy');
  } catch {
    // nothing more to try: the address stays on screen to copy by hand
  }
  ta.remove();
}

/**
 * Draws the address on the card's canvas; a failing encoder hides the canvas.
 * @param {HTMLCanvasElement} canvas
 * @param {string} url
 * @returns {void}
 */
function drawQr(canvas, url) {
  const draw = /** @type {any} */ (globalThis).qrDraw;
  try {
    if (typeof draw !== 'function') throw new Error('no QR encoder');
    canvas.width = 220;
    draw(canvas, url);
    canvas.hidden = false;
  } catch {
    // no code to scan, but the address is shown as text beside it
    canvas.hidden = true;
  }
}

/**
 * The settings drawer's "Pair phone" card.
 * @param {HTMLElement} slot
 * @returns {void}
 */
export function buildPairingCard(slot) {
  const card = el('div', 'card pair-card');
  const title = el('div', 'card-title');
  title.append(el('span', 'dot'), 'Pair phone');
  const show = button('btn mini', '📱 Show pairing QR');
  show.id = 'btn-pair-qr';
  const body = el('div', 'pair-body');
  body.hidden = true;
  const canvas = /** @type {HTMLCanvasElement} */ (el('canvas', 'pair-qr'));
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', 'pairing QR code');
  const address = el('div', 'pp-url mono-wrap');
  const copy = button('btn mini primary', 'Copy URL');
  const close = button('btn mini', 'Close');
  /** @type {ReturnType<typeof setTimeout> | null} */
  let restore = null;
  copy.addEventListener('click', async () => {
    const url = pairingUrl();
    if (navigator.clipboard) {
      try {
        await navigator.clipboard.writeText(url);
      } catch {
        // the label still confirms; the address stays on screen to copy by hand
      }
    } else {
      copyByCommand(url);
    }
    copy.textContent = 'Copied ✓';
    if (restore) clearTimeout(restore);
    restore = setTimeout(() => { copy.textContent = 'Copy URL'; restore = null; }, COPIED_MS);
  });
  close.addEventListener('click', () => { body.hidden = true; });
  show.addEventListener('click', () => {
    const url = pairingUrl();
    address.textContent = url;
    drawQr(canvas, url);
    body.hidden = false;
  });
  const where = /** @type {HTMLInputElement} */ (el('input', 'pair-where'));
  where.id = 'set-pairing-url';
  where.type = 'url';
  where.value = pairingUrl();
  where.spellcheck = false;
  where.addEventListener('change', () => {
    S.pairing_url = where.value.trim() || DEFAULT_PAIRING_URL;
    where.value = S.pairing_url;
    saveSettings();
    if (!body.hidden) show.click();
  });
  const whereLabel = /** @type {HTMLLabelElement} */ (el('label', 'dim small pair-where-label', 'phone bridge address'));
  whereLabel.htmlFor = where.id;
  const buttons = el('div', 'pair-btns');
  buttons.append(copy, close);
  body.append(canvas, address, buttons, el('p', 'dim small', 'bookmark it on the phone — token auth built in'));
  card.append(title, el('p', 'dim small', 'Scan the code with your phone to open this wallet’s phone page there (same network).'), whereLabel, where, show, body);
  slot.replaceChildren(card);
}

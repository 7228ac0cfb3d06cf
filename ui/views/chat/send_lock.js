// One send from the composer at a time. The host queues every command, so a
// second Enter while a payment runs would pay again; while any send (text,
// value, group, file, seal) is under way the next one does nothing and the
// buttons say they are busy.
import { $ } from '../../lib/dom.js';

const MAIN_SEND_ID = 'btn-cmp-send';

let busy = false;

/**
 * Whether a send is under way.
 * @returns {boolean}
 */
export function sending() {
  return busy;
}

/**
 * @param {HTMLButtonElement} btn
 * @param {boolean} on
 * @returns {void}
 */
function markBusy(btn, on) {
  btn.disabled = on;
  if (on) btn.setAttribute('aria-busy', 'true');
  else btn.removeAttribute('aria-busy');
}

/**
 * Runs one send unless another is under way (then nothing happens). The
 * composer's send button, and the button that started it, show the send as
 * busy until it ends, however it ends.
 * @param {HTMLButtonElement | null} source  the button that started the send, if not the main one
 * @param {() => Promise<void>} work
 * @returns {Promise<void>}
 */
export async function sendOnce(source, work) {
  if (busy) return;
  busy = true;
  const buttons = [/** @type {HTMLButtonElement} */ ($(MAIN_SEND_ID))];
  if (source && source !== buttons[0]) buttons.push(source);
  for (const b of buttons) markBusy(b, true);
  try {
    await work();
  } finally {
    busy = false;
    for (const b of buttons) markBusy(b, false);
  }
}

// One way for every view to say that a service it needs cannot be reached:
// a plain sentence naming the service under the tab's header, the library's
// own words on a details line beneath it, a Retry, and the actions that need
// the service disabled with the reason as their hover text. Whether a service
// is down is read from the failure's kind, never from its words.
import { el } from '../lib/dom.js';

// The rule itself is a formatter's; views that gate on it import it from here too.
export { isOffline } from '../format/format.js';

/**
 * @param {string} text
 * @returns {string}
 */
function capital(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * @typedef {object} GateOptions
 * @property {string} tab        the tab section's id: the notice goes under its header
 * @property {string} service    the service as the sentence names it ("the ledger (tallyd)")
 * @property {string} effect     what stays off meanwhile, one sentence
 * @property {string[]} actions  ids of the buttons that need the service
 * @property {() => Promise<unknown>} retry
 */

/**
 * @typedef {object} Gate
 * @property {(detail: string, service?: string) => void} down  the service could not be reached
 * @property {() => void} up       it answered: the notice goes, the actions come back
 * @property {() => boolean} isDown
 * @property {() => string} reason  the hover text of a disabled action
 * @property {() => void} hold     disables the actions again (after something re-enabled one)
 */

/**
 * The offline notice and action gate of one view.
 * @param {GateOptions} opts
 * @returns {Gate}
 */
export function serviceGate(opts) {
  let down = false;
  let service = opts.service;
  /** @type {HTMLElement | null} */
  let box = null;
  /** @type {HTMLElement | null} */
  let head = null;
  /** @type {HTMLElement | null} */
  let detailLine = null;

  const reason = () => 'needs ' + service + ', which cannot be reached — press Retry at the top of this tab';

  /** @returns {HTMLElement} */
  function notice() {
    if (box) return box;
    box = el('div', 'offline-note');
    box.setAttribute('role', 'status');
    box.dataset.offline = opts.tab;
    head = el('p', 'offline-head');
    detailLine = el('p', 'offline-detail');
    const retry = /** @type {HTMLButtonElement} */ (el('button', 'btn mini offline-retry', 'Retry'));
    retry.type = 'button';
    retry.addEventListener('click', async () => {
      retry.disabled = true;
      retry.textContent = 'Retrying…';
      try {
        await opts.retry();
      } finally {
        retry.disabled = false;
        retry.textContent = 'Retry';
      }
    });
    const text = el('div', 'offline-text');
    text.append(head, detailLine);
    box.append(text, retry);
    const tab = document.getElementById(opts.tab);
    const header = tab && tab.querySelector(':scope > .page-head');
    if (header) header.after(box);
    else if (tab) tab.prepend(box);
    return box;
  }

  function hold() {
    if (!down) return;
    for (const id of opts.actions) {
      const b = /** @type {HTMLButtonElement | null} */ (document.getElementById(id));
      if (!b) continue;
      if (b.dataset.offlineHeld === undefined) b.dataset.offlineHeld = b.getAttribute('title') ?? '';
      b.disabled = true;
      b.title = capital(reason());
    }
  }

  return {
    down(detail, named) {
      service = named ?? opts.service;
      down = true;
      const n = notice();
      const plural = / and /.test(service);
      /** @type {HTMLElement} */ (head).textContent = capital(service) + (plural ? ' are' : ' is') + ' unreachable. ' + opts.effect;
      /** @type {HTMLElement} */ (detailLine).textContent = detail ? 'details: ' + detail : '';
      /** @type {HTMLElement} */ (detailLine).hidden = !detail;
      n.hidden = false;
      hold();
    },
    up() {
      down = false;
      if (box) box.hidden = true;
      for (const id of opts.actions) {
        const b = /** @type {HTMLButtonElement | null} */ (document.getElementById(id));
        if (!b || b.dataset.offlineHeld === undefined) continue;
        const before = b.dataset.offlineHeld;
        delete b.dataset.offlineHeld;
        if (before) b.title = before;
        else b.removeAttribute('title');
        b.disabled = false;
      }
    },
    isDown: () => down,
    reason: () => capital(reason()),
    hold,
  };
}

// Answers the page's in-page dialog (confirm or prompt) the way a user would.
import { tabTurn } from './tabs.mjs';

/**
 * Waits for the dialog, reads it, optionally types into its field, then
 * presses its confirm or cancel button.
 * @param {import('playwright-core').Page} page
 * @param {{accept?: boolean, value?: string}} [opts]
 * @returns {Promise<{title: string, text: string, field: string | null}>}
 */
export async function answerDialog(page, opts = {}) {
  await page.waitForSelector('#dialog', { state: 'visible' });
  const seen = await readDialog(page);
  if (opts.value !== undefined) await page.fill('#dialog-field', opts.value);
  // The click answers at once (the page may show its next question right away).
  await page.click(opts.accept === false ? '#dialog-cancel' : '#dialog-ok');
  return seen;
}

/**
 * Waits until the showing dialog takes answers: a dialog that has just
 * appeared ignores Enter and its buttons for a moment (page.click waits for
 * that by itself, since the buttons are aria-disabled meanwhile; keys do not).
 * @param {import('playwright-core').Page} page
 * @returns {Promise<void>}
 */
export async function dialogSettled(page) {
  await page.waitForSelector('#dialog[data-ready]');
}

/**
 * What the showing dialog says.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<{title: string, text: string, field: string | null}>}
 */
export function readDialog(page) {
  return page.evaluate(() => {
    const field = /** @type {HTMLInputElement} */ (document.getElementById('dialog-field'));
    return {
      title: document.getElementById('dialog-title').textContent,
      text: document.getElementById('dialog-text').textContent,
      field: field.hidden ? null : field.value,
    };
  });
}

/**
 * Answers every dialog the page shows from now on, as decided by `decide`
 * (true confirms, false cancels), until the test closes the page (or hands
 * the tab back for reuse).
 * @param {import('playwright-core').Page} page
 * @param {(seen: {title: string, text: string, field: string | null}) => boolean} decide
 * @returns {void}
 */
export function autoAnswerDialogs(page, decide) {
  const turn = tabTurn(page);
  const held = () => !page.isClosed() && tabTurn(page) === turn;
  const loop = async () => {
    while (held()) {
      try {
        await page.waitForSelector('#dialog', { state: 'visible', timeout: 0 });
        if (!held()) return; // the next test's page: not ours to answer
        const accept = decide(await readDialog(page));
        // The click answers at once: afterwards the dialog is closed or
        // already shows the next question, which the loop then answers.
        await page.click(accept ? '#dialog-ok' : '#dialog-cancel');
      } catch {
        // The page closed while waiting; nothing is left to answer.
      }
    }
  };
  loop();
}

// Answers the page's in-page dialog (confirm or prompt) the way a user would.

/**
 * Waits for the dialog, reads it, optionally types into its field, then
 * presses its confirm or cancel button and waits for it to close.
 * @param {import('playwright-core').Page} page
 * @param {{accept?: boolean, value?: string}} [opts]
 * @returns {Promise<{title: string, text: string, field: string | null}>}
 */
export async function answerDialog(page, opts = {}) {
  await page.waitForSelector('#dialog', { state: 'visible' });
  const seen = await readDialog(page);
  if (opts.value !== undefined) await page.fill('#dialog-field', opts.value);
  await page.click(opts.accept === false ? '#dialog-cancel' : '#dialog-ok');
  await page.waitForSelector('#dialog', { state: 'hidden' });
  return seen;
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

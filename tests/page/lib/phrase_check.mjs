// Onboarding's seed phrase check as a user passes it: the words read off the
// seed step, then the three asked for typed back from them.

/**
 * The words the seed step shows, in order.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<string[]>}
 */
export function seedWords(page) {
  return page.$$eval('#ob-words .ob-w', (els) => els.map((e) => e.textContent || ''));
}

/**
 * The word numbers the check step asks for, as its labels name them.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<number[]>}
 */
export function askedNumbers(page) {
  return page.$$eval('#ob-verify .ob-verify-n', (ls) => ls.map((l) => Number((l.textContent || '').replace(/^word /, ''))));
}

/**
 * Waits for the check step, types the asked words from `words` and goes on.
 * @param {import('playwright-core').Page} page
 * @param {string[]} words
 * @returns {Promise<void>}
 */
export async function passPhraseCheck(page, words) {
  await page.waitForSelector('#ob-verify', { state: 'visible' });
  const asked = await askedNumbers(page);
  for (const [i, n] of asked.entries()) await page.fill(`#ob-verify-w${i + 1}`, words[n - 1]);
  await page.click('#ob-verify-go');
}

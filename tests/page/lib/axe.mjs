// axe over a page, run inside that page. AxeBuilder's default mode runs each
// frame's part and then opens a blank tab to merge the parts: for the app,
// which has no frames, that doubles the CPU of every check (about 0.6 s of
// Chromium per call) for the same rules and the same findings. The module is
// loaded on the first check, not by every file that imports this one.

/**
 * axe's findings for the page, or for the parts of it the selectors name.
 * @param {import('playwright-core').Page} page
 * @param {...string} selectors
 */
export async function axeResult(page, ...selectors) {
  const { AxeBuilder } = await import('@axe-core/playwright');
  let builder = new AxeBuilder({ page }).setLegacyMode(true);
  for (const selector of selectors) builder = builder.include(selector);
  return builder.analyze();
}

// axe over a page, run inside that page. AxeBuilder's default mode runs each
// frame's part and then opens a blank tab to merge the parts: for the app,
// which has no frames, that doubles the CPU of every check (about 0.6 s of
// Chromium per call) for the same rules and the same findings.
import { AxeBuilder } from '@axe-core/playwright';

/** @param {import('playwright-core').Page} page */
export const axeOn = (page) => new AxeBuilder({ page }).setLegacyMode(true);

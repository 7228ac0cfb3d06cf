// The page's side of a step, for tests on a fake host: a read of what host
// replies set waits for this instead of looking once (or after a pause).
import { until } from '../shell_harness.mjs';

/**
 * Waits until the page has the answer to every fake-host call it has made.
 * What those answers set is done by then: their follow-ups are microtasks,
 * run before the page answers the next look from here. A step that makes
 * its calls only after a reply of its own needs a sign of that reply first.
 * A page on the real host (end-to-end tests) has no count: this returns at once.
 * @param {import('playwright-core').Page} page
 */
export function hostIdle(page) {
  return until(() => page.evaluate(() => (window.__veskFakeHostWaiting?.() ?? 0) === 0));
}

/**
 * How many fake-host calls the page is waiting on now (one it has just made
 * counts at once, before the host has it).
 * @param {import('playwright-core').Page} page
 */
export function callsWaiting(page) {
  return page.evaluate(() => window.__veskFakeHostWaiting());
}

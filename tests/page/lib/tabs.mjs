// Browser tabs reused from test to test within one context. A tab's first
// load of the page costs about three times a load in a tab that has shown it
// before (a new renderer process, nothing cached or compiled), and a test file
// opens dozens of pages. A tab goes back for reuse only when its test closed
// it without setting anything up on the page itself.
/** An empty page of the same origin that a reused tab waits on between tests. */
export const BETWEEN_PATH = '/__between.html';

/** The session-storage key of the harness's own flag: whether the fake host's bridge is there. */
export const BRIDGE_FLAG = 'vesk-test-bridge';

/** The state a tab's one binding, listeners and init script serve: the open test's. */
export const TAB = Symbol('vesk test tab');

/** @type {WeakMap<import('playwright-core').BrowserContext, import('playwright-core').Page[]>} */
const idleTabs = new WeakMap();

// VESK_TAB_STATS=1 prints how many tabs a test file opened and reused.
const stats = { opened: 0, reused: 0 };
if (process.env.VESK_TAB_STATS) process.on('exit', () => console.error(`tabs: ${stats.opened} opened, ${stats.reused} reused`));

/** Page methods whose effect outlives the test that calls them. */
const LASTING = ['on', 'once', 'addListener', 'addInitScript', 'exposeFunction', 'exposeBinding', 'route',
  'routeFromHAR', 'setViewportSize', 'emulateMedia', 'setExtraHTTPHeaders'];

/**
 * How many times the tab has been handed back for reuse: something that acts
 * on a page for as long as its test holds it stops when this changes.
 * @param {import('playwright-core').Page} page
 * @returns {number}
 */
export function tabTurn(page) {
  return page[TAB]?.turn ?? 0;
}

/**
 * A tab of `context` with the fake host's binding, the page-error listeners
 * and the bridge installer, all forwarding to whatever test holds it now:
 * an idle one if there is one, else a new one.
 * @param {import('playwright-core').BrowserContext} context
 * @returns {Promise<import('playwright-core').Page>}
 */
export async function reusedTab(context) {
  const idle = idleTabs.get(context);
  while (idle?.length) {
    const page = /** @type {import('playwright-core').Page} */ (idle.pop());
    if (!page.isClosed()) {
      stats.reused++;
      return page;
    }
  }
  return newTab(context);
}

/**
 * Whether a test holds a tab of `context` now (one it opened and has not handed back).
 * @param {import('playwright-core').BrowserContext} context
 */
export function holdsTab(context) {
  const idle = idleTabs.get(context) ?? [];
  return context.pages().some((page) => !idle.includes(page));
}

/**
 * Keeps a tab from being reused: its test set up something on it that would
 * outlast the test (a virtual authenticator, say); closing it really closes it.
 * @param {import('playwright-core').Page} page
 */
export function keepOut(page) {
  if (page[TAB]) page[TAB].tainted = true;
}

/**
 * Clears the tab's storage for the origin of `url` and seeds it, on the empty
 * page of that origin, before the app loads: stored settings (JSON text, or
 * null for none) and whether the fake host's bridge is there.
 * @param {import('playwright-core').Page} page
 * @param {string} url
 * @param {{settings?: string | null, bridge?: boolean}} [seed]
 */
export async function seedTab(page, url, { settings = null, bridge = false } = {}) {
  const between = new URL(BETWEEN_PATH, url).href;
  if (page.url() !== between) await page.goto(between);
  await page.evaluate(({ text, bridge, flag }) => {
    localStorage.clear();
    sessionStorage.clear();
    if (text !== null) localStorage.setItem('veskwallet.settings', text);
    sessionStorage.setItem(flag, bridge ? '1' : '0');
  }, { text: settings, bridge, flag: BRIDGE_FLAG });
}

/** @param {import('playwright-core').BrowserContext} context */
async function newTab(context) {
  stats.opened++;
  const page = await context.newPage();
  const tab = {
    host: /** @type {any} */ (null),
    calls: /** @type {any[]} */ ([]),
    /** Where the holding test collects the page's errors: ('pageerror' | 'console', text). */
    report: /** @type {(kind: string, text: string) => void} */ (() => {}),
    tainted: false,
    turn: 0,
  };
  page[TAB] = tab;
  page.on('pageerror', (e) => tab.report('pageerror', e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') tab.report('console', m.text());
  });
  await page.exposeFunction('__veskFakeHost', async (name, args) => {
    const host = tab.host;
    if (!host) return { ok: false, error: 'no fake host in this test' };
    tab.calls.push({ name, args });
    try {
      return { ok: true, value: await host(name, args) };
    } catch (e) {
      // A test throws a string, or hostFailure(kind, text) for a failure of a kind.
      if (e && typeof e === 'object' && typeof e.error === 'string' && typeof e.kind === 'string') return { ok: false, error: e.error, kind: e.kind };
      return { ok: false, error: typeof e === 'string' ? e : String(e && e.message || e), kind: 'failed' };
    }
  });
  // The bridge is there only when the test gave a host (a tab-long flag in
  // session storage, so a reload keeps it, as the host's bridge would be).
  await page.addInitScript((flag) => {
    if (sessionStorage.getItem(flag) !== '1') return;
    // Calls not yet answered, for tests that wait until the page has its answers.
    let waiting = 0;
    Object.defineProperty(window, '__veskFakeHostWaiting', { value: () => waiting });
    const attempt = (name, args) => {
      waiting += 1;
      return window.__veskFakeHost(name, args === undefined ? {} : args)
        .finally(() => { waiting -= 1; });
    };
    const invoke = (name, args) => attempt(name, args).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
    Object.defineProperty(window, 'veskHost', { value: Object.freeze({ invoke, attempt }) });
  }, BRIDGE_FLAG);
  for (const name of LASTING) {
    const original = page[name].bind(page);
    page[name] = (...args) => {
      tab.tainted = true;
      return original(...args);
    };
  }
  const close = page.close.bind(page);
  page.close = async (options) => {
    if (tab.tainted || page.isClosed()) return close(options);
    // Stop the test's page (its timers, its host calls) before the tab waits.
    tab.host = null;
    tab.report = () => {};
    tab.turn++;
    try {
      await page.goto(new URL(BETWEEN_PATH, page.url()).href);
    } catch {
      return close(options);
    }
    const idle = idleTabs.get(context) ?? [];
    idle.push(page);
    idleTabs.set(context, idle);
  };
  return page;
}

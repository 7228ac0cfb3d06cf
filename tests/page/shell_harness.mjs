// Shared by the shell and wallet page tests: serves ui/ on loopback under the
// page's content policy, drives Debian's Chromium, and stands in for the host
// bridge with a fake whose answers come from the test (in node).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { after, before } from 'node:test';
import { CONTEXT_OPTIONS, sharedBrowser } from './lib/browser.mjs';
import { BETWEEN_PATH, TAB, reusedTab, seedTab } from './lib/tabs.mjs';
import { waitFor } from './lib/rig.mjs';

export const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '../../ui');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

/**
 * The policy the host puts on the page: the one inline script admitted by its hash.
 * @param {string} html
 */
export function pagePolicy(html) {
  const inline = [...html.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)]
    .filter((m) => !/\ssrc[\s=]/i.test(m[1] || ''))
    .map((m) => m[2]);
  if (inline.length > 1) throw new Error('index.html holds more than one inline script');
  let scriptSrc = "script-src 'self'";
  if (inline.length) scriptSrc += " 'sha256-" + createHash('sha256').update(inline[0]).digest('base64') + "'";
  return "default-src 'self'; " + scriptSrc + "; style-src 'self'; img-src 'self' data:; connect-src 'self'" +
    "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'";
}

/** Serves ui/ statically on a free loopback port. */
export async function startPageServer() {
  const policy = pagePolicy(await readFile(join(UI_DIR, 'index.html'), 'utf8'));
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (path === BETWEEN_PATH) {
      res.writeHead(200, { 'Content-Type': TYPES['.html'], 'Cache-Control': 'no-store', 'Content-Security-Policy': "default-src 'none'" })
        .end('<!doctype html><title>between tests</title>');
      return;
    }
    const file = join(UI_DIR, path === sep || path === '/' ? 'index.html' : path);
    if (!file.startsWith(UI_DIR + sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers = { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream', 'Cache-Control': file.endsWith('.html') ? 'no-store' : 'max-age=600' };
      if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return {
    url: `http://localhost:${port}/index.html`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

/**
 * A page server and a browser for one describe block: started before its
 * first test, closed after its last.
 * @returns {{server: {url: string, close: () => Promise<void>}, browser: {context: import('playwright-core').BrowserContext, close: () => Promise<void>}}}
 */
export function pageRig() {
  const rig = /** @type {any} */ ({});
  before(async () => {
    [rig.server, rig.browser] = await Promise.all([startPageServer(), startBrowser()]);
  });
  after(async () => {
    await rig.browser?.close();
    await rig.server?.close();
  });
  return rig;
}

/**
 * A fresh browser context (its own storage, CONTEXT_OPTIONS) in the test
 * file's shared headless Chromium.
 */
export async function startBrowser() {
  const browser = await sharedBrowser();
  const context = await browser.newContext(CONTEXT_OPTIONS);
  return {
    context,
    close: () => context.close(),
  };
}

/**
 * Opens the page. `host` answers bridge calls in node: return a value to
 * resolve, throw a string to reject (null means no bridge at all).
 * `settings` is written to local storage before the page script runs.
 * The page may be a tab an earlier test of the context closed untouched:
 * storage is cleared and seeded afresh either way.
 * @param {import('playwright-core').BrowserContext} context
 * @param {string} url
 * `clock` installs Playwright's fake clock first (it applies to the whole context).
 * @param {{host?: ((name: string, args: any) => any) | null, settings?: string | null, viewport?: {width: number, height: number}, clock?: boolean}} [opts]
 */
export async function openPage(context, url, opts = {}) {
  const page = await reusedTab(context);
  const tab = page[TAB];
  const calls = [];
  const problems = [];
  Object.assign(tab, { host: opts.host ?? null, calls, report: (kind, text) => problems.push(kind + ': ' + text) });
  if (opts.viewport) await page.setViewportSize(opts.viewport);
  // Every page starts from clean storage (the profile is shared by a test file).
  await seedTab(page, url, { settings: opts.settings ?? null, bridge: Boolean(opts.host) });
  // The fake clock belongs to the context: every tab of it, new or reused, runs on it.
  if (opts.clock) await page.clock.install();
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.route, null, { timeout: 10000 });
  const route = await page.evaluate(() => document.documentElement.dataset.route);
  return { page, calls, problems, route };
}

/**
 * Waits until the page has an answer to every fake-host call it made, for at
 * most `limitMs` (a call the test holds on purpose stays unanswered). The
 * answers' own follow-ups have run by then: they are microtasks, done before
 * the next look from here.
 * @param {import('playwright-core').Page} page
 */
export async function hostAnswered(page, limitMs = 150) {
  const deadline = Date.now() + limitMs;
  await waitFor(async () => Date.now() > deadline
    || await page.evaluate(() => window.__veskFakeHostWaiting?.() === 0), limitMs + 1000);
}

/**
 * The smallest host that reaches the main view as alice: boot's reads, an
 * empty wallet; anything else is refused. `vault` makes boot find a vault.
 * @param {{vault?: boolean}} [o]
 * @returns {(name: string) => any}
 */
export function mainViewHost(o = {}) {
  return (name) => {
    switch (name) {
      case 'vault_status': return { vault_exists: Boolean(o.vault) };
      case 'list_identities': return ['alice'];
      case 'my_id_code': return { handle: 'alice', code: 'plim-ab3d-7q', fingerprint: 'ABCD EFGH IJ' };
      case 'svc_status': return { tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: true, info: {} } };
      case 'relay_probe': return {};
      case 'owned_agent_ids': return {};
      case 'tallyd_report': return { day: 1, agents: [] };
      case 'tallyd_receipts': return [];
      default: throw name + ' is not available in this build yet';
    }
  };
}

/**
 * What a fake host throws for a failure of a kind (see ui/services/bridge.js): the page
 * sees `text` as the error string, and `kind` through `attempt`.
 * @param {string} kind
 * @param {string} text
 */
export function hostFailure(kind, text) {
  return { error: text, kind };
}

/**
 * Waits until `read()` gives a value deeply equal to `want`, up to `limitMs`,
 * then asserts it: for anything a transition, a timer or a host reply sets.
 * A failure shows the last value read beside the one wanted.
 * @template T
 * @param {() => T | Promise<T>} read
 * @param {T} want
 * @param {string} [message]
 * @param {number} [limitMs]
 */
export async function eventually(read, want, message, limitMs = 10000) {
  /** @type {any} */
  let last;
  try {
    await waitFor(async () => {
      last = await read();
      return isDeepStrictEqual(last, want);
    }, limitMs);
  } catch {
    assert.deepStrictEqual(last, want, message);
  }
}

/** Names of the host calls made so far. */
export function callNames(calls) {
  return calls.map((c) => c.name);
}

/**
 * Waits until `fn` (run in node) returns true, checking soon and then every
 * 50 ms, up to `limitMs`. The bound is generous: page tests share two cores
 * with the rest of the suite, and a condition that holds returns at once
 * however large the bound is.
 * @param {() => boolean | Promise<boolean>} fn
 */
export function until(fn, limitMs = 30000) {
  return waitFor(fn, limitMs);
}

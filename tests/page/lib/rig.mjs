// The test rig's plumbing shared by every end-to-end page test: free loopback
// ports, a reference service started on one and waited for, child processes
// stopped cleanly, and a wait that returns as soon as its condition holds.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CONTEXT_OPTIONS } from './browser.mjs';
import { TAB, holdsTab, reusedTab, seedTab } from './tabs.mjs';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const PYTHON = '/usr/bin/python3';

/** A loopback port nobody listens on right now. */
export async function freePort() {
  const srv = createServer();
  await new Promise((ok) => srv.listen(0, '127.0.0.1', ok));
  const { port } = /** @type {import('node:net').AddressInfo} */ (srv.address());
  await new Promise((ok) => srv.close(ok));
  return port;
}

/** Whether `count` loopback ports from `base` are all free. */
export async function portsFree(base, count) {
  for (let port = base; port < base + count; port += 1) {
    const free = await new Promise((ok) => {
      const srv = createServer();
      srv.once('error', () => ok(false));
      srv.listen(port, '127.0.0.1', () => srv.close(() => ok(true)));
    });
    if (!free) return false;
  }
  return true;
}

/**
 * Waits until `fn` returns true. It checks at once, then after 10, 20 and
 * 40 ms, then every `everyMs`: a condition that holds soon is seen soon, and
 * a long wait does not keep the page, node and the CPU busy with checks. The
 * bound `limitMs` can be generous: the suite shares two cores.
 * @param {() => unknown | Promise<unknown>} fn
 */
export async function waitFor(fn, limitMs = 30000, everyMs = 50) {
  const deadline = Date.now() + limitMs;
  for (let pause = 10; ; pause = Math.min(pause * 2, everyMs)) {
    if (await fn()) return;
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((ok) => setTimeout(ok, pause));
  }
}

/** Stops a child process with SIGTERM and waits for it to exit. */
export async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((ok) => child.once('exit', ok));
  child.kill('SIGTERM');
  await gone;
}

/** Whether a service answers its health check. */
export async function healthy(url) {
  try {
    return (await fetch(url + '/health')).ok;
  } catch {
    return false;
  }
}

/**
 * Starts one reference service (siblings/services/<module>) on a free port with
 * its state in `stateDir`, no seed data, and waits until /health answers.
 * @param {string} module  e.g. 'ledger.py'
 * @param {string} stateDir
 * @param {string[]} [extra]  more command-line arguments
 * @returns {Promise<{url: string, port: number, child: import('node:child_process').ChildProcess, stop: () => Promise<void>}>}
 */
export async function startService(module, stateDir, extra = []) {
  const port = await freePort();
  const child = spawn(PYTHON, ['-B', join(ROOT, 'siblings/services', module), '--port', String(port),
    '--state', stateDir, '--quiet', '--no-seed', ...extra], { stdio: ['ignore', 'ignore', 'inherit'] });
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    if (child.exitCode !== null) throw new Error(`${module} exited with ${child.exitCode}`);
    return healthy(url);
  }, 20000);
  return { url, port, child, stop: () => stopChild(child) };
}

/**
 * Runs a program to its end, collecting its output.
 * @param {string} exe
 * @param {string[]} args
 * @param {import('node:child_process').SpawnOptions} [opts]
 * @returns {Promise<{code: number | null, out: string, err: string}>}
 */
export function runProgram(exe, args, opts = {}) {
  return new Promise((ok) => {
    const child = spawn(exe, args, { ...opts, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout?.on('data', (d) => { out += d; });
    child.stderr?.on('data', (d) => { err += d; });
    child.on('exit', (code) => ok({ code, out, err }));
  });
}

/**
 * Waits for several things started at once (services, a browser); when one
 * fails, the others are stopped before its error is thrown, so no process is
 * left behind to keep the test alive.
 * @template {{stop?: () => Promise<void>, close?: () => Promise<void>}[]} T
 * @param {[...{[K in keyof T]: Promise<T[K]>}]} starts
 * @returns {Promise<T>}
 */
export async function startTogether(starts) {
  const settled = await Promise.allSettled(starts);
  const failed = settled.find((s) => s.status === 'rejected');
  if (!failed) return /** @type {T} */ (settled.map((s) => /** @type {PromiseFulfilledResult<any>} */ (s).value));
  for (const s of settled) {
    if (s.status === 'fulfilled') await (s.value.stop ?? s.value.close)?.call(s.value).catch(() => {});
  }
  throw /** @type {PromiseRejectedResult} */ (failed).reason;
}

/**
 * JSON over HTTP to a reference service: GET without a body, POST with one.
 * @param {string} url
 * @param {unknown} [body]
 */
export async function json(url, body) {
  const res = await fetch(url, body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const value = await res.json();
  if (!res.ok) throw new Error(`${url}: ${res.status} ${JSON.stringify(value)}`);
  return value;
}

/**
 * Contexts of a browser that seeded pages are opened in, each holding at most
 * one test's page at a time: two pages a test keeps open together (two
 * identities on one development server) never share an origin's storage.
 * @type {WeakMap<import('playwright-core').Browser, import('playwright-core').BrowserContext[]>}
 */
const seededContexts = new WeakMap();

/**
 * Contexts handed out whose tab is still being opened: pages opened together
 * (Promise.all) must not land in one context.
 * @type {WeakSet<import('playwright-core').BrowserContext>}
 */
const claimedContexts = new WeakSet();

/**
 * A context of `browser` none of whose tabs a test holds now, or a new one;
 * claimed until `release` is called.
 * @param {import('playwright-core').Browser} browser
 */
async function claimContext(browser) {
  const pool = seededContexts.get(browser) ?? [];
  seededContexts.set(browser, pool);
  let context = pool.find((c) => !claimedContexts.has(c) && !holdsTab(c));
  if (!context) {
    const created = await browser.newContext(CONTEXT_OPTIONS);
    pool.push(created);
    created.once('close', () => pool.splice(pool.indexOf(created), 1));
    context = created;
  }
  claimedContexts.add(context);
  return { context, release: () => claimedContexts.delete(context) };
}

/**
 * Opens the page (CONTEXT_OPTIONS) with `settings` (JSON text) stored before the
 * page's script runs, so that a reload keeps what the page saved; waits for
 * the boot to pick a route. Page errors collect in `problems`. The tab is one
 * an earlier test handed back when there is one (its storage cleared first);
 * a page on a fake clock gets a context of its own, as the clock is the
 * context's.
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 * @param {string} settings
 * @param {{clock?: boolean, timeoutMs?: number}} [opts]  `clock` installs Playwright's fake clock first
 */
export async function openSeeded(browser, url, settings, opts = {}) {
  /** @type {import('playwright-core').Page} */
  let page;
  if (opts.clock) {
    const context = await browser.newContext(CONTEXT_OPTIONS);
    page = await context.newPage();
    page.once('close', () => { context.close().catch(() => {}); });
  } else {
    const { context, release } = await claimContext(browser);
    try {
      page = await reusedTab(context);
    } finally {
      release();
    }
  }
  /** @type {string[]} */
  const problems = [];
  const tab = page[TAB];
  if (tab) Object.assign(tab, { report: (kind, text) => { if (kind === 'pageerror') problems.push(text); } });
  else page.on('pageerror', (e) => problems.push(e.message));
  await seedTab(page, url, { settings });
  if (opts.clock) await page.clock.install();
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.route, null, { timeout: opts.timeoutMs ?? 30000 });
  return { page, problems };
}

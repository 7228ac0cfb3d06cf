// Shared by the window tests that drive the whole application with its page
// steerable (vesk_window_app_probe) against the reference stack: a scene per
// test with its own session bus and XDG folders, the probe's page requests,
// the display questions x_windows answers, and the page brought to alice's
// main view. ctest names the programs.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { privateBus, until } from './session_bus.mjs';
import { makeIdentity, startStack } from '../page/lib/contacts_stack.mjs';

export const run = promisify(execFile);
export const PROBE = process.env.VESK_APP_PROBE ?? '';
export const WALLET = process.env.VESK_WALLET ?? '';
export const X_WINDOWS = process.env.VESK_X_WINDOWS ?? '';
export const CLOSE_WINDOW = process.env.VESK_CLOSE_WINDOW ?? '';
// Up to the first blank (see app_session.test.mjs).
export const TITLE = 'Vesk Wallet ';

/** A child whose standard output is JSON lines, kept in `lines`. */
export function jsonChild(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = /** @type {any[]} */ ([]);
  createInterface({ input: child.stdout }).on('line', (l) => {
    try {
      lines.push(JSON.parse(l));
    } catch {
      lines.push({ raw: l });
    }
  });
  const exited = new Promise((ok) => child.once('exit', (code, signal) => ok({ code, signal })));
  return { child, lines, exited };
}

/** How the window titled TITLE stands: "shown", "hidden" or "none". */
export async function windowState() {
  const { stdout } = await run(X_WINDOWS, ['shown', TITLE]);
  return stdout.trim();
}

/** Ctrl+KEY pressed in the window as a keyboard would. */
export const ctrlKey = (key) => run(X_WINDOWS, ['ctrl-key', TITLE, key]);
/** Keys pressed in turn ("ctrl+k", "Return", "Escape"). */
export const pressKeys = (...keys) => run(X_WINDOWS, ['keys', TITLE, ...keys]);
/** Text typed key by key into whatever has the focus in the window. */
export const typeText = (text) => run(X_WINDOWS, ['type', TITLE, text]);
/** A mouse click at x, y of the window's client area (button 3: the right one). */
export const clickAt = (x, y, button = 1) => run(X_WINDOWS, ['click', TITLE, String(Math.round(x)), String(Math.round(y)), String(button)]);

/**
 * Registers the rig of one test file (the reference stack, its identities, a
 * work folder) in its before/after hooks, and gives its scenes.
 * @param {string} prefix  the work folder's prefix
 * @param {Record<string, string>} programs  the programs the file needs, by name
 * @param {string[]} handles  the identities made; the page is alice's
 */
export function appRig(prefix, programs, handles = ['alice', 'bob']) {
  const rig = /** @type {any} */ ({});
  before(async () => {
    for (const [name, path] of Object.entries(programs)) {
      assert.ok(path && existsSync(path), `${name} names the program (ctest sets it)`);
    }
    assert.ok(process.env.DISPLAY, 'run under xvfb-run');
    rig.work = await mkdtemp(join(tmpdir(), prefix));
    rig.stack = await startStack(rig.work);
    for (const h of handles) await makeIdentity(rig.stack, h);
  });
  after(async () => {
    await rig.stack?.stop();
    if (rig.work) await rm(rig.work, { recursive: true, force: true });
  });

  /**
   * A scene for one test: its own bus and XDG folders (the page's settings
   * live under XDG_DATA_HOME and outlive a restart within the scene).
   */
  async function scene(name, moreEnv = {}) {
    const dir = join(rig.work, name);
    await mkdir(dir, { recursive: true });
    const bus = await privateBus();
    const children = /** @type {ReturnType<typeof jsonChild>[]} */ ([]);
    const env = {
      ...process.env, ...rig.stack.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1',
      GSETTINGS_BACKEND: 'memory', XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache'),
      XDG_CONFIG_HOME: join(dir, 'config'), ...moreEnv,
    };
    let next = 0;
    /** Sends one request to the probe; its answer line. */
    const ask = async (app, request, what) => {
      const id = ++next;
      app.child.stdin.write(JSON.stringify({ id, ...request }) + '\n');
      await until(() => app.lines.some((l) => l.id === id), 30000, what);
      return app.lines.find((l) => l.id === id);
    };
    /** The application with its page steerable; resolves once the window exists. */
    const probe = async (args = []) => {
      const app = jsonChild(PROBE, args, env);
      children.push(app);
      await until(() => app.lines.some((l) => l.window) || app.child.exitCode !== null, 60000, 'the window');
      /** Runs `body` (an async function's body) in the page; its value. */
      const js = async (body) => {
        const answer = await ask(app, { js: body }, 'the page to answer: ' + body);
        if ('error' in answer) throw new Error(answer.error);
        return answer.value;
      };
      const shot = (path) => ask(app, { shot: path }, 'the snapshot');
      /** The items of the context menu opened since the last ask (null if none). */
      const menu = async () => (await ask(app, { menu: true }, 'the context menu')).value;
      /** Waits until `condition` (a page expression) holds. */
      const pageUntil = (condition, what = condition, limitMs = 60000) =>
        until(() => js(`return Boolean(${condition});`).catch(() => false), limitMs, what);
      return { ...app, js, shot, menu, pageUntil };
    };
    const launch = (args = []) => {
      const app = jsonChild(WALLET, args, env);
      children.push(app);
      return app;
    };
    /** A child that close() ends with the scene's own (a notification service). */
    const adopt = (child) => {
      children.push(child);
      return child;
    };
    const close = async () => {
      for (const c of children) {
        if (c.child.exitCode === null && c.child.signalCode === null) {
          c.child.kill('SIGKILL');
          await c.exited;
        }
      }
      await bus.close();
    };
    return { dir, env, bus, probe, launch, adopt, close };
  }

  /** Runs `body` with a fresh scene, closed after it whatever happens. */
  async function inScene(name, body, moreEnv = {}) {
    const s = await scene(name, moreEnv);
    try {
      await body(s);
    } finally {
      await s.close();
    }
  }

  /** The settings the page stores for alice on the rig's stack, with `extra`. */
  const settingsFor = (extra = {}) => JSON.stringify({
    me: 'alice', relay: rig.stack.relay.url, relays: [rig.stack.relay.url], tallyd: rig.stack.ledger.url, ...extra,
  });

  /** The page on alice's main view, settings stored from `extra`. */
  async function mainView(app, extra = {}) {
    await app.pageUntil("document.readyState === 'complete'", 'the page');
    // The reload comes after the answer (a page torn down mid-answer gives none), and the
    // mark tells the reloaded page from the old one.
    await app.js(`localStorage.setItem('veskwallet.settings', ${JSON.stringify(settingsFor(extra))});
      window.__beforeReload = true; setTimeout(() => location.reload(), 0); return 0;`);
    await app.pageUntil("!window.__beforeReload && document.documentElement.dataset.route === 'main'", 'the main view');
  }

  /** A message to alice from `from` through the reference tool. */
  const sendToAlice = (from, text) => rig.stack.tool(['send', 'alice', text, '--as', from, '--relay', rig.stack.relay.url, '--tallyd', rig.stack.ledger.url]);
  const bobSends = (text) => sendToAlice('bob', text);

  return { rig, inScene, mainView, settingsFor, sendToAlice, bobSends };
}

/** Opens the settings drawer (the account card toggles it: clicked only while closed). */
export async function openDrawer(app) {
  await app.js("if (!document.getElementById('drawer').classList.contains('open')) document.getElementById('btn-account').click(); return 0;");
  await app.pageUntil("document.getElementById('drawer').classList.contains('open')", 'the drawer');
}

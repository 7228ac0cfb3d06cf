// The wallet living on the desktop, in the real window, each test on a
// session bus of its own (dbus-run-session) so two tests never meet as one
// instance: with "Keep receiving messages when the window is closed" on,
// closing only hides the window and a peer's message still notifies; the
// login autostart entry follows its two switches; --hidden starts hidden; the
// zoom keys work and the level outlives a restart. The page is steered
// through vesk_window_app_probe (the whole application, its page reachable
// from here); ctest names the programs.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { privateBus, until } from './session_bus.mjs';
import { PYTHON, ROOT, makeIdentity, startStack } from '../page/lib/contacts_stack.mjs';

const run = promisify(execFile);
const PROBE = process.env.VESK_APP_PROBE ?? '';
const WALLET = process.env.VESK_WALLET ?? '';
const X_WINDOWS = process.env.VESK_X_WINDOWS ?? '';
const CLOSE_WINDOW = process.env.VESK_CLOSE_WINDOW ?? '';
const VALIDATE = process.env.DESKTOP_FILE_VALIDATE ?? 'desktop-file-validate';
// Up to the first blank (see app_session.test.mjs).
const TITLE = 'Vesk Wallet ';
const ENTRY = 'com.corvane.veskwallet.desktop';

/** A child whose standard output is JSON lines, kept in `lines`. */
function jsonChild(cmd, args, env) {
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
async function windowState() {
  const { stdout } = await run(X_WINDOWS, ['shown', TITLE]);
  return stdout.trim();
}

const ctrlKey = (key) => run(X_WINDOWS, ['ctrl-key', TITLE, key]);

describe('the wallet on the desktop', () => {
  const rig = /** @type {any} */ ({});
  before(async () => {
    for (const [name, path] of Object.entries({ PROBE, WALLET, X_WINDOWS, CLOSE_WINDOW })) {
      assert.ok(path && existsSync(path), `${name} names the program (ctest sets it)`);
    }
    assert.ok(process.env.DISPLAY, 'run under xvfb-run');
    rig.work = await mkdtemp(join(tmpdir(), 'vesk-desktop-'));
    rig.stack = await startStack(rig.work);
    for (const h of ['alice', 'bob']) await makeIdentity(rig.stack, h);
  });
  after(async () => {
    await rig.stack?.stop();
    if (rig.work) await rm(rig.work, { recursive: true, force: true });
  });

  /**
   * A scene for one test: its own bus and XDG folders (the page's settings
   * live under XDG_DATA_HOME and outlive a restart within the scene).
   */
  async function scene(name) {
    const dir = join(rig.work, name);
    await mkdir(dir, { recursive: true });
    const bus = await privateBus();
    const children = /** @type {ReturnType<typeof jsonChild>[]} */ ([]);
    const env = {
      ...process.env, ...rig.stack.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1',
      GSETTINGS_BACKEND: 'memory', XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache'),
      XDG_CONFIG_HOME: join(dir, 'config'),
    };
    let next = 0;
    /** The application with its page steerable; resolves once the window exists. */
    const probe = async (args = []) => {
      const app = jsonChild(PROBE, args, env);
      children.push(app);
      await until(() => app.lines.some((l) => l.window) || app.child.exitCode !== null, 60000, 'the window');
      /** Runs `body` (an async function's body) in the page; its value. */
      const js = async (body) => {
        const id = ++next;
        app.child.stdin.write(JSON.stringify({ id, js: body }) + '\n');
        await until(() => app.lines.some((l) => l.id === id), 30000, 'the page to answer: ' + body);
        const answer = app.lines.find((l) => l.id === id);
        if ('error' in answer) throw new Error(answer.error);
        return answer.value;
      };
      const shot = async (path) => {
        const id = ++next;
        app.child.stdin.write(JSON.stringify({ id, shot: path }) + '\n');
        await until(() => app.lines.some((l) => l.id === id), 30000, 'the snapshot');
        return app.lines.find((l) => l.id === id);
      };
      /** Waits until `condition` (a page expression) holds. */
      const pageUntil = (condition, what = condition, limitMs = 60000) =>
        until(() => js(`return Boolean(${condition});`).catch(() => false), limitMs, what);
      return { ...app, js, shot, pageUntil };
    };
    const launch = (args = []) => {
      const app = jsonChild(WALLET, args, env);
      children.push(app);
      return app;
    };
    const close = async () => {
      for (const c of [...children, ...(rig.extra ?? [])]) {
        if (c.child.exitCode === null && c.child.signalCode === null) {
          c.child.kill('SIGKILL');
          await c.exited;
        }
      }
      rig.extra = [];
      await bus.close();
    };
    return { dir, env, bus, probe, launch, close };
  }

  /** Runs `body` with a fresh scene, closed after it whatever happens. */
  async function inScene(name, body) {
    const s = await scene(name);
    try {
      await body(s);
    } finally {
      await s.close();
    }
  }

  /** The page on alice's main view, settings stored from `extra`. */
  async function mainView(app, extra = {}) {
    const { stack } = rig;
    const settings = JSON.stringify({
      me: 'alice', relay: stack.relay.url, relays: [stack.relay.url], tallyd: stack.ledger.url, ...extra,
    });
    await app.pageUntil("document.readyState === 'complete'", 'the page');
    // The reload comes after the answer (a page torn down mid-answer gives none), and the
    // mark tells the reloaded page from the old one.
    await app.js(`localStorage.setItem('veskwallet.settings', ${JSON.stringify(settings)});
      window.__beforeReload = true; setTimeout(() => location.reload(), 0); return 0;`);
    await app.pageUntil("!window.__beforeReload && document.documentElement.dataset.route === 'main'", 'the main view');
  }

  const openDrawer = async (app) => {
    // The account card toggles the drawer: click it only while the drawer is closed.
    await app.js("if (!document.getElementById('drawer').classList.contains('open')) document.getElementById('btn-account').click(); return 0;");
    await app.pageUntil("document.getElementById('drawer').classList.contains('open')", 'the drawer');
  };

  /** Sets the drawer's window switches as a user would and saves. */
  async function setSwitches(app, { keep, login }) {
    await openDrawer(app);
    await app.js(`
      const box = (id) => document.getElementById(id);
      if (box('set-keep-receiving').checked !== ${keep}) box('set-keep-receiving').click();
      if (${login} !== null && !box('set-login-row').hidden && box('set-start-at-login').checked !== ${login}) box('set-start-at-login').click();
      return 0;`);
    const offered = await app.js("return !document.getElementById('set-login-row').hidden;");
    assert.equal(offered, keep, '"Start at login" is offered only with keep receiving on');
    await app.js("document.getElementById('btn-save-settings').click(); return 0;");
    await app.pageUntil("!document.getElementById('drawer').classList.contains('open')", 'the drawer to close');
  }

  test('keep receiving on: closing hides the window, a peer\'s message notifies, activating shows it, Quit ends', { timeout: 240000 }, () => inScene('keep', async (s) => {
    const server = jsonChild(PYTHON, [join(ROOT, 'tests/window/notification_server.py')], s.env);
    rig.extra = [server];
    await until(() => server.lines.some((l) => l.ready), 15000, 'the notification service');
    const app = await s.probe();
    await mainView(app, { recv_every_s: 10 });
    await setSwitches(app, { keep: true, login: null });
    assert.equal(await app.js("return JSON.parse(localStorage.getItem('veskwallet.settings')).keep_receiving;"), true);
    assert.equal(await windowState(), 'shown');

    await run(CLOSE_WINDOW, [TITLE]);
    await until(async () => (await windowState()) === 'hidden', 20000, 'the window to hide');
    assert.equal(app.child.exitCode, null, 'closing kept the process');
    assert.equal(await app.js('return document.visibilityState;'), 'hidden');

    await rig.stack.tool(['send', 'alice', 'are you there?', '--as', 'bob', '--relay', rig.stack.relay.url, '--tallyd', rig.stack.ledger.url]);
    const notified = () => server.lines.filter((l) => l.method === 'Notify');
    await until(() => notified().length >= 1, 90000, 'the notification while hidden');
    assert.equal(notified()[0].summary, '@bob');
    assert.equal(await windowState(), 'hidden', 'a notification does not show the window by itself');

    server.child.stdin.write(`activate ${notified()[0].id}\n`);
    await until(async () => (await windowState()) === 'shown', 20000, 'the window to show again');
    await app.pageUntil("!document.getElementById('chat-thread-view').hidden && document.getElementById('th-name').textContent === '@bob'", 'the conversation');

    await openDrawer(app);
    assert.equal(await app.js("return document.getElementById('set-quit-row').hidden;"), false);
    // Clicked after the answer: the window goes with the click. On a busy machine the
    // window can go before the answer is read back ("Unsupported result type"): the
    // exit that follows is what this checks.
    await app.js("setTimeout(() => document.getElementById('btn-quit').click(), 0); return 0;").catch(() => {});
    assert.deepEqual(await app.exited, { code: 0, signal: null });
  }));

  test('start at login: the autostart entry appears and goes with either switch, and nothing else is written', { timeout: 180000 }, () => inScene('login', async (s) => {
    const app = await s.probe();
    await mainView(app);
    const entry = join(s.dir, 'config/autostart', ENTRY);
    // Every file under XDG_CONFIG_HOME but the spell checker's own word list (enchant/).
    const configFiles = () => (existsSync(join(s.dir, 'config'))
      ? readdirSync(join(s.dir, 'config'), { recursive: true }).map(String)
        .filter((f) => !f.startsWith('enchant') && !f.endsWith('autostart'))
      : []);

    await setSwitches(app, { keep: true, login: true });
    await until(() => existsSync(entry), 10000, 'the autostart entry');
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^Exec=vesk-wallet --hidden$/m);
    assert.match(text, /^Type=Application$/m);
    const checked = await run(VALIDATE, [entry]);
    assert.equal(checked.stdout + checked.stderr, '', 'desktop-file-validate accepts the entry');
    assert.deepEqual(configFiles(), [join('autostart', ENTRY)], 'the entry is the only file written');

    // "Start at login" off: the entry goes.
    await setSwitches(app, { keep: true, login: false });
    await until(() => !existsSync(entry), 10000, 'the entry to go with start at login');
    // Back on, then keep receiving off: the entry goes, and the login switch with it.
    await setSwitches(app, { keep: true, login: true });
    await until(() => existsSync(entry), 10000, 'the entry again');
    await setSwitches(app, { keep: false, login: null });
    await until(() => !existsSync(entry), 10000, 'the entry to go with keep receiving');
    const stored = await app.js("return JSON.parse(localStorage.getItem('veskwallet.settings'));");
    assert.deepEqual([stored.keep_receiving, stored.start_at_login], [false, false]);
    await openDrawer(app);
    assert.equal(await app.js("return document.getElementById('set-start-at-login').checked;"), false);
    assert.deepEqual(configFiles(), []);

    // Ctrl+Q ends the app with keep receiving on, too.
    await setSwitches(app, { keep: true, login: false });
    await ctrlKey('q');
    assert.deepEqual(await app.exited, { code: 0, signal: null });
  }));

  test('--hidden starts with the window hidden; a hidden launch leaves it so, a plain one shows it', { timeout: 120000 }, () => inScene('hidden', async (s) => {
    const first = s.launch(['--hidden']);
    await until(async () => (await windowState()) !== 'none', 60000, 'the window to exist');
    assert.equal(await windowState(), 'hidden');
    assert.equal(first.child.exitCode, null);

    const again = s.launch(['--hidden']);
    assert.deepEqual(await again.exited, { code: 0, signal: null }, 'a second hidden launch ends by itself');
    assert.equal(await windowState(), 'hidden');

    const plain = s.launch();
    assert.deepEqual(await plain.exited, { code: 0, signal: null });
    await until(async () => (await windowState()) === 'shown', 20000, 'the window to show');
    first.child.kill('SIGTERM');
    assert.deepEqual(await first.exited, { code: 0, signal: null });
  }));

  test('zoom: Ctrl+= / Ctrl+- / Ctrl+0 in 50–200 % steps, shown in the drawer, kept across a restart; the layout holds at 200 %', { timeout: 180000 }, () => inScene('zoom', async (s) => {
    let app = await s.probe();
    await mainView(app);
    const width = () => app.js('return window.innerWidth;');
    // The page's width at a zoom level: 1280 px over the level, give or take WebKit's rounding.
    const zoomedTo = async (level) => Math.abs((await width()) - 1280 / level) < 1;
    const zoomLine = async () => {
      await openDrawer(app);
      return app.js("return document.getElementById('set-zoom').textContent.split(' · ')[0];");
    };
    assert.equal(await width(), 1280);
    await ctrlKey('equal');
    await until(() => zoomedTo(1.1), 10000, 'the page zoomed to 110 %');
    assert.equal(await zoomLine(), 'zoom 110 %');
    for (let i = 0; i < 3; i++) await ctrlKey('minus');
    await until(() => zoomedTo(0.8), 10000, 'the page zoomed to 80 %');
    for (let i = 0; i < 14; i++) await ctrlKey('equal');
    await until(async () => (await width()) === 640, 10000, 'the page at 200 %, and no further');
    assert.equal(await zoomLine(), 'zoom 200 %');
    await app.js("document.getElementById('btn-drawer-close').click(); return 0;");

    // The layout at 200 %: the three columns still there, nothing wider than the window.
    const layout = await app.js(`
      const w = (id) => Math.round(document.getElementById(id).getBoundingClientRect().width);
      return { overflow: document.documentElement.scrollWidth - window.innerWidth,
               sidebar: w('sidebar') > 0, main: w('maincol') >= 300 };`);
    assert.deepEqual(layout, { overflow: 0, sidebar: true, main: true });
    const shots = process.env.VESK_SCREENSHOT_DIR || join(s.dir, 'shots');
    await mkdir(shots, { recursive: true });
    const shot = await app.shot(join(shots, 'window_zoom_200.png'));
    assert.deepEqual(shot.value, { width: 1280, height: 800 }, JSON.stringify(shot));

    // Quit (keep receiving off), start again: the level is the stored one.
    await openDrawer(app);
    // Clicked after the answer: the window goes with the click. On a busy machine the
    // window can go before the answer is read back ("Unsupported result type"): the
    // exit that follows is what this checks.
    await app.js("setTimeout(() => document.getElementById('btn-quit').click(), 0); return 0;").catch(() => {});
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    app = await s.probe();
    await app.pageUntil("document.documentElement.dataset.route === 'main'", 'the main view after the restart');
    await until(async () => (await width()) === 640, 10000, 'the stored 200 % after the restart');
    await ctrlKey('0');
    await until(async () => (await width()) === 1280, 10000, 'Ctrl+0 back to 100 %');
    assert.equal(await app.js("return JSON.parse(localStorage.getItem('veskwallet.settings')).zoom;"), 1);
    await ctrlKey('q');
    assert.deepEqual(await app.exited, { code: 0, signal: null });
  }));
});

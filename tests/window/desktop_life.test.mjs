// The wallet living on the desktop, in the real window, each test on a
// session bus of its own (dbus-run-session) so two tests never meet as one
// instance: with "Keep receiving messages when the window is closed" on,
// closing only hides the window and a peer's message still notifies; the
// login autostart entry follows its two switches; --hidden starts hidden and,
// with keep receiving stored, receives and notifies with no window shown; the
// zoom keys work and the level outlives a restart. The page is steered
// through vesk_window_app_probe (the whole application, its page reachable
// from here); ctest names the programs.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { until } from './session_bus.mjs';
import { PYTHON, ROOT } from '../page/lib/contacts_stack.mjs';
import {
  CLOSE_WINDOW, PROBE, TITLE, WALLET, X_WINDOWS, appRig, ctrlKey, jsonChild, openDrawer, run, windowState,
} from './app_scene.mjs';

const VALIDATE = process.env.DESKTOP_FILE_VALIDATE ?? 'desktop-file-validate';
const ENTRY = 'com.corvane.veskwallet.desktop';

describe('the wallet on the desktop', () => {
  const { inScene, mainView, bobSends } = appRig('vesk-desktop-', { PROBE, WALLET, X_WINDOWS, CLOSE_WINDOW });

  /** The recording notification service of a scene, once it is on the bus. */
  async function notificationServer(s) {
    const server = s.adopt(jsonChild(PYTHON, [join(ROOT, 'tests/window/notification_server.py')], s.env));
    await until(() => server.lines.some((l) => l.ready), 15000, 'the notification service');
    return { server, notified: () => server.lines.filter((l) => l.method === 'Notify') };
  }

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
    const { server, notified } = await notificationServer(s);
    const app = await s.probe();
    await mainView(app, { recv_every_s: 10 });
    await setSwitches(app, { keep: true, login: null });
    assert.equal(await app.js("return JSON.parse(localStorage.getItem('veskwallet.settings')).keep_receiving;"), true);
    assert.equal(await windowState(), 'shown');

    await run(CLOSE_WINDOW, [TITLE]);
    await until(async () => (await windowState()) === 'hidden', 20000, 'the window to hide');
    assert.equal(app.child.exitCode, null, 'closing kept the process');
    assert.equal(await app.js('return document.visibilityState;'), 'hidden');

    await bobSends('are you there?');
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

  test('--hidden with keep receiving stored: no window shown, a peer\'s message notifies, launching again shows it in the same process', { timeout: 240000 }, () => inScene('hidden-receive', async (s) => {
    // The settings as a person left them: keep receiving on, stored by the page, then quit.
    let app = await s.probe();
    await mainView(app, { keep_receiving: true, recv_every_s: 10 });
    await ctrlKey('q');
    assert.deepEqual(await app.exited, { code: 0, signal: null });

    const { notified } = await notificationServer(s);
    app = await s.probe(['--hidden']);
    await app.pageUntil("document.documentElement.dataset.route === 'main'", 'the main view, hidden');
    assert.equal(await windowState(), 'hidden');
    assert.equal(await app.js('return document.visibilityState;'), 'hidden');
    assert.equal(await app.js("return JSON.parse(localStorage.getItem('veskwallet.settings')).keep_receiving;"), true);

    await bobSends('seen me while hidden?');
    await until(() => notified().length >= 1, 90000, 'the notification of a hidden start');
    assert.equal(notified()[0].summary, '@bob');
    assert.equal(await windowState(), 'hidden', 'a notification does not show the window by itself');

    const again = s.launch();
    assert.deepEqual(await again.exited, { code: 0, signal: null }, 'the second launch hands over and ends');
    await until(async () => (await windowState()) === 'shown', 20000, 'the window to show');
    assert.equal(app.child.exitCode, null, 'the hidden start is the process that shows it');
    const { stdout } = await run(X_WINDOWS, ['count', TITLE]);
    assert.equal(stdout.trim(), '1', 'one window');
    // The view shows in the window it was started hidden in: visible, at the window's width.
    await app.pageUntil("document.visibilityState === 'visible' && window.innerWidth === 1280", 'the page to show in the window');
    await ctrlKey('q');
    assert.deepEqual(await app.exited, { code: 0, signal: null });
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

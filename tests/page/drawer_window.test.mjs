// The settings drawer's window block and the zoom keys, against a stand-in
// for the window's "veskWindow" handler that records what the page asks: in
// a browser the block is not there; in the window "Start at login" is offered
// only with keep receiving on, a save hands the window the state, the zoom
// keys step 50–200 % and are stored, and "Quit" asks the window to end.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, chatSettings } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig } from './shell_harness.mjs';

/** Gives the page a window handler that answers `reply` and records requests in window.__asked. */
const fakeWindow = (page, reply = '{"ok":true}') => page.addInitScript((answer) => {
  window.__asked = [];
  Object.defineProperty(window, 'webkit', { value: { messageHandlers: { veskWindow: {
    postMessage: (text) => { window.__asked.push(JSON.parse(text)); return Promise.resolve(answer); },
  } } } });
}, reply);
const asked = (page) => page.evaluate(() => window.__asked);
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings') || '{}'));
const openDrawer = async (page) => {
  await page.click('#btn-account');
  await page.waitForFunction(() => document.getElementById('drawer').classList.contains('open'));
};

describe('settings drawer: the window block', () => {
  const rig = pageRig();

  test('in a browser there is no window block, no Quit, and Ctrl+= is left to the browser', async () => {
    const fake = new FakeChat();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openDrawer(page);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('set-window').hidden, document.getElementById('set-quit-row').hidden]), [true, true]);
    await page.keyboard.press('Control+Equal');
    assert.equal((await stored(page)).zoom ?? 1, 1);
    await page.close();
  });

  test('switches: login offered only with keep receiving; a save hands the window the state; Quit', async () => {
    const fake = new FakeChat();
    const { page } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { zoom: 1.5 }),
    });
    await fakeWindow(page);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route === 'main');
    // At load the stored state goes to the window: the zoom with it.
    await eventually(() => asked(page), [{ zoom: 1.5, keep_receiving: false, start_at_login: false }]);
    await openDrawer(page);
    const shown = () => page.evaluate(() => ({
      block: !document.getElementById('set-window').hidden, login: !document.getElementById('set-login-row').hidden,
      zoom: document.getElementById('set-zoom').textContent.split(' · ')[0],
    }));
    assert.deepEqual(await shown(), { block: true, login: false, zoom: 'zoom 150 %' });
    assert.equal(await page.textContent('label:has(#set-keep-receiving)'), ' Keep receiving messages when the window is closed');
    await page.check('#set-keep-receiving');
    assert.equal((await shown()).login, true);
    await page.check('#set-start-at-login');
    await page.click('#btn-save-settings');
    await eventually(async () => (await asked(page)).at(-1), { zoom: 1.5, keep_receiving: true, start_at_login: true });
    assert.deepEqual([(await stored(page)).keep_receiving, (await stored(page)).start_at_login], [true, true]);

    // Keep receiving off takes the login switch with it.
    await openDrawer(page);
    await page.uncheck('#set-keep-receiving');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('set-login-row').hidden, document.getElementById('set-start-at-login').checked]), [true, false]);
    await page.click('#btn-save-settings');
    await eventually(async () => (await asked(page)).at(-1), { zoom: 1.5, keep_receiving: false, start_at_login: false });
    assert.equal((await stored(page)).start_at_login, false);

    await openDrawer(page);
    await page.click('#btn-quit');
    await eventually(async () => (await asked(page)).at(-1), { quit: true });
    await page.close();
  });

  test('zoom keys: a step per press, held to 50–200 %, stored, shown; Ctrl+0 goes back to 100 %', async () => {
    const fake = new FakeChat();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await fakeWindow(page);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route === 'main');
    const zooms = async () => (await asked(page)).filter((r) => Object.keys(r).length === 1).map((r) => r.zoom);
    const keys = [['Control+Equal', 1.1], ['Control+Shift+Equal', 1.25], ['Control+Minus', 1.1], ['Control+Minus', 1],
      ['Control+Minus', 0.9], ['Control+0', 1]];
    for (const [key] of keys) await page.keyboard.press(key);
    await eventually(zooms, keys.map(([, level]) => level));
    for (let i = 0; i < 12; i++) await page.keyboard.press('Control+Equal');
    await eventually(async () => (await zooms()).at(-1), 2);
    assert.equal((await zooms()).filter((z) => z > 2).length, 0);
    assert.equal((await stored(page)).zoom, 2);
    await openDrawer(page);
    assert.equal((await page.textContent('#set-zoom')).split(' · ')[0], 'zoom 200 %');
    for (let i = 0; i < 12; i++) await page.keyboard.press('Control+Minus');
    await eventually(async () => (await stored(page)).zoom, 0.5);
    assert.equal((await page.textContent('#set-zoom')).split(' · ')[0], 'zoom 50 %');
    await page.close();
  });

  test('a login entry the window could not write is told', async () => {
    const fake = new FakeChat();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await fakeWindow(page, '{"ok":false,"error":"cannot write /x/autostart/com.corvane.veskwallet.desktop: write: No space left on device"}');
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route === 'main');
    await openDrawer(page);
    await page.check('#set-keep-receiving');
    await page.check('#set-start-at-login');
    await page.click('#btn-save-settings');
    await eventually(() => page.textContent('#toast'), 'start at login: cannot write /x/autostart/com.corvane.veskwallet.desktop: write: No space left on device');
    await page.close();
  });
});

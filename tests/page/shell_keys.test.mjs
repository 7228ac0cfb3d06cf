// Keyboard rules, the key-change banner and toasts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { callNames, mainViewHost as fakeHost, openPage, pageRig } from './shell_harness.mjs';

/** @param {import('playwright-core').Page} page */
const activeTab = (page) => page.evaluate(() => ({
  section: [...document.querySelectorAll('#maincol > section.active')].map((s) => s.id),
  nav: [...document.querySelectorAll('#sidebar [data-tab].active')].map((b) => b.dataset.tab),
}));

describe('keyboard', () => {
  const rig = pageRig();

  test('Ctrl/Meta + digit follow the tab order; 9 and Alt combinations do nothing', async () => {
    const { page, route } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost() });
    assert.equal(route, 'main');
    const steps = [
      ['Control+3', 'compute'],
      ['Control+9', 'compute'],
      ['Alt+Control+1', 'compute'],
      ['Control+5', 'contacts'],
      ['Meta+2', 'chat'],
      ['Control+8', 'network'],
      ['3', 'network'],
      ['Control+1', 'wallet'],
    ];
    for (const [keys, tab] of steps) {
      await page.keyboard.press(keys);
      assert.deepEqual(await activeTab(page), { section: ['tab-' + tab], nav: [tab] }, keys);
    }
    await page.close();
  });

  test('clicking a sidebar item switches the tab and resets the context header', async () => {
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost() });
    await page.evaluate(() => { document.getElementById('cx-head').textContent = 'Thread · #general'; });
    await page.click('#sidebar [data-tab="files"]');
    assert.deepEqual(await activeTab(page), { section: ['tab-files'], nav: ['files'] });
    assert.equal(await page.textContent('#cx-head'), 'Context');
    await page.close();
  });

  test('Escape never closes the lock screen, and tab shortcuts do not reach behind it', async () => {
    const { page, route, calls } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost({ vault: true }) });
    assert.equal(route, 'lock');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#lock-screen'), true);
    await page.keyboard.press('Control+3');
    assert.deepEqual((await activeTab(page)).section, ['tab-wallet']);
    assert.ok(!callNames(calls).includes('tallyd_report'));
    await page.close();
  });

  test('Escape never closes onboarding', async () => {
    const host = (name) => (name === 'vault_status' ? { vault_exists: false } : []);
    const { page, route } = await openPage(rig.browser.context, rig.server.url, { host });
    assert.equal(route, 'onboard');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#onboard'), true);
    await page.close();
  });
});

describe('key-change banner', () => {
  const rig = pageRig();

  /** @param {import('playwright-core').Page} page @param {object} rec */
  const check = (page, rec) => page.evaluate((r) => import('./widgets/banner.js').then((m) => m.checkSubstitution(r)), rec);
  const detected = (peer) => ({
    code: 4,
    stdout: '',
    stderr: `\n  KEY SUBSTITUTION DETECTED for pinned peer '${peer}'\nrefusing to send\n`,
  });
  const bannerText = (page) => page.evaluate(() => {
    const b = document.getElementById('banner');
    return b.hidden ? null : document.getElementById('banner-text').textContent;
  });

  test('only exit code 4 raises it; the text names the handle and the first stderr line', async () => {
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost() });
    assert.equal(await check(page, { code: 0, stdout: "KEY SUBSTITUTION DETECTED for pinned peer 'bob'", stderr: '' }), false);
    assert.equal(await check(page, { code: 3, stdout: '', stderr: 'group envelope failed' }), false);
    assert.equal(await bannerText(page), null);
    assert.equal(await check(page, detected('bob')), true);
    assert.equal(await bannerText(page),
      "⚠ contact key changed — @bob — communication blocked · KEY SUBSTITUTION DETECTED for pinned peer 'bob'");
    assert.equal(await check(page, { code: 4, stdout: 'blocked', stderr: '' }), true);
    assert.equal(await bannerText(page), '⚠ contact key changed — communication blocked');
    const long = 'x'.repeat(120);
    await check(page, { code: 4, stdout: "KEY SUBSTITUTION DETECTED for pinned peer 'eve'", stderr: long });
    assert.equal(await bannerText(page), `⚠ contact key changed — @eve — communication blocked · ${'x'.repeat(90)}…`);
    await page.close();
  });

  test('a dismissed handle stays quiet until reload; others still show; Review opens contacts', async () => {
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost() });
    await check(page, detected('bob'));
    await page.keyboard.press('Escape');
    assert.equal(await bannerText(page), null);
    await check(page, detected('bob'));
    assert.equal(await bannerText(page), null, 'dismissed with Escape');
    await check(page, detected('carol'));
    assert.match(await bannerText(page), /@carol/);
    await check(page, detected('carol'));
    assert.match(await bannerText(page), /@carol/, 'still the one shown');
    await page.click('#btn-banner-ack');
    await check(page, detected('carol'));
    assert.equal(await bannerText(page), null, 'dismissed with ✕');
    await check(page, detected('dave'));
    await page.click('#btn-banner-contacts');
    assert.equal(await bannerText(page), null);
    assert.deepEqual((await activeTab(page)).section, ['tab-contacts']);
    await check(page, detected('dave'));
    assert.match(await bannerText(page), /@dave/, 'Review is not a dismissal');
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route === 'main');
    await check(page, detected('bob'));
    assert.match(await bannerText(page), /@bob/, 'a reload forgets dismissals');
    await page.close();
  });

  test('Escape closes the banner first, then the settings drawer', async () => {
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost() });
    await page.click('#btn-account');
    // The drawer's view loads with its first opening.
    await page.waitForSelector('#drawer.open');
    const drawerOpen = () => page.evaluate(() => document.getElementById('drawer').classList.contains('open'));
    await check(page, detected('bob'));
    await page.keyboard.press('Escape');
    assert.equal(await bannerText(page), null);
    assert.equal(await drawerOpen(), true);
    await page.keyboard.press('Escape');
    assert.equal(await drawerOpen(), false);
    await page.close();
  });
});

describe('toasts', () => {
  const rig = pageRig();

  test('a new toast replaces the visible one with its own kind, and the toast hides again', async () => {
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost(), clock: true });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const toastState = () => page.evaluate(() => {
      const t = document.getElementById('toast');
      return { text: t.textContent, cls: t.className };
    });
    await page.evaluate(() => import('./widgets/toast.js').then((m) => m.toast('first', 'okay')));
    assert.deepEqual(await toastState(), { text: 'first', cls: 'show okay' });
    await page.clock.runFor(3000);
    await page.evaluate(() => import('./widgets/toast.js').then((m) => m.toast('second', 'err')));
    assert.deepEqual(await toastState(), { text: 'second', cls: 'show err' });
    await page.evaluate(() => import('./widgets/toast.js').then((m) => m.toast('plain')));
    assert.deepEqual(await toastState(), { text: 'plain', cls: 'show' });
    // Each toast restarts the 3.4 s: the first one's time is long over.
    await page.clock.runFor(3300);
    assert.deepEqual(await toastState(), { text: 'plain', cls: 'show' });
    await page.clock.runFor(200);
    assert.deepEqual(await toastState(), { text: 'plain', cls: '' });
    await page.close();
  });
});

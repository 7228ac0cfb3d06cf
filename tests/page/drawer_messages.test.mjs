// The settings drawer's messaging fields: filled from the settings, saved
// normalised, and a new receive period taking effect at once.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { FakeChat, chatSettings } from './lib/chat_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';
import { shotPath } from './lock_shots.mjs';

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')));
const openDrawer = async (page) => {
  if (await page.evaluate(() => document.getElementById('drawer').classList.contains('open'))) return;
  await page.click('#btn-account');
  await page.waitForFunction(() => document.getElementById('drawer').classList.contains('open'));
};
const fields = (page) => page.evaluate(() => ({
  every: /** @type {HTMLInputElement} */ (document.getElementById('set-recv-every')).value,
  notify: /** @type {HTMLInputElement} */ (document.getElementById('set-notify')).checked,
  text: /** @type {HTMLInputElement} */ (document.getElementById('set-notify-text')).checked,
}));

describe('settings drawer: messages', () => {
  const rig = pageRig();

  test('defaults, labels, axe and a screenshot', async () => {
    const fake = new FakeChat();
    const fresh = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openDrawer(fresh.page);
    assert.deepEqual(await fields(fresh.page), { every: '30', notify: true, text: false });
    assert.equal(await fresh.page.textContent('label[for="set-recv-every"]'), 'check for messages every … s');
    assert.equal(await fresh.page.textContent('#set-recv-hint'), '10–600 s · 0 = only while a conversation is open');
    const axe = await axeResult(fresh.page, '#drawer');
    assert.deepEqual(axe.violations.filter((v) => ['serious', 'critical'].includes(v.impact ?? '')).map((v) => v.id), []);
    await fresh.page.screenshot({ path: await shotPath('drawer_messages.png') });
    await fresh.page.close();
  });

  test('stored values fill the fields; the period is saved as 0 or 10..600, else 30', async () => {
    const fake = new FakeChat();
    const { page } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { recv_every_s: 45, notify: false, notify_text: true }),
    });
    await openDrawer(page);
    assert.deepEqual(await fields(page), { every: '45', notify: false, text: true });
    for (const [typed, saved] of [['5', 30], ['0', 0], ['600', 600], ['601', 30], ['12.5', 30], ['-20', 30], ['10', 10]]) {
      await openDrawer(page);
      await page.fill('#set-recv-every', typed);
      await page.click('#btn-save-settings');
      await until(async () => (await stored(page)).recv_every_s === saved);
    }
    await openDrawer(page);
    await page.check('#set-notify');
    await page.uncheck('#set-notify-text');
    await page.click('#btn-save-settings');
    await until(async () => (await stored(page)).notify === true);
    assert.equal((await stored(page)).notify_text, false);
    await page.close();
  });

  test('a saved period takes effect at once, and 0 stops the background receive', async () => {
    const fake = new FakeChat();
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { recv_every_s: 600 }), clock: true,
    });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const recvs = () => calls.filter((c) => c.name === 'chat_recv').length;
    await openDrawer(page);
    await page.fill('#set-recv-every', '10');
    await page.click('#btn-save-settings');
    await until(async () => (await stored(page)).recv_every_s === 10);
    await page.clock.runFor(10500);
    await until(async () => recvs() === 1);

    await openDrawer(page);
    await page.fill('#set-recv-every', '0');
    await page.click('#btn-save-settings');
    await until(async () => (await stored(page)).recv_every_s === 0);
    for (let i = 0; i < 4; i++) {
      await page.clock.runFor(10000);
      await page.waitForTimeout(100);
    }
    assert.equal(recvs(), 1);
    await page.close();
  });
});

// Locked-content cards in a direct conversation: the mock listings and the
// mock root, the real listings cache, the unlock flow with its progress bar
// and the restore after a failure.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { NOW, chatSettings, openChatTab, toastAfter } from './lib/chat_fake.mjs';
import { FakeChannels } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const LIVE = { home: '/pub', dovovud: true, seal: true, channels: true };
const NONE = { home: null, dovovud: false, seal: false, channels: false };
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

function withCards(caps) {
  const fake = new FakeChannels();
  fake.caps = caps;
  fake.add('bob', { type: 'locked-manifest', text: '🔒 locked #lst_specs — vesks-tokenomics-notes.txt', ts: NOW - 3000 });
  fake.add('bob', { type: 'locked-manifest', text: '🔒 locked #lst_sunrise — sunrise-over-the-plim.jpg', ts: NOW - 2000 });
  fake.add('bob', {
    type: 'locked-manifest', ts: NOW - 1000,
    text: '🔒 LOCKED: report.txt — 150c (1.50 B-VESKS) Unlock with: dovovud.py buy-unlock ls_report1',
  });
  fake.fileData.set('/opt/vesk/wallet-app/ui/logo.png', {
    name: 'logo.png', size: 70, sha256: 'f'.repeat(64), mime: 'image/png', is_image: true, data_url: PNG, text: null,
  });
  fake.fileData.set('/home/alice/dl/report.txt', {
    name: 'report.txt', size: 11, sha256: 'e'.repeat(64), mime: 'text/plain', is_image: false, data_url: '', text: 'the numbers',
  });
  return fake;
}

/** Opens bob's conversation and waits until its cards and the listings they show have come. */
async function openBob(rig, fake, extra = {}, opts = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, ...extra }), ...opts,
  });
  await openChatTab(opened.page);
  await opened.page.click('#convo-list button[data-peer="bob"]');
  await opened.page.waitForSelector('#chat-msgs .locked-card');
  await hostIdle(opened.page);
  return opened;
}

/** How long the mock payment takes, and a little more. */
const MOCK_PAYMENT_MS = 1000;

const cards = (page) => page.$$eval('#chat-msgs .locked-card', (cs) => cs.map((c) => ({
  title: c.querySelector('.lk-title')?.textContent,
  button: c.querySelector('button')?.textContent ?? null,
  disabled: c.querySelector('button')?.disabled ?? null,
  unlocked: c.classList.contains('unlocked'),
  text: c.querySelector('.locked-text')?.textContent ?? null,
  img: Boolean(c.querySelector('img.locked-img')),
  progress: c.querySelectorAll('.lk-progress').length,
})));

// Playwright's fake clock holds for the whole browser context: its own rig.
describe('locked content on a fake clock', () => {
  const rig = pageRig();

  test('mock mode: both mock listings unlock with a progress bar; the tool marker offers its parsed price', async () => {
    const fake = withCards(NONE);
    const { page, problems } = await openBob(rig, fake, {}, { clock: true });
    // The mock payment is a timer: with time paused the card stays busy until the test moves time on.
    await page.clock.pauseAt(Date.now() + MOCK_PAYMENT_MS);
    let c = await cards(page);
    assert.deepEqual(c.map((x) => [x.title, x.button]), [
      ['vesks-tokenomics-notes.txt', 'Unlock for 0.10 Vesks'],
      ['sunrise-over-the-plim.jpg', 'Unlock for 0.25 Vesks'],
      ['report.txt', 'Unlock for 1.50 Vesks'],
    ]);
    const t = await toastAfter(page, async () => {
      await page.click('#chat-msgs button[data-unlock="lst_specs"]');
      // While the mock payment runs the button waits and the card shows its bar.
      const busy = (await cards(page))[0];
      assert.deepEqual([busy.button, busy.disabled, busy.progress], ['unlocking…', true, 1]);
      await page.clock.runFor(MOCK_PAYMENT_MS);
    });
    assert.deepEqual(t, { text: 'unlocked for ⚡ 0.10 Vesks (mock)', kind: 'okay' });
    c = await cards(page);
    assert.equal(c[0].unlocked, true);
    assert.match(c[0].text, /^Vesks notes — how the currency is backed\n1\. /);
    assert.equal(c[0].text.split('\n').length, 5);
    await toastAfter(page, async () => {
      await page.click('#chat-msgs button[data-unlock="lst_sunrise"]');
      await page.clock.runFor(MOCK_PAYMENT_MS);
    });
    c = await cards(page);
    assert.deepEqual([c[1].unlocked, c[1].img], [true, true]);
    assert.deepEqual(fake.override, {});
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('locked content', () => {
  const rig = pageRig();

  test('without the chat tool home the mock photo fails, and the button and card are restored', async () => {
    const fake = withCards(NONE);
    fake.homeInfo = 'chat tool home not found';
    const { page, problems } = await openBob(rig, fake);
    const t = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="lst_sunrise"]'));
    assert.deepEqual(t, { text: 'unlock failed: unlocked but no readable file landed', kind: 'err' });
    const c = (await cards(page))[1];
    assert.deepEqual([c.button, c.disabled, c.progress, c.unlocked], ['Unlock for 0.25 Vesks', false, 0, false]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('real mode: listings come from the tool, unlock pays and shows the file; mock ids stay pending', async () => {
    const fake = withCards(LIVE);
    fake.realListings = [{ listing_id: 'ls_report1', title: '', price_cents: 175, preview_text: 'q3 numbers', seller_handle: 'bob' }];
    fake.buy.ls_report1 = { unlocked: true, path: '/home/alice/dl/report.txt' };
    const { page, problems } = await openBob(rig, fake, { rerozoz_mode: 'real' });
    await until(async () => (await cards(page))[2].button === 'Unlock for 1.75 Vesks');
    let c = await cards(page);
    assert.equal(c[2].title, 'ls_report1', 'a listing with an empty title shows its id');
    assert.deepEqual(c.slice(0, 2).map((x) => [x.button, x.disabled]), [['🔒 Locked', true], ['🔒 Locked', true]],
      'mock listings are not found in live mode');
    fake.buy.ls_report1 = 'ledger: insufficient funds '.repeat(10);
    const bad = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_report1"]'));
    assert.equal(bad.text, 'unlock failed: ' + 'ledger: insufficient funds '.repeat(10).slice(0, 110) + '…');
    c = await cards(page);
    assert.deepEqual([c[2].button, c[2].disabled, c[2].progress], ['Unlock for 1.75 Vesks', false, 0]);
    fake.buy.ls_report1 = { unlocked: true, path: '/home/alice/dl/report.txt' };
    const ok = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_report1"]'));
    assert.deepEqual(ok, { text: 'unlocked for ⚡ 1.75 Vesks', kind: 'okay' });
    c = await cards(page);
    assert.deepEqual([c[2].unlocked, c[2].text], [true, 'the numbers']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a paid unlock whose path was not recognised says it is paid and where to find the file', async () => {
    const fake = withCards(LIVE);
    // Listed at the price the marker states: the unlock pays without asking.
    fake.realListings = [{ listing_id: 'ls_report1', title: 'report.txt', price_cents: 150 }];
    fake.buy.ls_report1 = { unlocked: true, note: 'unlock completed — output path not parsed', stdout: 'paid' };
    const { page, problems } = await openBob(rig, fake);
    const t = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_report1"]'));
    assert.deepEqual(t, { text: 'paid ⚡ 1.50 Vesks — the file is saved on this device, see its card', kind: 'okay' });
    // Paid is never offered for payment again.
    assert.equal((await cards(page))[2].button, '📂 Open in Files');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('listing texts and unlock errors from the tools stay text', async () => {
    const EVIL = '<img src=x onerror="window.__pwned=1"><b class="pwned">x</b>';
    const fake = withCards(LIVE);
    fake.realListings = [{ listing_id: 'ls_report1', title: EVIL, price_cents: 5, preview_text: EVIL, seller_handle: EVIL }];
    fake.buy.ls_report1 = 'refused: ' + EVIL;
    const { page, problems } = await openBob(rig, fake, { rerozoz_mode: 'real' });
    await until(async () => (await cards(page))[2].title === EVIL);
    assert.equal(await page.textContent('#chat-msgs .locked-card .lk-blur'), EVIL);
    const t = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_report1"]'));
    assert.equal(t.text, 'unlock failed: refused: ' + EVIL);
    const found = await page.evaluate(() => [/** @type {any} */ (window).__pwned ?? 0, document.querySelectorAll('.pwned, img[src="x"]').length]);
    assert.deepEqual(found, [0, 0]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

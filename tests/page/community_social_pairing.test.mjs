// Phone pairing and the order Escape closes the social layer's surfaces in:
// the chat tab's panel and its copy toasts, the settings drawer's card with
// the address drawn as a QR code, the address as a setting.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings, toastAfter } from './lib/chat_fake.mjs';
import { openCommunity } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeSocial } from './lib/social_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const DEFAULT_URL = 'http://192.168.1.20:8837/phone';
/** How long "Copied ✓" shows, and a little more. */
const COPIED_MS = 2000;

async function openLive(rig, fake, settings = {}, opts = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, ...settings }), ...opts,
  });
  await openCommunity(opened.page);
  return opened;
}

/** Whether the canvas shows the text's QR symbol module for module. */
function canvasMatchesQr(page, text) {
  return page.evaluate((t) => {
    const canvas = /** @type {HTMLCanvasElement} */ (document.querySelector('#drawer-pairing canvas'));
    const qr = window.qrEncode(t);
    const scale = canvas.width / (qr.size + 8);
    if (!Number.isInteger(scale) || canvas.height !== canvas.width) return 'bad geometry ' + canvas.width;
    const px = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let y = -4; y < qr.size + 4; y++) {
      for (let x = -4; x < qr.size + 4; x++) {
        const i = (((y + 4) * scale + (scale >> 1)) * canvas.width + (x + 4) * scale + (scale >> 1)) * 4;
        const dark = px[i] < 128;
        const want = x >= 0 && y >= 0 && x < qr.size && y < qr.size && qr.get(x, y);
        if (dark !== Boolean(want)) return `module ${x},${y} differs`;
      }
    }
    return 'same';
  }, text);
}

describe('phone pairing', () => {
  const rig = pageRig();

  test('the chat tab panel shows the address; Copy URL says whether the clipboard took it', async () => {
    const fake = new FakeSocial();
    const { page, problems } = await openLive(rig, fake, { pairing_url: '  http://10.0.0.7:8837/phone ' });
    await rig.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(rig.server.url).origin });
    assert.deepEqual(await page.$eval('#btn-pair-phone', (b) => [b.textContent, b.title]), ['📱 pair phone', 'open this chat on your phone (same network)']);
    await page.click('#btn-pair-phone');
    assert.deepEqual(await page.$$eval('#pair-panel > *', (n) => n.map((x) => x.textContent)), [
      '📱 pair phone✕', 'Open on your phone (same network):', 'http://10.0.0.7:8837/phone', 'Copy URL', 'bookmark it — token auth built in',
    ]);
    assert.deepEqual(await toastAfter(page, () => page.click('#pair-panel button:has-text("Copy URL")')),
      { text: 'bridge URL copied — open it on your phone', kind: 'okay' });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'http://10.0.0.7:8837/phone');
    await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError')); });
    assert.deepEqual(await toastAfter(page, () => page.click('#pair-panel button:has-text("Copy URL")')),
      { text: 'clipboard blocked — copy the URL by hand', kind: 'err' });
    await page.click('#pair-panel button[aria-label="close pairing panel"]');
    assert.equal(await page.isHidden('#pair-panel'), true);
    assert.deepEqual(problems, []);
  });

  test('Escape closes the search drawer first, then the pairing panel, then the picker, then mention pop-ups', async () => {
    const fake = new FakeSocial();
    fake.addChannel('town', [{ author: 'bob', body: 'hello' }]);
    fake.add('bob', { text: 'hi' });
    const { page } = await openLive(rig, fake);
    await page.click('#community-channels .ch-row button:has-text("town")');
    await page.waitForSelector('#ch-feed li.ch-post .post-extras', { state: 'attached' });
    await page.click('#btn-pair-phone');
    await page.fill('#social-search', 'hello');
    await page.press('#social-search', 'Enter');
    await page.waitForSelector('#search-drawer:not([hidden])');
    // The search has its answer before Escape closes what it opened.
    await hostIdle(page);
    // The picker last (any click outside it closes it), its action under the drawers.
    await page.$eval('#ch-feed li.ch-post .act-react', (b) => b.click());
    const open = () => page.evaluate(() => ['search-drawer', 'pair-panel', 'react-picker'].filter((id) => !document.getElementById(id).hidden));
    assert.deepEqual(await open(), ['search-drawer', 'pair-panel', 'react-picker']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await open(), ['pair-panel', 'react-picker']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await open(), ['react-picker']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await open(), []);

    // With nothing else open, Escape outside a composer closes a mention pop-up with the other menus.
    await page.type('#ch-text', '@b');
    await page.waitForSelector('#mention-pop:not([hidden])');
    await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    assert.equal(await page.isHidden('#mention-pop'), true);
  });

});

// Playwright's fake clock holds for the whole browser context: its own rig.
describe('phone pairing on a fake clock', () => {
  const rig = pageRig();

  test('the settings card draws the address as a QR code, copies it and keeps the address as a setting', async () => {
    const fake = new FakeSocial();
    const { page, problems } = await openLive(rig, fake, {}, { clock: true });
    await page.click('#btn-account');
    await page.waitForFunction(() => document.getElementById('drawer').classList.contains('open'));
    // The card is built in one step once the drawer's view has loaded.
    await eventually(() => page.textContent('#drawer-pairing .card-title'), 'Pair phone');
    assert.equal(await page.inputValue('#set-pairing-url'), DEFAULT_URL);
    assert.equal(await page.isHidden('#drawer-pairing .pair-body'), true);
    await page.click('#btn-pair-qr');
    assert.equal(await page.textContent('#drawer-pairing .pp-url'), DEFAULT_URL);
    assert.equal(await canvasMatchesQr(page, DEFAULT_URL), 'same');
    const shown = await page.$eval('#drawer-pairing canvas', (c) => [c.getBoundingClientRect().width, getComputedStyle(c).imageRendering]);
    assert.ok(shown[0] > 0 && shown[0] <= 220, 'shown ' + shown[0] + ' px wide');
    assert.equal(shown[1], 'pixelated');
    assert.equal(await page.textContent('#drawer-pairing .pair-body p'), 'bookmark it on the phone — token auth built in');

    // A new address is saved and redrawn.
    await page.fill('#set-pairing-url', ' http://10.1.2.3:8837/phone ');
    await page.press('#set-pairing-url', 'Tab');
    await until(async () => (await page.textContent('#drawer-pairing .pp-url')) === 'http://10.1.2.3:8837/phone');
    assert.equal(await canvasMatchesQr(page, 'http://10.1.2.3:8837/phone'), 'same');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')).pairing_url), 'http://10.1.2.3:8837/phone');

    // Without a clipboard interface: the copy command on a hidden field, and "Copied ✓" for a moment.
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
      window.__copied = [];
      document.execCommand = (cmd) => { window.__copied.push([cmd, document.activeElement?.value]); return false; };
    });
    const copy = '#drawer-pairing .pair-btns button:has-text("Copy")';
    // "Copied ✓" lasts a timer's while: with time paused it stays until the test moves time on.
    await page.clock.pauseAt(Date.now() + 1000);
    await page.click(copy);
    assert.equal(await page.textContent('#drawer-pairing .pair-btns button >> nth=0'), 'Copied ✓');
    assert.deepEqual(await page.evaluate(() => window.__copied), [['copy', 'http://10.1.2.3:8837/phone']]);
    await page.clock.runFor(COPIED_MS);
    await until(async () => (await page.textContent('#drawer-pairing .pair-btns button >> nth=0')) === 'Copy URL');
    await page.click('#drawer-pairing .pair-btns button:has-text("Close")');
    assert.equal(await page.isHidden('#drawer-pairing .pair-body'), true);

    // A failing encoder hides the canvas and still shows the address.
    await page.evaluate(() => { window.qrDraw = () => { throw new Error('too long'); }; });
    await page.click('#btn-pair-qr');
    assert.equal(await page.isHidden('#drawer-pairing canvas'), true);
    assert.equal(await page.textContent('#drawer-pairing .pp-url'), 'http://10.1.2.3:8837/phone');
    assert.deepEqual(problems, []);
  });
});

// Column widths at the narrowing steps, anti-clip rules and screenshots.
// Screenshots go to $VESK_SCREENSHOT_DIR (default: a temporary directory).
import assert from 'node:assert/strict';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, startBrowser, startPageServer, until } from './shell_harness.mjs';

const LONG_FP = 'A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6Q7R8S9T0U1V2W3X4Y5Z6A7B8C9D0E1F2';

function fakeHost(name) {
  switch (name) {
    case 'vault_status': return { vault_exists: false };
    case 'list_identities': return ['alice'];
    case 'my_id_code': return { handle: 'alice', code: 'plim-ab3d-7q', fingerprint: LONG_FP };
    case 'svc_status': return { tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: false, error: 'down' } };
    case 'relay_probe': return {};
    case 'owned_agent_ids': return { 'agent-0123456789abcdef0123456789abcdef': 'alice' };
    case 'tallyd_report': return { day: 9, agents: [] };
    case 'tallyd_account': return { balance_cents: 123456789, open_holds_cents: 0, spent_cents: 2500 };
    case 'tallyd_receipts': return [{
      receipt_id: 'rcpt-' + 'f'.repeat(60), agent_id: 'agent-0123456789abcdef0123456789abcdef',
      to_agent_id: 'agent-' + 'e'.repeat(58), kind: 'transfer', cents: 99999999, settled_at: 1,
    }];
    default: throw name + ' is not available in this build yet';
  }
}

/** @param {import('playwright-core').Page} page */
const columns = (page) => page.evaluate(() => {
  const w = (id) => {
    const el = document.getElementById(id);
    return getComputedStyle(el).display === 'none' ? 0 : Math.round(el.getBoundingClientRect().width);
  };
  return { sidebar: w('sidebar'), maincol: w('maincol'), context: w('context'), fold: w('cx-fold') };
});

describe('layout', () => {
  let server;
  let browser;
  let shots;
  before(async () => {
    server = await startPageServer();
    browser = await startBrowser();
    shots = process.env.VESK_SCREENSHOT_DIR || await mkdtemp(join(tmpdir(), 'vesk-shots-'));
    await mkdir(shots, { recursive: true });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  // Below 1200 px the context pane folds into a 44 px strip with its toggle.
  const widths = [
    [1281, { sidebar: 216, context: 304, fold: 0 }],
    [1280, { sidebar: 200, context: 272, fold: 0 }],
    [1200, { sidebar: 200, context: 272, fold: 0 }],
    [1199, { sidebar: 200, context: 0, fold: 44 }],
    [1100, { sidebar: 188, context: 0, fold: 44 }],
    [940, { sidebar: 188, context: 0, fold: 44 }],
  ];
  for (const [width, want] of widths) {
    test(`at ${width} px the side columns are ${want.sidebar} and ${want.context || want.fold}`, async () => {
      const { page, problems } = await openPage(browser.context, server.url,
        { host: fakeHost, viewport: { width, height: 800 } });
      await until(async () => (await page.textContent('#wl-stat-receipts')) === '1');
      await until(async () => (await page.textContent('#cx-body')).includes(LONG_FP));
      const got = await columns(page);
      assert.equal(got.sidebar, want.sidebar);
      assert.equal(got.context, want.context);
      assert.equal(got.fold, want.fold);
      assert.equal(got.maincol, width - want.sidebar - want.context - want.fold);
      // Nothing widens the page: long ids, the 64-character fingerprint, big balances.
      const overflow = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth - window.innerWidth,
        context: document.getElementById('cx-body').scrollWidth - document.getElementById('cx-body').clientWidth,
        main: document.getElementById('maincol').scrollWidth - document.getElementById('maincol').clientWidth,
      }));
      assert.deepEqual(overflow, { page: 0, context: 0, main: 0 });
      await page.screenshot({ path: join(shots, `wallet-${width}x800.png`) });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('the document carries no inline style attributes, and the page itself never scrolls', async () => {
    const { page } = await openPage(browser.context, server.url, { host: fakeHost });
    assert.equal(await page.evaluate(() => document.querySelectorAll('[style]').length), 0);
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.body).overflow,
      document.documentElement.scrollHeight <= window.innerHeight]), ['hidden', true]);
    await page.close();
  });

  test('a disabled button stays readable (dimmed, not hidden)', async () => {
    const { page } = await openPage(browser.context, server.url, { host: fakeHost });
    const look = await page.evaluate(() => {
      const b = /** @type {HTMLButtonElement} */ (document.getElementById('btn-send'));
      b.disabled = true;
      const cs = getComputedStyle(b);
      return { opacity: cs.opacity, color: cs.color, visibility: cs.visibility };
    });
    assert.deepEqual(look, { opacity: '0.45', color: 'rgb(20, 16, 42)', visibility: 'visible' });
    await page.close();
  });

  test('looping animations (skeleton, spinner, progress) stop when the system asks for less motion', async () => {
    const { page } = await openPage(browser.context, server.url, { host: fakeHost });
    const looping = () => page.evaluate(() => {
      const box = document.createElement('div');
      box.className = 'probe-loops';
      for (const cls of ['skel', 'ob-spinner', 'lk-progress-fill']) {
        const el = document.createElement('span');
        el.className = cls;
        box.append(el);
      }
      document.body.append(box);
      const names = document.getAnimations()
        .map((a) => [a.effect?.getComputedTiming().iterations, /** @type {KeyframeEffect} */ (a.effect).target])
        .filter(([iterations, target]) => iterations === Infinity && target?.parentElement === box)
        .map(([, target]) => /** @type {Element} */ (target).className).sort();
      box.remove();
      return names;
    });
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    assert.deepEqual(await looping(), ['lk-progress-fill', 'ob-spinner', 'skel']);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.deepEqual(await looping(), []);
    await page.emulateMedia({ reducedMotion: null });
    await page.close();
  });

  test('transitions (drawer slide, toast, post actions) are instant when the system asks for less motion', async () => {
    const { page } = await openPage(browser.context, server.url, { host: fakeHost });
    const durations = () => page.evaluate(() => {
      const probe = document.createElement('div');
      probe.className = 'post-acts';
      document.body.append(probe);
      const longest = (el) => Math.max(...getComputedStyle(el).transitionDuration.split(',').map((d) => parseFloat(d)));
      const got = [document.getElementById('drawer'), document.getElementById('toast'), probe].map(longest);
      probe.remove();
      return got;
    });
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    assert.deepEqual(await durations(), [0.18, 0.18, 0.12]);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.deepEqual(await durations(), [0, 0, 0]);
    // Opened with less motion, the drawer is in place from the moment it is
    // open (read in the same turn as the class): no frame of it is half-way.
    await page.click('#btn-account');
    const opened = await page.waitForFunction(() => {
      const drawer = /** @type {HTMLElement} */ (document.getElementById('drawer'));
      const cs = getComputedStyle(drawer);
      return drawer.classList.contains('open') && [cs.visibility, cs.transform];
    });
    assert.deepEqual(await opened.jsonValue(), ['visible', 'none']);
    await page.emulateMedia({ reducedMotion: null });
    await page.close();
  });

  test('the design tokens are declared on the root and the theme is dark', async () => {
    const { page } = await openPage(browser.context, server.url, { host: null });
    const tokens = await page.evaluate(() => {
      const cs = getComputedStyle(document.documentElement);
      return ['--v-bg', '--v-rail', '--v-accent', '--v-gold', '--v-8', '--v-r-full', '--v-glow']
        .map((t) => cs.getPropertyValue(t).trim()).concat(cs.colorScheme);
    });
    assert.deepEqual(tokens, ['#0B0F14', '#0F1520', '#8b7cf6', '#f1c56b', '40px', '999px',
      '0 0 0 3px rgba(139,124,246,.25)', 'dark']);
    await page.close();
  });

  test('screenshots of the lock screen, onboarding and a toast', async () => {
    const host = (name) => (name === 'vault_status' ? { vault_exists: true } : fakeHost(name));
    const locked = await openPage(browser.context, server.url, { host });
    await locked.page.screenshot({ path: join(shots, 'lock-1280x800.png') });
    await locked.page.close();
    const fresh = await openPage(browser.context, server.url,
      { host: (name) => (name === 'vault_status' ? { vault_exists: false } : []) });
    await fresh.page.screenshot({ path: join(shots, 'onboard-1280x800.png') });
    await fresh.page.close();
    const main = await openPage(browser.context, server.url, { host: fakeHost, viewport: { width: 1281, height: 800 } });
    await main.page.click('#btn-send');
    await main.page.waitForSelector('#toast.show.err');
    await main.page.click('#sidebar [data-tab="compute"]');
    // The toast's slide-in (none when less motion is asked) has ended, for the picture.
    await main.page.waitForFunction(() => document.getElementById('toast').getAnimations().length === 0);
    await main.page.screenshot({ path: join(shots, 'compute-toast-1281x800.png') });
    await main.page.close();
  });
});

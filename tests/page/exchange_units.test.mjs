// Every amount of the exchange tab in its asset's unit: Vesks, vAUD and sats.
// The wBTC pool's price is cents of Vesks per 10k sats, vAUD never reads as
// Vesks, the quote and the confirmation show no bare cents, and the min-out
// guard is typed in the swap's output unit and sent as the exact integer.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { autoAnswerDialogs } from './lib/dialog.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeWorld, nextToast } from './lib/market_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

/** The value cell of a pool or balance row, by the row's name. */
const cell = (page, table, name) => page.$$eval('#' + table + ' tr', (trs, n) => {
  const tr = trs.find((r) => r.querySelector('.ex-k')?.textContent === n);
  return tr ? tr.querySelector('td').textContent : null;
}, name);

/** Amounts with a unit, and numbers left bare (a digit run not followed by a unit). */
const BARE = /(?<![\w.,])\d[\d,]*(?:\.\d+)?(?!\s*(?:Vesks|vAUD|sats|%|[\d.,]))/;

describe('exchange amounts in their units', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  async function openExchange() {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host() });
    assert.equal(opened.route, 'main');
    /** @type {string[]} */
    const dialogs = [];
    autoAnswerDialogs(opened.page, (seen) => {
      dialogs.push(seen.text);
      return true;
    });
    await opened.page.click('#sidebar [data-tab="exchange"]');
    await until(async () => (await opened.page.textContent('#ex-chip')) !== '…');
    await hostIdle(opened.page);
    return { ...opened, dialogs };
  }

  test('pool prices, reserves and balances each carry their own asset', async () => {
    const { page } = await openExchange();
    const want = [
      ['ex-pool1', 'reserve vAUD', '9900.00 vAUD'],
      ['ex-pool1', 'reserve VESKS', '10000.00 Vesks'],
      // 2500 cents of Vesks per 10k sats: 25.00 Vesks, not 2,500.
      ['ex-pool2', 'price', '25.00 Vesks / 10k sats'],
      ['ex-pool2', 'reserve wBTC', '2,000,000 sats'],
      ['ex-bal', 'VESKS', '12.50 Vesks'],
      ['ex-bal', 'vAUD', '0.99 vAUD'],
      ['ex-bal', 'wBTC', '1,234 sats'],
    ];
    for (const [table, name, value] of want) assert.equal(await cell(page, table, name), value, table + ' ' + name);
    await page.close();
  });

  test('quote and confirmation show no bare cents; the guard is typed and shown in the output unit', async () => {
    const { page, dialogs } = await openExchange();
    await page.fill('#ex-amt', '2');
    await page.click('#btn-ex-quote');
    await until(async () => (await page.textContent('#ex-quote')).includes('→'));
    const quote = await page.textContent('#ex-quote .ex-q-main');
    assert.equal(quote, '2.00 Vesks → 1.97 vAUD');
    assert.doesNotMatch(await page.textContent('#ex-quote .ex-q-detail'), /\dc\b/, 'the fee is not in bare cents');
    // The venue suggests 193 (cents of vAUD): the field shows vAUD.
    assert.equal(await page.inputValue('#ex-minout'), '1.93');
    assert.equal(await page.textContent('#ex-minout-unit'), 'vAUD');
    assert.equal(await page.getAttribute('#ex-minout', 'placeholder'), 'min out (suggested 1.93 vAUD)');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')), { text: 'swapped 2.00 Vesks → 1.97 vAUD · tr_0001', kind: 'okay' });
    const minLine = dialogs.at(-1).split('\n').find((l) => l.startsWith('min out: '));
    assert.equal(minLine, 'min out: 1.93 vAUD (revert + re-credit under it)');
    for (const line of dialogs.at(-1).split('\n').filter((l) => /^(in|min out):/.test(l))) assert.doesNotMatch(line.replace(/^[^:]*:/, ''), BARE, line);
    await page.close();
  });

  test('the guard reaches exch_swap as the exact integer of the output asset', async () => {
    const { page, calls } = await openExchange();
    const cases = [
      // 0.29 × 100 is 28.999… in floating point: read as text, it is 29.
      { venue: '', guard: '0.29', unit: 'vAUD', minOut: 29 },
      { venue: '', guard: '4.35', unit: 'vAUD', minOut: 435 },
      { venue: '', guard: '12', unit: 'vAUD', minOut: 1200 },
      { venue: 'wbtc', guard: '1470', unit: 'sats', minOut: 1470 },
    ];
    await page.fill('#ex-amt', '2');
    for (const c of cases) {
      await page.selectOption('#ex-venue', c.venue);
      assert.equal(await page.textContent('#ex-minout-unit'), c.unit);
      await page.fill('#ex-minout', c.guard);
      const before = calls.filter((x) => x.name === 'exch_swap').length;
      await nextToast(page, () => page.click('#btn-ex-swap'));
      await until(async () => calls.filter((x) => x.name === 'exch_swap').length === before + 1);
      assert.equal(calls.filter((x) => x.name === 'exch_swap').at(-1).args.minOut, c.minOut, JSON.stringify(c));
    }
    await page.close();
  });

  test('a guard with more decimals than its asset has is refused, nothing asked or sent', async () => {
    const { page, calls, dialogs } = await openExchange();
    await page.fill('#ex-amt', '2');
    const cases = [
      ['', '1.005', 'min out: vAUD have at most 2 decimals'],
      ['wbtc', '12.5', 'min out: sats are whole numbers: no decimals'],
      ['', '1,50', 'min out: not an amount in vAUD: 1,50'],
    ];
    for (const [venue, guard, text] of cases) {
      await page.selectOption('#ex-venue', venue);
      await page.fill('#ex-minout', guard);
      assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')), { text, kind: 'err' }, guard);
    }
    await hostIdle(page);
    assert.equal(calls.filter((c) => c.name === 'exch_swap').length, 0);
    assert.equal(dialogs.length, 0);
    await page.close();
  });

  test('a typed guard goes when the output asset changes, since its unit does', async () => {
    const { page } = await openExchange();
    await page.fill('#ex-minout', '2.50');
    await page.selectOption('#ex-venue', 'wbtc');
    await eventually(() => page.inputValue('#ex-minout'), '');
    assert.equal(await page.textContent('#ex-minout-unit'), 'sats');
    await page.selectOption('#ex-asset', 'wbtc');
    assert.equal(await page.textContent('#ex-minout-unit'), 'Vesks');
    assert.equal(await page.textContent('#ex-unit'), 'sats');
    await page.selectOption('#ex-asset', 'vaud');
    assert.deepEqual([await page.textContent('#ex-unit'), await page.textContent('#ex-minout-unit')], ['vAUD', 'Vesks']);
    await page.close();
  });
});

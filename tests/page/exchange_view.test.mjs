// The exchange tab against a fake venue: status chip, pools, locking rules,
// quote, swap with its confirmation and guard, balances, wrap and journal.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { autoAnswerDialogs } from './lib/dialog.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeWorld, HOSTILE, injected, nextToast, seriousViolations, shotDir } from './lib/market_fake.mjs';
import { eventually, hostFailure, openPage, pageRig, until } from './shell_harness.mjs';

/** Rows of a pool or balance table: "name | value | sub-text", or the one message. */
/** @param {import('playwright-core').Page} page */
const rowsOf = (page, id) => page.$$eval('#' + id + ' tr', (trs) => trs.map((tr) => {
  const th = tr.querySelector('th');
  if (!th) return tr.textContent;
  return [th.querySelector('.ex-k').textContent, tr.querySelector('td').textContent,
    th.querySelector('.ex-sub')?.textContent].filter((x) => x != null).join(' | ');
}));

/** @param {import('playwright-core').Page} page */
const journal = (page) => page.$$eval('#ex-trades li', (lis) => lis.map((li) => ({
  desc: li.querySelector('.ex-desc')?.textContent ?? li.textContent,
  reverted: Boolean(li.querySelector('.chip')),
  ago: li.querySelector('.ex-ago')?.textContent,
  title: li.title,
})));

describe('exchange view', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  async function openExchange(opts = {}) {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host(), ...opts });
    assert.equal(opened.route, 'main');
    /** @type {string[]} */
    const dialogs = [];
    autoAnswerDialogs(opened.page, (seen) => {
      dialogs.push(seen.text);
      if (opened.page.declineNext) {
        opened.page.declineNext = false;
        return false;
      }
      return true;
    });
    await opened.page.click('#sidebar [data-tab="exchange"]');
    // The status first; the balances are asked for only once it has answered.
    await until(async () => (await opened.page.textContent('#ex-chip')) !== '…');
    await hostIdle(opened.page);
    return { ...opened, dialogs };
  }

  test('a live venue: chip, both pools, balances and the sub-ledger line', async () => {
    world.balances = { vesks_cents: 1250, vaud_cents: 99, wbtc_sats: 1234, lp_shares: 7, wbtc_lp_shares: 3, pending_unwrap_sats: 500 };
    const { page, problems } = await openExchange();
    assert.equal(await page.textContent('#ex-chip'), 'live :8843');
    assert.equal(await page.getAttribute('#ex-chip', 'title'), 'veskx — PAPER · escrow ag_escrow');
    assert.match(await page.getAttribute('#ex-chip', 'class'), /\breal\b/);
    assert.equal(await page.textContent('#ex-pool1-id'), '#vaud');
    assert.deepEqual(await rowsOf(page, 'ex-pool1'), [
      'reserve VESKS | 10000.00 Vesks',
      'reserve vAUD | 9900.00 vAUD',
      'price | 0.99 vAUD / VESKS | spot · constant product',
      'k | 990,000,000,000 | reserves product — grows with LP fees',
      'swaps | 3 | fee 30 bps on input, all to LPs',
    ]);
    assert.deepEqual(await rowsOf(page, 'ex-pool2'), [
      'reserve VESKS | 5000.00 Vesks',
      'reserve wBTC | 2,000,000 sats',
      'price | 25.00 Vesks / 10k sats | spot · constant product',
      'k | 1,000,000,000,000 | reserves product — grows with LP fees',
      'swaps | 0 | fee 30 bps on input, all to LPs',
    ]);
    assert.deepEqual(await rowsOf(page, 'ex-bal'), [
      'VESKS | 12.50 Vesks | deposits ride tallyd → escrow memo',
      'vAUD | 0.99 vAUD | PAPER — operator-minted claim',
      'wBTC | 1,234 sats | PAPER — placeholder custody',
      'LP shares | 7 | + 3 wbtc-pool',
      'unwrap queued | 500 sats | awaiting operator approval',
    ]);
    assert.equal(await page.textContent('#ex-subledger'), 'sub-ledger: 12.50 VESKS · 0.99 vAUD · 1,234 sats');
    assert.deepEqual(await journal(page), [{ desc: 'no trades yet — be the first ⇄', reverted: false, ago: undefined, title: '' }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('pools not seeded, defaults for missing members, and the offline venue', async () => {
    world.exchange.info = {};
    world.exchange.pool = { exists: false };
    world.exchange.pool2 = { pool_id: 'wbtc', exists: true, pair: 'VESKS/wBTC', reserve_vesks_cents: 1, reserve_wbtc_sats: 2, k: 2 };
    world.balances = {};
    const { page } = await openExchange();
    assert.equal(await page.getAttribute('#ex-chip', 'title'), 'veskx exchange — PAPER · escrow ?');
    assert.deepEqual(await rowsOf(page, 'ex-pool1'), ['(not seeded yet — pools seed from the operator side)']);
    assert.deepEqual((await rowsOf(page, 'ex-pool2')).slice(2), [
      'price | 0.00 Vesks / 10k sats | spot · constant product',
      'k | 2 | reserves product — grows with LP fees',
      'swaps | 0 | fee 30 bps on input, all to LPs',
    ]);
    assert.deepEqual((await rowsOf(page, 'ex-bal')).slice(3), ['LP shares | 0 | vAUD pool'], 'no unwrap row when nothing is queued');

    world.failures.exch_status = hostFailure('unreachable', 'veskx_client.py failed: unreachable: connection refused ' + 'z'.repeat(100));
    world.failures.exch_balances = hostFailure('timeout', 'error: timed out after 60 s');
    await page.click('#btn-ex-refresh');
    await until(async () => (await page.textContent('#ex-chip')) === 'offline');
    assert.equal(await page.getAttribute('#ex-chip', 'title'),
      'veskx :8843 unreachable — ' + ('veskx_client.py failed: unreachable: connection refused ' + 'z'.repeat(100)).slice(0, 90) + '…');
    assert.match(await page.getAttribute('#ex-chip', 'class'), /\bpending\b/);
    assert.deepEqual(await rowsOf(page, 'ex-pool1'), ['(offline) — veskx unreachable']);
    assert.deepEqual(await rowsOf(page, 'ex-pool2'), ['(offline) — veskx unreachable']);
    assert.equal(await page.textContent('#ex-pool1-id'), '');
    assert.deepEqual((await journal(page)).map((t) => t.desc), ['(offline) — trade journal unavailable']);
    await until(async () => (await rowsOf(page, 'ex-bal'))[0] === '(offline) — veskx unreachable');
    assert.equal(await page.getAttribute('#ex-bal tr', 'title'), 'error: timed out after 60 s');
    assert.equal(await page.textContent('#ex-subledger'), 'sub-ledger: —');

    // Balances still show while the venue's status is down; other errors are shown bare.
    world.failures.exch_balances = 'error: no identity file for "alice" ' + 'y'.repeat(100);
    await page.click('#btn-ex-bal');
    await until(async () => (await rowsOf(page, 'ex-bal'))[0].startsWith('no identity'));
    assert.equal((await rowsOf(page, 'ex-bal'))[0], ('no identity file for "alice" ' + 'y'.repeat(100)).slice(0, 80) + '…');
    delete world.failures.exch_balances;
    await page.click('#btn-ex-bal');
    await until(async () => (await rowsOf(page, 'ex-bal'))[0].startsWith('VESKS'));
    await page.close();
  });

  test('the asset locks the venue and sets the unit; native amounts are rounded', async () => {
    const { page, calls } = await openExchange();
    const state = () => page.evaluate(() => ({
      venue: document.getElementById('ex-venue').value,
      locked: document.getElementById('ex-venue').disabled,
      unit: document.getElementById('ex-unit').textContent,
    }));
    assert.deepEqual(await state(), { venue: '', locked: false, unit: 'Vesks' });
    await page.selectOption('#ex-venue', 'wbtc');
    await page.selectOption('#ex-asset', 'vaud');
    assert.deepEqual(await state(), { venue: '', locked: true, unit: 'vAUD' });
    await page.selectOption('#ex-asset', 'wbtc');
    assert.deepEqual(await state(), { venue: 'wbtc', locked: true, unit: 'sats' });
    await page.selectOption('#ex-asset', 'vesks');
    assert.deepEqual(await state(), { venue: 'wbtc', locked: false, unit: 'Vesks' });

    const quotes = [
      ['vesks', 'wbtc', '2.675', { inAsset: 'vesks', amount: 268, pool: 'wbtc' }],
      ['vesks', '', '1.005', { inAsset: 'vesks', amount: 100, pool: null }],
      ['wbtc', null, '2.7', { inAsset: 'wbtc', amount: 3, pool: 'wbtc' }],
      ['vaud', null, '0.285', { inAsset: 'vaud', amount: 28, pool: null }],
    ];
    for (const [asset, venue, amount, args] of quotes) {
      await page.selectOption('#ex-asset', asset);
      if (venue !== null) await page.selectOption('#ex-venue', venue);
      await page.fill('#ex-amt', amount);
      const n = calls.length;
      await page.click('#btn-ex-quote');
      await until(async () => calls.slice(n).some((c) => c.name === 'exch_quote'));
      assert.deepEqual(calls.slice(n).find((c) => c.name === 'exch_quote').args, args, asset + ' ' + amount);
    }
    // An asset change hides the quote box.
    assert.equal(await page.isHidden('#ex-quote'), false);
    await page.selectOption('#ex-asset', 'vesks');
    assert.equal(await page.isHidden('#ex-quote'), true);
    await page.close();
  });

  test('a quote fills an empty guard only; its failure shows in the box', async () => {
    const { page } = await openExchange();
    await page.fill('#ex-amt', '');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-quote')), { text: 'enter an amount to quote', kind: 'err' });
    await page.fill('#ex-amt', '2');
    await page.click('#btn-ex-quote');
    await until(async () => (await page.textContent('#ex-quote')).includes('→'));
    assert.deepEqual(await page.$$eval('#ex-quote > div', (ds) => ds.map((d) => d.textContent)),
      ['2.00 Vesks → 1.97 vAUD', 'fee 0.006 Vesks · impact 0.02% · x*y=k']);
    assert.equal(await page.textContent('#ex-quote b'), '1.97 vAUD');
    assert.equal(await page.inputValue('#ex-minout'), '1.93');
    assert.equal(await page.getAttribute('#ex-minout', 'placeholder'), 'min out (suggested 1.93 vAUD)');

    world.quoteReply = { out: 1500, out_asset: 'wbtc', fee_x10: 15, slippage_warning: true, min_out_suggested: 1470 };
    await page.selectOption('#ex-venue', 'wbtc');
    await page.fill('#ex-minout', '1000');
    await page.click('#btn-ex-quote');
    await until(async () => (await page.textContent('#ex-quote')).includes('sats'));
    assert.deepEqual(await page.$$eval('#ex-quote > div', (ds) => ds.map((d) => d.textContent)),
      ['2.00 Vesks → 1,500 sats', 'fee 0.015 Vesks · impact 0% — ⚠ large for this pool']);
    assert.equal(await page.inputValue('#ex-minout'), '1000', 'a guard the user typed stays');
    assert.equal(await page.getAttribute('#ex-minout', 'placeholder'), 'min out (suggested 1470 sats)');

    world.quoteReply = { out_cents: 5 };
    await page.selectOption('#ex-asset', 'vaud');
    await page.click('#btn-ex-quote');
    await until(async () => (await page.textContent('#ex-quote')).includes('→'));
    assert.equal(await page.textContent('#ex-quote > div'), '2.00 vAUD → 0.05 Vesks');
    assert.equal(await page.getAttribute('#ex-minout', 'placeholder'), 'min out (suggested —)');

    world.failures.exch_quote = 'error: unknown asset ' + 'q'.repeat(120);
    await page.click('#btn-ex-quote');
    await until(async () => (await page.textContent('#ex-quote')).startsWith('quote failed'));
    assert.equal(await page.textContent('#ex-quote'), 'quote failed — ' + ('unknown asset ' + 'q'.repeat(120)).slice(0, 90) + '…');
    await page.close();
  });

  test('a swap asks first, sends its guard, and reports fills, reverts and errors', async () => {
    const { page, calls, dialogs } = await openExchange();
    await page.fill('#ex-amt', '');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')), { text: 'need an amount', kind: 'err' });
    await page.fill('#ex-amt', '2.675');
    await page.fill('#ex-minout', '2.50');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')),
      { text: 'swapped 2.68 Vesks → 1.97 vAUD · tr_0001', kind: 'okay' });
    assert.equal(dialogs.at(-1), [
      'Execute PAPER swap?', '', '@alice · vAUD pool', 'in:  2.68 Vesks',
      'min out: 2.50 vAUD (revert + re-credit under it)', '',
      'vAUD/wBTC are PAPER legs (no real AUD/BTC). Fees 0.3% to LPs.',
    ].join('\n'));
    assert.deepEqual(calls.filter((c) => c.name === 'exch_swap').at(-1).args,
      { inAsset: 'vesks', amount: 268, minOut: 250, pool: null, me: 'alice' });
    // The exchange refreshes after a swap.
    await until(async () => calls.filter((c) => c.name === 'exch_status').length >= 2);

    // Guard 0 means none; the wBTC venue is named.
    await page.selectOption('#ex-venue', 'wbtc');
    await page.fill('#ex-minout', '0');
    world.swapReply = { status: 'filled', trade_id: 'tr_0002', out: 1500, out_asset: 'wbtc' };
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')),
      { text: 'swapped 2.68 Vesks → 1,500 sats · tr_0002', kind: 'okay' });
    assert.match(dialogs.at(-1), /\n@alice · wBTC pool\n/);
    assert.match(dialogs.at(-1), /\nmin out: none — not recommended\n/);
    assert.deepEqual(calls.filter((c) => c.name === 'exch_swap').at(-1).args,
      { inAsset: 'vesks', amount: 268, minOut: null, pool: 'wbtc', me: 'alice' });

    // Refused by its guard: the exchange reverts and re-credits.
    world.swapReply = { status: 'reverted', trade_id: 'tr_0003', out: 0 };
    await page.fill('#ex-minout', '99999');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')),
      { text: 'swap reverted (slippage) — input re-credited · tr_0003', kind: 'err' });

    // Only out_cents in the answer: counted in the asset the vAUD pool pays out.
    await page.selectOption('#ex-venue', '');
    world.swapReply = { status: 'filled', trade_id: 'tr_0004', out_cents: 42 };
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')),
      { text: 'swapped 2.68 Vesks → 0.42 vAUD · tr_0004', kind: 'okay' });

    // Declined: nothing is sent.
    const swaps = calls.filter((c) => c.name === 'exch_swap').length;
    page.declineNext = true;
    await page.click('#btn-ex-swap');
    await until(async () => !page.declineNext);
    // Cancelled and closed, and whatever the page did after it answered.
    await page.locator('#dialog').waitFor({ state: 'hidden' });
    await hostIdle(page);
    assert.equal(calls.filter((c) => c.name === 'exch_swap').length, swaps);

    world.failures.exch_swap = 'error: insufficient vesks balance ' + 's'.repeat(200);
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')),
      { text: ('insufficient vesks balance ' + 's'.repeat(200)).slice(0, 140) + '…', kind: 'err' });
    // The button comes back when the run ends: after the refresh that follows the toast.
    await eventually(() => page.isDisabled('#btn-ex-swap'), false);
    await page.close();
  });

  test('wrap asks first, then shows its proof and clears the field', async () => {
    const { page, calls, dialogs } = await openExchange();
    await page.fill('#ex-wrap-sats', '0');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-wrap')), { text: 'need satoshis', kind: 'err' });
    await page.fill('#ex-wrap-sats', '1000');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-wrap')),
      { text: 'wrapped 1000 sats (PAPER proof:paper:abc) · wBTC 2234', kind: 'okay' });
    assert.equal(dialogs.at(-1), 'PAPER wrap 1000 sats → wBTC sub-ledger?\n\nPlaceholder custody — NO bitcoin is held (stage 0 bridge).');
    assert.deepEqual(calls.filter((c) => c.name === 'exch_wrap').at(-1).args, { sats: 1000, me: 'alice' });
    assert.equal(await page.inputValue('#ex-wrap-sats'), '');
    await until(async () => (await rowsOf(page, 'ex-bal'))[2] === 'wBTC | 2,234 sats | PAPER — placeholder custody');
    world.failures.exch_wrap = 'error: sats must be positive';
    await page.fill('#ex-wrap-sats', '5');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-wrap')), { text: 'sats must be positive', kind: 'err' });
    assert.equal(await page.inputValue('#ex-wrap-sats'), '5');
    await page.close();
  });

  test('a journal of 12 trades shows the newest 5 with every description form', async () => {
    const at = Date.now() - 3 * 3600 * 1000;
    const older = Array.from({ length: 7 }, (_, i) => ({ kind: 'deposit', handle: 'old' + i, cents: i, at, trade_id: 'old' + i }));
    world.exchange.trades = older.concat([
      { kind: 'swap', handle: 'bob', pool: 'VESKS/wBTC', in_asset: 'vesks', amount_in: 250, out_asset: 'wbtc', out: 1000,
        trade_id: 'tr_a', anchor_tx: '0xfeed', at },
      { kind: 'swap', pool: 'VESKS/wBTC', in_asset: 'wbtc', amount_in: 1000, out_asset: 'vesks', out: 240, trade_id: 'tr_b', at },
      { kind: 'swap', handle: 'carol', pool: 'VESKS/vAUD', in_asset: 'vesks', in_cents: 200, out_cents: 197, status: 'reverted',
        trade_id: 'tr_c', at },
      { kind: 'swap', handle: 'carol', pool: 'VESKS/vAUD', in_asset: 'vaud', in_cents: 200, out_cents: 199, trade_id: 'tr_d', at },
      { kind: 'unwrap', handle: 'dan', sats: 40, status: 'queued', trade_id: 'tr_e', at: Date.now() },
    ]);
    const { page, problems } = await openExchange();
    assert.deepEqual(await journal(page), [
      { desc: '@dan unwrapped 40 sats (PAPER, queued)', reverted: false, ago: 'now', title: 'tr_e' },
      { desc: '@carol 2.00 vAUD → 1.99 Vesks · VESKS/vAUD', reverted: false, ago: '3h', title: 'tr_d' },
      { desc: '@carol 2.00 Vesks → 1.97 vAUD · VESKS/vAUD', reverted: true, ago: '3h', title: 'tr_c' },
      { desc: '1,000 sats → 2.40 Vesks · VESKS/wBTC', reverted: false, ago: '3h', title: 'tr_b' },
      { desc: '@bob 2.50 Vesks → 1,000 sats · VESKS/wBTC', reverted: false, ago: '3h', title: 'tr_a · anchored 0xfeed' },
    ]);

    // The remaining forms, newest first.
    world.exchange.trades = [
      { kind: 'deposit', handle: 'erin', cents: 500 },
      { kind: 'vaud_mint', cents: 10000, to: 'erin' },
      { kind: 'pool_seed', vesks_cents: 100000, vaud_cents: 99000 },
      { kind: 'pool_seed', vesks_cents: 50000, vaud_cents: 0, wbtc_sats: 2000000 },
      { kind: 'wrap', handle: 'erin', sats: 1234 },
      { kind: 'unwrap_clear', sats: 7 },
      { kind: 'withdrawal', handle: 'erin', cents: 250 },
      { kind: 'mystery', handle: 'erin' },
      { kind: 'mystery' },
    ];
    await page.click('#btn-ex-refresh');
    await until(async () => (await journal(page))[0].desc === 'mystery');
    assert.deepEqual((await journal(page)).map((t) => t.desc), [
      'mystery', '@erin mystery', '@erin withdrew 2.50 Vesks (admin-approved)', 'unwrapped 7 sats (PAPER, unwrap_clear)',
      '@erin wrapped 1,234 sats (PAPER)',
    ]);
    world.exchange.trades = world.exchange.trades.slice(0, 4);
    await page.click('#btn-ex-refresh');
    await until(async () => (await journal(page)).length === 4);
    assert.deepEqual((await journal(page)).map((t) => t.desc), [
      'pool seeded 500.00 Vesks + 2,000,000 sats', 'pool seeded 1000.00 Vesks + 990.00 vAUD',
      'vAUD paper mint 100.00 vAUD → erin', '@erin deposited 5.00 Vesks from tallyd',
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('hostile venue texts are shown as text; accessibility and a screenshot', async () => {
    world.exchange.info = { service: HOSTILE, phase: HOSTILE, escrow_agent_id: HOSTILE };
    world.exchange.pool = { ...world.exchange.pool, pool_id: HOSTILE, price_vaud_per_vesks: HOSTILE, pair: HOSTILE };
    world.exchange.trades = [{ kind: 'swap', handle: HOSTILE, pool: HOSTILE, in_asset: HOSTILE, in_cents: 1, out_cents: 1,
      trade_id: HOSTILE, anchor_tx: HOSTILE, at: 1 }, { kind: HOSTILE, handle: HOSTILE }];
    world.balances = { ...world.balances, lp_shares: HOSTILE };
    world.quoteReply = { out_cents: 1, out_asset: HOSTILE, computed: HOSTILE, price_impact_pct: HOSTILE, min_out_suggested: 3 };
    const { page, problems } = await openExchange();
    await page.fill('#ex-amt', '1');
    await page.click('#btn-ex-quote');
    await until(async () => (await page.textContent('#ex-quote')).includes('→'));
    assert.equal(await page.textContent('#ex-pool1-id'), '#' + HOSTILE);
    assert.equal((await journal(page))[0].desc, '@' + HOSTILE + ' ' + HOSTILE);
    assert.ok((await page.textContent('#ex-quote')).includes(HOSTILE));
    assert.equal(await injected(page, '#tab-exchange'), false);
    await page.close();

    world = new FakeWorld();
    world.exchange.trades = [
      { kind: 'swap', handle: 'bob', pool: 'VESKS/vAUD', in_asset: 'vesks', in_cents: 200, out_cents: 197, trade_id: 'tr_1', at: Date.now() - 120000 },
      { kind: 'swap', handle: 'carol', pool: 'VESKS/wBTC', in_asset: 'vesks', amount_in: 500, out_asset: 'wbtc', out: 2000,
        status: 'reverted', trade_id: 'tr_2', at: Date.now() },
    ];
    const shot = await openExchange();
    await shot.page.fill('#ex-amt', '2');
    await shot.page.click('#btn-ex-quote');
    await until(async () => (await shot.page.textContent('#ex-quote')).includes('→'));
    assert.deepEqual(await seriousViolations(shot.page, '#tab-exchange'), []);
    await shot.page.screenshot({ path: join(await shotDir(), 'exchange-1280x800.png') });
    await shot.page.evaluate(() => document.getElementById('ex-trades').scrollIntoView());
    await shot.page.screenshot({ path: join(await shotDir(), 'exchange-lower-1280x800.png') });
    assert.deepEqual(problems, []);
    await shot.page.close();
  });
});

// The exchange's money paths: the min-out guard a quote filled goes when the
// trade it was quoted for changes, the swap confirmation shows the guard in
// its asset and exactly what exch_swap is then sent, the wrap likewise, and a
// swap or wrap whose answer was lost is never reported as failed.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { FakeWorld, nextToast } from './lib/market_fake.mjs';
import { answerReview, callsOf, pressAndAgree, reviewShown } from './lib/money_fake.mjs';
import { eventually, hostFailure, openPage, pageRig, until } from './shell_harness.mjs';

/** @param {import('playwright-core').Page} page */
const guardField = (page) => page.$eval('#ex-minout', (f) => [/** @type {HTMLInputElement} */ (f).value, /** @type {HTMLInputElement} */ (f).placeholder]);

describe('exchange guard and confirmations', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  async function openExchange() {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host() });
    assert.equal(opened.route, 'main');
    await opened.page.click('#sidebar [data-tab="exchange"]');
    await until(async () => (await opened.page.textContent('#ex-chip')) !== '…');
    await until(async () => !(await opened.page.$('#ex-bal .skel-row')));
    return opened;
  }

  /**
   * Quotes and waits for the suggestion (193 in the swap's output asset) in the guard.
   * @param {import('playwright-core').Page} page
   * @param {[string, string]} [want]
   */
  async function quoted(page, want = ['1.93', 'min out (suggested 1.93 vAUD)']) {
    await page.click('#btn-ex-quote');
    await eventually(() => guardField(page), want);
    assert.equal(await page.isVisible('#ex-quote'), true);
  }

  test('a guard filled from a quote goes when the amount, the pool or the asset changes', async () => {
    const { page } = await openExchange();
    const inSats = /** @type {[string, string]} */ (['193', 'min out (suggested 193 sats)']);
    const changes = [
      ['amount', () => page.fill('#ex-amt', '3')],
      ['pool', () => page.selectOption('#ex-venue', 'wbtc')],
      ['pool back', () => page.selectOption('#ex-venue', ''), inSats],
      ['asset', () => page.selectOption('#ex-asset', 'vaud')],
    ];
    await page.fill('#ex-amt', '2');
    for (const [what, change, want] of changes) {
      await quoted(page, want);
      await change();
      assert.deepEqual(await guardField(page), ['', 'min out (suggested —)'], what);
      assert.equal(await page.isHidden('#ex-quote'), true, 'the quote for another trade is hidden: ' + what);
    }
    // A guard the user typed is theirs: it stays.
    await page.selectOption('#ex-asset', 'vesks');
    await page.fill('#ex-minout', '150');
    await page.fill('#ex-amt', '5');
    assert.equal((await guardField(page))[0], '150');
    await page.close();
  });

  test('a quote that answers after its trade changed fills nothing', async () => {
    /** @type {() => void} */
    let answer = () => {};
    const late = new Promise((ok) => { answer = () => ok(undefined); });
    const host = world.host();
    world.host = () => async (name, args) => {
      if (name === 'exch_quote') await late;
      return host(name, args);
    };
    const { page, calls } = await openExchange();
    await page.fill('#ex-amt', '2');
    await page.click('#btn-ex-quote');
    await until(async () => callsOf(calls, 'exch_quote').length === 1);
    await page.fill('#ex-amt', '4');
    answer();
    await until(async () => page.evaluate(() => /** @type {any} */ (window).__veskFakeHostWaiting?.() === 0));
    assert.deepEqual(await guardField(page), ['', 'min out (suggested —)']);
    assert.equal(await page.isHidden('#ex-quote'), true);
    await page.close();
  });

  test('the swap confirmation shows exactly what exch_swap sends, the guard in its asset', async () => {
    const { page, calls } = await openExchange();
    const cases = [
      { asset: 'vesks', venue: '', amount: '2.675', guard: '2.50', inLine: 'in:  2.68 Vesks', minLine: 'min out: 2.50 vAUD (revert + re-credit under it)', args: { inAsset: 'vesks', amount: 268, minOut: 250, pool: null } },
      { asset: 'vesks', venue: 'wbtc', amount: '2', guard: '1470', inLine: 'in:  2.00 Vesks', minLine: 'min out: 1,470 sats (revert + re-credit under it)', args: { inAsset: 'vesks', amount: 200, minOut: 1470, pool: 'wbtc' } },
      { asset: 'vaud', venue: '', amount: '1.5', guard: '1.40', inLine: 'in:  1.50 vAUD', minLine: 'min out: 1.40 Vesks (revert + re-credit under it)', args: { inAsset: 'vaud', amount: 150, minOut: 140, pool: null } },
      { asset: 'wbtc', venue: 'wbtc', amount: '2.7', guard: '0.05', inLine: 'in:  3 sats', minLine: 'min out: 0.05 Vesks (revert + re-credit under it)', args: { inAsset: 'wbtc', amount: 3, minOut: 5, pool: 'wbtc' } },
      { asset: 'vesks', venue: '', amount: '1', guard: '0', inLine: 'in:  1.00 Vesks', minLine: 'min out: none — not recommended', args: { inAsset: 'vesks', amount: 100, minOut: null, pool: null } },
    ];
    for (const c of cases) {
      const label = JSON.stringify(c);
      await page.selectOption('#ex-asset', c.asset);
      if (c.asset === 'vesks') await page.selectOption('#ex-venue', c.venue);
      await page.fill('#ex-amt', c.amount);
      await page.fill('#ex-minout', c.guard);
      await page.click('#btn-ex-swap');
      const seen = await reviewShown(page);
      assert.deepEqual([seen.title, seen.ok], ['Confirm swap', 'Swap'], label);
      const lines = seen.text.split('\n');
      assert.deepEqual([lines[2], lines[3], lines[4]],
        ['@alice · ' + (c.args.pool === 'wbtc' ? 'wBTC pool' : 'vAUD pool'), c.inLine, c.minLine], label);
      const before = callsOf(calls, 'exch_swap').length;
      await answerReview(page, 'ok');
      await until(async () => callsOf(calls, 'exch_swap').length === before + 1);
      assert.deepEqual(callsOf(calls, 'exch_swap').at(-1).args, { ...c.args, me: 'alice' }, label);
      await eventually(() => page.textContent('#btn-ex-swap'), 'Execute swap');
    }
    // A double click asks once and swaps once.
    await page.dblclick('#btn-ex-swap');
    await reviewShown(page);
    await page.$eval('#btn-ex-swap', (b) => /** @type {HTMLButtonElement} */ (b).click());
    await answerReview(page, 'ok');
    await until(async () => callsOf(calls, 'exch_swap').length === cases.length + 1);
    await eventually(() => page.textContent('#btn-ex-swap'), 'Execute swap');
    assert.equal(callsOf(calls, 'exch_swap').length, cases.length + 1);

    // The wrap: what it says is what it sends; Escape sends nothing.
    await page.fill('#ex-wrap-sats', '1000');
    await page.click('#btn-ex-wrap');
    assert.equal((await reviewShown(page)).text, 'PAPER wrap 1000 sats → wBTC sub-ledger?\n\nPlaceholder custody — NO bitcoin is held (stage 0 bridge).');
    await answerReview(page, 'escape');
    assert.equal(callsOf(calls, 'exch_wrap').length, 0);
    await page.click('#btn-ex-wrap');
    await reviewShown(page);
    await answerReview(page, 'ok');
    await until(async () => callsOf(calls, 'exch_wrap').length === 1);
    assert.deepEqual(callsOf(calls, 'exch_wrap')[0].args, { sats: 1000, me: 'alice' });
    await page.close();
  });

  test('a swap or wrap whose answer was lost may have gone through, and is not sent again', async () => {
    const { page, calls } = await openExchange();
    for (const kind of ['outcome_unknown', 'timeout']) {
      world.failures.exch_swap = hostFailure(kind, 'veskx "swap" timed out after 90s');
      world.failures.exch_wrap = hostFailure(kind, 'veskx "wrap" timed out after 60s');
      await page.fill('#ex-amt', '2');
      await page.fill('#ex-minout', '1.90');
      const swapped = await nextToast(page, () => pressAndAgree(page, '#btn-ex-swap'));
      assert.deepEqual(swapped, {
        text: 'the swap may have gone through — check My exchange balances and Recent trades before swapping again', kind: 'err',
      }, kind);
      assert.deepEqual([await page.inputValue('#ex-amt'), await page.inputValue('#ex-minout')], ['', ''], kind);
      assert.deepEqual(await nextToast(page, () => page.click('#btn-ex-swap')), { text: 'need an amount', kind: 'err' });

      await page.fill('#ex-wrap-sats', '1000');
      const wrapped = await nextToast(page, () => pressAndAgree(page, '#btn-ex-wrap'));
      assert.deepEqual(wrapped, { text: 'the wrap may have gone through — check My exchange balances before wrapping again', kind: 'err' }, kind);
      assert.equal(await page.inputValue('#ex-wrap-sats'), '', kind);
    }
    assert.equal(callsOf(calls, 'exch_swap').length, 2);
    assert.equal(callsOf(calls, 'exch_wrap').length, 2);
    // A plain refusal keeps its words and the form.
    world.failures.exch_swap = 'error: insufficient vesks balance';
    await page.fill('#ex-amt', '2');
    assert.deepEqual(await nextToast(page, () => pressAndAgree(page, '#btn-ex-swap')), { text: 'insufficient vesks balance', kind: 'err' });
    assert.equal(await page.inputValue('#ex-amt'), '2');
    await page.close();
  });
});

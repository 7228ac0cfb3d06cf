// Pure helpers of the exchange tab, imported straight from ui/ into node.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  balanceErrorText, bareError, minOutGuard, nativeText, newestFirst, quoteDetail, quoteOutput, swapOutcome, toNative, venueFor,
} from '../../ui/market_format.js';

describe('amounts typed to native units', () => {
  const cases = [
    ['vesks', 2.675, 268],
    ['vesks', 1.005, 100],
    ['vaud', 0.285, 28],
    ['vaud', 19.99, 1999],
    ['wbtc', 2.7, 3],
    ['wbtc', 2.5, 3],
    ['wbtc', 0.4, 0],
    ['wbtc', 1234, 1234],
  ];
  for (const [asset, amount, native] of cases) test(`${amount} ${asset} -> ${native}`, () => assert.equal(toNative(asset, amount), native));
  test('native text', () => {
    assert.deepEqual([nativeText('wbtc', 3), nativeText('vesks', 268), nativeText('vaud', 5), nativeText('wbtc', undefined)],
      ['3 sats', '2.68 Vesks', '0.05 Vesks', '0 sats']);
  });
});

describe('venue locking', () => {
  const cases = [['wbtc', '', 'wbtc'], ['wbtc', 'wbtc', 'wbtc'], ['vaud', 'wbtc', ''], ['vesks', 'wbtc', 'wbtc'], ['vesks', '', '']];
  for (const [asset, chosen, venue] of cases) test(`${asset} with "${chosen}" -> "${venue}"`, () => assert.equal(venueFor(asset, chosen), venue));
});

describe('quotes, guards and outcomes', () => {
  test('quote output falls back on out and on the other asset', () => {
    assert.deepEqual(quoteOutput({ out_cents: 197, out: 5, out_asset: 'vaud' }, 'vesks'), { amount: 197, asset: 'vaud', text: 'AU$1.97' });
    assert.deepEqual(quoteOutput({ out: 240 }, 'wbtc'), { amount: 240, asset: 'vesks', text: '2.40 Vesks' });
    assert.deepEqual(quoteOutput({ out: 1500, out_asset: 'wbtc' }, 'vesks'), { amount: 1500, asset: 'wbtc', text: '1500 sats' });
    assert.deepEqual(quoteOutput({ out: 9 }, 'vesks'), { amount: 9, asset: 'vaud', text: 'AU$0.09' });
  });
  test('quote detail', () => {
    assert.equal(quoteDetail({ fee_x10: 6, price_impact_pct: 0.02, computed: 'x*y=k' }), 'fee 0.6c · impact 0.02% · x*y=k');
    assert.equal(quoteDetail({ slippage_warning: true }), 'fee 0c · impact 0% — ⚠ large for this pool');
    assert.equal(quoteDetail({ fee_x10: 15, slippage_warning: 'yes', computed: '' }), 'fee 1.5c · impact 0%');
  });
  test('the guard is a base-10 integer above 0, else none', () => {
    assert.deepEqual(['250', '0', '', '-3', '12.9', '0x10', 'abc', '007'].map(minOutGuard), [250, null, null, null, 12, null, null, 7]);
  });
  test('swap outcomes', () => {
    assert.deepEqual(swapOutcome({ status: 'reverted', trade_id: 't1' }, 'vesks', 100),
      { text: 'swap reverted (slippage) — input re-credited · t1', err: true });
    assert.deepEqual(swapOutcome({ status: 'filled', trade_id: 't2', out: 3, out_asset: 'wbtc' }, 'vesks', 100),
      { text: 'swapped 1.00 Vesks → 3 sats · t2', err: false });
    assert.deepEqual(swapOutcome({ trade_id: 't3', out_cents: 42 }, 'wbtc', 7),
      { text: 'swapped 7 sats → 0.42 Vesks · t3', err: false });
  });
  test('error texts', () => {
    assert.equal(bareError('error: pool x does not exist'), 'pool x does not exist');
    assert.equal(bareError('Error: boom'), 'boom');
    assert.equal(balanceErrorText('veskx unreachable: refused'), '(offline) — veskx unreachable');
    assert.equal(balanceErrorText('the client timed out after 60 s'), '(offline) — veskx unreachable');
    assert.equal(balanceErrorText('error: ' + 'e'.repeat(100)), 'e'.repeat(80) + '…');
  });
  test('newest first', () => {
    const twelve = Array.from({ length: 12 }, (_, i) => i);
    assert.deepEqual(newestFirst(twelve, 5), [11, 10, 9, 8, 7]);
    assert.deepEqual(newestFirst([1, 2], 5), [2, 1]);
    assert.deepEqual(twelve.length, 12, 'the journal itself is left alone');
  });
});

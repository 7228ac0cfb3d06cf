// Pure helpers of the exchange tab, imported straight from ui/ into node.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  bareError, minOutGuard, nativeText, newestFirst, quoteDetail, quoteOutput, swapOutcome, toNative, venueFor,
} from '../../ui/format/market_format.js';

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
      ['3 sats', '2.68 Vesks', '0.05 vAUD', '0 sats']);
  });
});

describe('venue locking', () => {
  const cases = [['wbtc', '', 'wbtc'], ['wbtc', 'wbtc', 'wbtc'], ['vaud', 'wbtc', ''], ['vesks', 'wbtc', 'wbtc'], ['vesks', '', '']];
  for (const [asset, chosen, venue] of cases) test(`${asset} with "${chosen}" -> "${venue}"`, () => assert.equal(venueFor(asset, chosen), venue));
});

describe('quotes, guards and outcomes', () => {
  test('quote output falls back on out and on the other asset', () => {
    assert.deepEqual(quoteOutput({ out_cents: 197, out: 5, out_asset: 'vaud' }, 'vesks', ''), { amount: 197, asset: 'vaud', text: '1.97 vAUD' });
    assert.deepEqual(quoteOutput({ out: 240 }, 'wbtc', 'wbtc'), { amount: 240, asset: 'vesks', text: '2.40 Vesks' });
    assert.deepEqual(quoteOutput({ out: 1500, out_asset: 'wbtc' }, 'vesks', 'wbtc'), { amount: 1500, asset: 'wbtc', text: '1,500 sats' });
    assert.deepEqual(quoteOutput({ out: 9 }, 'vesks', ''), { amount: 9, asset: 'vaud', text: '0.09 vAUD' });
    assert.deepEqual(quoteOutput({ out: 9 }, 'vesks', 'wbtc'), { amount: 9, asset: 'wbtc', text: '9 sats' });
  });
  test('quote detail', () => {
    assert.equal(quoteDetail({ fee_x10: 6, price_impact_pct: 0.02, computed: 'x*y=k' }, 'vesks'), 'fee 0.006 Vesks · impact 0.02% · x*y=k');
    assert.equal(quoteDetail({ slippage_warning: true }, 'vaud'), 'fee 0.000 vAUD · impact 0% — ⚠ large for this pool');
    assert.equal(quoteDetail({ fee_x10: 15, slippage_warning: 'yes', computed: '' }, 'wbtc'), 'fee 1.5 sats · impact 0%');
  });
  test('the guard is read exactly in the output asset, 0 or empty meaning none', () => {
    const cases = [
      ['vaud', '2.50', { guard: 250 }], ['vaud', '0.29', { guard: 29 }], ['vesks', '1.1', { guard: 110 }], ['vesks', '007', { guard: 700 }],
      ['vesks', '.5', { guard: 50 }], ['wbtc', '1470', { guard: 1470 }], ['vaud', '0', { guard: null }], ['wbtc', '', { guard: null }],
      ['vaud', '1.005', { error: 'min out: vAUD have at most 2 decimals' }], ['wbtc', '12.9', { error: 'min out: sats are whole numbers: no decimals' }],
      ['vesks', '-3', { error: 'min out: not an amount in Vesks: -3' }], ['vesks', '0x10', { error: 'min out: not an amount in Vesks: 0x10' }],
    ];
    for (const [asset, field, want] of cases) assert.deepEqual(minOutGuard(asset, field), want, asset + ' ' + field);
  });
  test('swap outcomes', () => {
    assert.deepEqual(swapOutcome({ status: 'reverted', trade_id: 't1' }, 'vesks', 100, ''),
      { text: 'swap reverted (slippage) — input re-credited · t1', err: true });
    assert.deepEqual(swapOutcome({ status: 'filled', trade_id: 't2', out: 3, out_asset: 'wbtc' }, 'vesks', 100, 'wbtc'),
      { text: 'swapped 1.00 Vesks → 3 sats · t2', err: false });
    assert.deepEqual(swapOutcome({ trade_id: 't3', out_cents: 42 }, 'wbtc', 7, 'wbtc'),
      { text: 'swapped 7 sats → 0.42 Vesks · t3', err: false });
    assert.deepEqual(swapOutcome({ trade_id: 't4', out: 197, out_asset: 'vaud', out_cents: 197 }, 'vesks', 200, ''),
      { text: 'swapped 2.00 Vesks → 1.97 vAUD · t4', err: false });
  });
  test('error texts', () => {
    assert.equal(bareError('error: pool x does not exist'), 'pool x does not exist');
    assert.equal(bareError('Error: boom'), 'boom');
  });
  test('newest first', () => {
    const twelve = Array.from({ length: 12 }, (_, i) => i);
    assert.deepEqual(newestFirst(twelve, 5), [11, 10, 9, 8, 7]);
    assert.deepEqual(newestFirst([1, 2], 5), [2, 1]);
    assert.deepEqual(twelve.length, 12, 'the journal itself is left alone');
  });
});

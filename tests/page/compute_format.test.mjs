// Pure helpers of the compute and agents tabs, imported straight from ui/ into node.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  converterCents, estimateText, purchaseUnits, spendBar, specTemplate, specUnits, unitsFor, unitWord,
} from '../../ui/format/market_format.js';

describe('units a spec asks for', () => {
  const cases = [
    ['{"units": 4, "frames": 30}', 4],
    ['{"frames": 30, "tokens": 200}', 30],
    ['{"tokens": 200}', 200],
    ['{"frames": "12"}', 12],
    ['{"frames": 2.9}', 2],
    ['{"frames": 0}', null],
    ['{"frames": -3}', null],
    ['{"units": null, "frames": 6}', 6],
    ['{"scene": "x"}', null],
    ['[30]', null],
    ['{"frames": 30', null],
    ['', null],
    ['30', null],
  ];
  for (const [spec, want] of cases) test(`${spec || '(empty)'} -> ${want}`, () => assert.equal(specUnits(spec), want));
});

describe('the estimate prices the units the purchase buys: the field first, the job spec when it is empty or 0', () => {
  const render = { price_cents_per_unit: 12 };
  const cases = [
    [render, '{"frames": 30}', '10', 'estimate: 1.38 Vesks (hold) · settle 1.20 Vesks', 10],
    [render, '{"frames": 30}', '', 'estimate: 4.14 Vesks (hold) · settle 3.60 Vesks', 30],
    [render, '{"frames": 30}', '0', 'estimate: 4.14 Vesks (hold) · settle 3.60 Vesks', 30],
    [render, '{}', '', 'estimate: —', null],
    [render, '{}', '7', 'estimate: 0.97 Vesks (hold) · settle 0.84 Vesks', 7],
    [render, 'oops', '2.9', 'estimate: 0.28 Vesks (hold) · settle 0.24 Vesks', 2],
    [render, '{"frames": 30}', '-3', 'estimate: —', null],
    [{ price_cents_per_unit: 1 }, '{"tokens": 200}', '', 'estimate: 2.30 Vesks (hold) · settle 2.00 Vesks', 200],
    [null, '{"frames": 30}', '10', 'estimate: —', 10],
  ];
  for (const [provider, spec, field, estimate, units] of cases) {
    test(`${spec} with field "${field}"`, () => {
      assert.equal(estimateText(provider, spec, field), estimate);
      assert.equal(purchaseUnits(field, spec), units);
      if (provider && units != null) {
        assert.ok(estimate.endsWith('settle ' + (units * provider.price_cents_per_unit / 100).toFixed(2) + ' Vesks'));
      }
    });
  }
});

describe('the converter', () => {
  const cases = [
    // [amount typed, cents, price, units]
    ['5', 500, 12, 41],
    ['5', 500, 0, 0],
    ['5', 500, -4, 0],
    ['2.675', 268, 1, 268],
    ['1.005', 100, 3, 33],
    ['0.001', 0, 1, 0],
    ['1e3', 100000, 7, 14285],
  ];
  for (const [amount, cents, price, units] of cases) {
    test(`${amount} Vesks at ${price} c/unit`, () => {
      assert.equal(converterCents(amount), cents);
      assert.equal(unitsFor(cents, price), units);
    });
  }
  for (const bad of ['', '0', '-1', 'abc', 'Infinity']) {
    test(`"${bad}" is not an amount`, () => assert.equal(converterCents(bad), null));
  }
  test('unit words and templates by kind', () => {
    assert.deepEqual([unitWord('render', false), unitWord('render', true), unitWord('inference', false), unitWord('x', true)],
      ['frame', 'frames', 'unit', 'units']);
    assert.equal(JSON.parse(specTemplate('render')).frames, 30);
    assert.equal(JSON.parse(specTemplate('inference')).tokens, 200);
    assert.equal(specTemplate('batch'), '{}');
    assert.equal(specTemplate('constructor'), '{}', 'no inherited member counts as a template');
  });
});

describe('spending against the daily cap', () => {
  const cases = [
    [{ spent_today_cents: 900, cap: 1000 }, { spent: 900, cap: 1000, pct: 90, hot: true }],
    [{ spent_today_cents: 850, cap: 1000 }, { spent: 850, cap: 1000, pct: 85, hot: false }],
    [{ spent_today_cents: 856, cap: 1000 }, { spent: 856, cap: 1000, pct: 86, hot: true }],
    [{ spent_today_cents: 5000, cap_cents_per_day: 1000 }, { spent: 5000, cap: 1000, pct: 100, hot: true }],
    [{ spent_today_cents: 3 }, { spent: 3, cap: 1, pct: 100, hot: true }],
    [{}, { spent: 0, cap: 1, pct: 0, hot: false }],
    [{ spent_today_cents: 1, cap: 300 }, { spent: 1, cap: 300, pct: 0, hot: false }],
  ];
  for (const [agent, want] of cases) test(JSON.stringify(agent), () => assert.deepEqual(spendBar(agent), want));
});

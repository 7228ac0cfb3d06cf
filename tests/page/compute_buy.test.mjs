// The compute buy: the estimate counts the units the purchase buys, the buy is
// confirmed in the page's dialog with exactly what market_buy is then asked
// for, the chosen provider never changes behind the user, a provider's name
// cannot pass for its price, and a purchase whose answer was lost is never
// reported as failed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { FakeWorld, nextToast, shotDir } from './lib/market_fake.mjs';
import { answerReview, callsOf, pressAndAgree, reviewShown } from './lib/money_fake.mjs';
import { eventually, hostFailure, openPage, pageRig, until } from './shell_harness.mjs';

/**
 * The confirmation's words turned back into what they promise.
 * @param {string} text
 */
function promised(text) {
  const m = new RegExp('^Buy (\\d+) (?:frames?|units?) at (\\d+\\.\\d\\d) Vesks/(?:frame|unit)\n' +
    'total (\\d+\\.\\d\\d) Vesks \\(= AU\\$(\\d+\\.\\d\\d)\\) \\+ gateway fee\n' +
    'held until the job settles: \\d+\\.\\d\\d Vesks\n\nprovider: [^]* \\(([^()\n]+)\\) · kind (\\S*)$').exec(text);
  assert.ok(m, 'the confirmation names units, price, total and provider: ' + JSON.stringify(text));
  const units = Number(m[1]);
  const price = Math.round(Number(m[2]) * 100);
  const total = Math.round(Number(m[3]) * 100);
  assert.equal(total, units * price, 'the total is units × price');
  assert.equal(m[3], m[4], 'Vesks and AU$ agree');
  return { units, price, total, providerId: m[5], kind: m[6] };
}

/**
 * The settle amount of the estimate line, in cents.
 * @param {string} line
 */
function settleOf(line) {
  const m = /settle (\d+\.\d\d) Vesks$/.exec(line);
  assert.ok(m, line);
  return Math.round(Number(m[1]) * 100);
}

/**
 * @param {any} rig
 * @param {FakeWorld} world
 */
async function openComputeOn(rig, world, opts = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host(), ...opts });
  assert.equal(opened.route, 'main');
  await opened.page.click('#sidebar [data-tab="compute"]');
  await until(async () => (await opened.page.$$('#price-board .pb-row')).length === world.providers.length);
  return opened;
}

/** @param {import('playwright-core').Page} page */
const pickerOptions = (page) => page.$$eval('#buy-provider option', (os) => os.map((o) => o.textContent));

describe('compute buy', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  test('the estimate, the confirmation and market_buy count the same units', async () => {
    const { page, calls, problems } = await openComputeOn(rig, world);
    const cases = [
      { provider: 'pv-render', units: '', spec: '{"frames": 30}', want: 30, buy: 'Buy 30 frames at 0.12 Vesks/frame', total: '3.60' },
      // The field wins for the purchase, and so for the estimate too.
      { provider: 'pv-render', units: '10', spec: '{"frames": 30}', want: 10, buy: 'Buy 10 frames at 0.12 Vesks/frame', total: '1.20' },
      { provider: 'pv-render', units: '1', spec: '{}', want: 1, buy: 'Buy 1 frame at 0.12 Vesks/frame', total: '0.12' },
      { provider: 'pv-llm', units: '0', spec: '{"tokens": 200}', want: 200, buy: 'Buy 200 units at 0.01 Vesks/unit', total: '2.00' },
      { provider: 'pv-llm', units: '', spec: '{"units": 7, "tokens": 200}', want: 7, buy: 'Buy 7 units at 0.01 Vesks/unit', total: '0.07' },
    ];
    for (const c of cases) {
      const label = JSON.stringify(c);
      await page.selectOption('#buy-provider', c.provider);
      await page.fill('#buy-spec', c.spec);
      await page.fill('#buy-units', c.units);
      const estimate = await page.textContent('#buy-est') ?? '';
      await page.click('#btn-buy');
      const seen = await reviewShown(page);
      assert.equal(seen.title, 'Confirm purchase', label);
      assert.deepEqual([seen.ok, seen.cancel], ['Buy', 'Cancel'], label);
      assert.deepEqual(seen.text.split('\n').slice(0, 2),
        [c.buy, 'total ' + c.total + ' Vesks (= AU$' + c.total + ') + gateway fee'], label);
      const said = promised(seen.text);
      assert.equal(settleOf(estimate), said.total, 'the estimate prices what is bought: ' + label);
      const before = callsOf(calls, 'market_buy').length;
      await answerReview(page, 'ok');
      await until(async () => callsOf(calls, 'market_buy').length === before + 1);
      const args = callsOf(calls, 'market_buy').at(-1).args;
      assert.deepEqual({ units: args.units, providerId: args.providerId, kind: args.kind },
        { units: said.units, providerId: said.providerId, kind: said.kind }, label);
      assert.equal(args.units, c.want, label);
      const listed = world.providers.find((p) => p.id === args.providerId);
      assert.equal(listed?.price_cents_per_unit, said.price, 'the price shown is the one the market charges: ' + label);
      await until(async () => (await page.textContent('#btn-buy')) === 'Buy');
    }
    // Nothing to buy, nothing estimated.
    await page.fill('#buy-units', '');
    await page.fill('#buy-spec', '{"scene": "x"}');
    assert.equal(await page.textContent('#buy-est'), 'estimate: —');
    await page.fill('#buy-units', '-3');
    assert.equal(await page.textContent('#buy-est'), 'estimate: —');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-buy')), { text: 'need units (form field or spec.frames/tokens)', kind: 'err' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Cancel, Escape and a double click', async () => {
    const { page, calls } = await openComputeOn(rig, world);
    for (const how of /** @type {const} */ (['cancel', 'escape'])) {
      await page.click('#btn-buy');
      await reviewShown(page);
      await answerReview(page, how);
      assert.equal(await page.textContent('#btn-buy'), 'Buy', how);
    }
    assert.equal(callsOf(calls, 'market_buy').length, 0);
    await page.dblclick('#btn-buy');
    await reviewShown(page);
    await page.$eval('#btn-buy', (b) => /** @type {HTMLButtonElement} */ (b).click());
    await answerReview(page, 'ok');
    await until(async () => !(await page.isHidden('#buy-result')));
    assert.equal(callsOf(calls, 'market_buy').length, 1);
    await page.close();
  });

  test('a name cannot pass for the price: the picker shows the numbers first', async () => {
    world.providers.push({ id: 'pv-fake', name: 'Cheapest — 0.01 Vesks/frame', kind: 'render', price_cents_per_unit: 90 });
    const { page, calls } = await openComputeOn(rig, world);
    assert.deepEqual(await pickerOptions(page), [
      '0.12 Vesks/frame · Plim Render Farm', '0.01 Vesks/unit · Tiny LLM', '0.00 Vesks/unit · Free Tier',
      '0.90 Vesks/frame · Cheapest — 0.01 Vesks/frame',
    ]);
    await page.selectOption('#buy-provider', 'pv-fake');
    await page.fill('#buy-units', '10');
    await page.click('#btn-buy');
    const seen = await reviewShown(page);
    assert.equal(seen.text, ['Buy 10 frames at 0.90 Vesks/frame', 'total 9.00 Vesks (= AU$9.00) + gateway fee',
      'held until the job settles: 10.35 Vesks', '', 'provider: Cheapest — 0.01 Vesks/frame (pv-fake) · kind render'].join('\n'));
    assert.equal(promised(seen.text).providerId, 'pv-fake');
    await answerReview(page, 'cancel');
    assert.equal(callsOf(calls, 'market_buy').length, 0);
    await page.close();
  });

  test('a chosen provider that leaves stays chosen, shown as gone, and is not bought from', async () => {
    const { page, calls } = await openComputeOn(rig, world);
    await page.selectOption('#buy-provider', 'pv-llm');
    const everyone = world.providers;
    world.providers = everyone.filter((p) => p.id !== 'pv-llm');
    await page.click('#btn-refresh-compute');
    await until(async () => (await page.$$('#price-board .pb-row')).length === 2);
    assert.equal(await page.inputValue('#buy-provider'), 'pv-llm');
    assert.deepEqual(await pickerOptions(page), ['gone · Tiny LLM (no longer listed)', '0.12 Vesks/frame · Plim Render Farm', '0.00 Vesks/unit · Free Tier']);
    assert.equal(await page.textContent('#buy-est'), 'estimate: —');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-buy')),
      { text: 'Tiny LLM is no longer listed by the market — nothing was bought; pick another provider', kind: 'err' });
    assert.equal(await page.isVisible('#dialog'), false);
    // Listed again: chosen as before, bought from as before.
    world.providers = everyone;
    await page.click('#btn-refresh-compute');
    await until(async () => (await pickerOptions(page))[0] === '0.12 Vesks/frame · Plim Render Farm');
    assert.equal(await page.inputValue('#buy-provider'), 'pv-llm');
    await page.click('#btn-buy');
    await reviewShown(page);
    await answerReview(page, 'ok');
    await until(async () => callsOf(calls, 'market_buy').length === 1);
    assert.equal(callsOf(calls, 'market_buy')[0].args.providerId, 'pv-llm');
    await page.close();
  });

  test('a purchase whose answer was lost may have gone through, never failed', async () => {
    const { page, calls } = await openComputeOn(rig, world);
    for (const kind of ['outcome_unknown', 'timeout']) {
      world.failures.market_buy = hostFailure(kind, 'market_buy: no answer within 180 s');
      const jobs = callsOf(calls, 'market_jobs').length;
      const shown = await nextToast(page, () => pressAndAgree(page, '#btn-buy'));
      assert.deepEqual(shown, {
        text: "the purchase may have gone through — check the job history and the wallet's activity before buying again", kind: 'err',
      }, kind);
      await eventually(() => page.textContent('#btn-buy'), 'Buy');
      await until(async () => callsOf(calls, 'market_jobs').length > jobs);
    }
    // A plain refusal keeps its own words.
    world.failures.market_buy = '409: insufficient funds: available 3 cents';
    assert.deepEqual(await nextToast(page, () => pressAndAgree(page, '#btn-buy')), { text: '409: insufficient funds: available 3 cents', kind: 'err' });
    assert.equal(callsOf(calls, 'market_buy').length, 3);
    await page.close();
  });

  test('a screenshot of the confirmation at 1280 x 800', async () => {
    const { page } = await openComputeOn(rig, world);
    await page.fill('#buy-units', '10');
    await page.click('#btn-buy');
    await reviewShown(page);
    await page.screenshot({ path: join(await shotDir(), 'compute-buy-confirm-1280x800.png') });
    await answerReview(page, 'cancel');
    await page.close();
  });
});

// The providers poll runs on Playwright's fake clock, which holds for the whole context: its own rig.
describe('compute buy while the providers poll runs', () => {
  const rig = pageRig();

  test('a provider that leaves or changes its price while the dialog is open is not bought from', async () => {
    const world = new FakeWorld();
    const { page, calls } = await openComputeOn(rig, world, { clock: true });
    const cases = [
      { change: (/** @type {any[]} */ ps) => ps.filter((p) => p.id !== 'pv-render'),
        shows: 'gone · Plim Render Farm (no longer listed)',
        toast: 'Plim Render Farm is no longer listed by the market — nothing was bought; pick another provider' },
      { change: (/** @type {any[]} */ ps) => ps.map((p) => (p.id === 'pv-render' ? { ...p, price_cents_per_unit: 90 } : p)),
        shows: '0.90 Vesks/frame · Plim Render Farm',
        toast: 'the price changed to 0.90 Vesks/frame — nothing was bought' },
    ];
    const listed = world.providers;
    for (const c of cases) {
      world.providers = listed;
      await page.clock.runFor(8000);
      await until(async () => (await pickerOptions(page)).length === 3 && (await pickerOptions(page))[0].startsWith('0.12'));
      await page.selectOption('#buy-provider', 'pv-render');
      await page.click('#btn-buy');
      await page.waitForSelector('#dialog', { state: 'visible' });
      world.providers = c.change(listed);
      await page.clock.runFor(8000);
      await until(async () => (await pickerOptions(page))[0] === c.shows);
      await reviewShown(page);
      assert.deepEqual(await nextToast(page, () => answerReview(page, 'ok')), { text: c.toast, kind: 'err' });
    }
    assert.equal(callsOf(calls, 'market_buy').length, 0);
    await page.close();
  });
});

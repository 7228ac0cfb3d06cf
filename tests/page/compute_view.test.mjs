// The compute tab against a fake market behind a fake host: price board,
// converter, estimate and purchase, a slow purchase, job history and receipt.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { autoAnswerDialogs } from './lib/dialog.mjs';
import { callsWaiting, hostIdle } from './lib/host_idle.mjs';
import { FakeWorld, HOSTILE, injected, nextToast, seriousViolations, shotDir } from './lib/market_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

/** @param {import('playwright-core').Page} page */
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

/**
 * Opens the page on the compute tab and waits for its first data.
 * @param {any} rig
 * @param {FakeWorld} world
 */
async function openComputeOn(rig, world, opts = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host(), ...opts });
  assert.equal(opened.route, 'main');
  // Every buy is confirmed first (compute_buy covers the confirmation itself): agree to each.
  autoAnswerDialogs(opened.page, () => true);
  await opened.page.click('#sidebar [data-tab="compute"]');
  await until(async () => (await opened.page.$$('#price-board .pb-row')).length === world.providers.length);
  await until(async () => !(await opened.page.$('#jobs .skel-row')));
  return opened;
}

describe('compute view', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  const openCompute = (opts = {}) => openComputeOn(rig, world, opts);

  test('the price board, the picker and the converter', async () => {
    const { page, problems } = await openCompute();
    const board = await page.$$eval('#price-board .pb-row', (rows) => rows.map((r) => ({
      name: r.querySelector('.pb-name').textContent,
      price: r.querySelector('.pb-price').textContent,
      title: r.querySelector('.pb-price').title,
      kind: r.querySelector('.chip').textContent,
      stats: r.querySelector('.pb-stats').textContent,
      desc: r.querySelector('.pb-desc').textContent,
    })));
    assert.deepEqual(board[0], {
      name: 'Plim Render Farm', price: '0.12 Vesks/unit', title: '≈ 120,000 murls (0.12 Vesks) /unit', kind: 'render',
      stats: 'rep 4.8 · 7 jobs · earned 12.34 Vesks', desc: 'turntable renders · staked 50.00 Vesks',
    });
    assert.equal(board[1].stats, 'rep — · 0 jobs · earned 0.00 Vesks', 'missing reputation and earnings');
    assert.equal(board[1].desc, 'small model', 'no stake, no stake text');
    assert.equal(board[2].title, '≈ 0 murls (0 Vesks) /unit');
    assert.deepEqual(await texts(page, '#buy-provider option'),
      ['0.12 Vesks/frame · Plim Render Farm', '0.01 Vesks/unit · Tiny LLM', '0.00 Vesks/unit · Free Tier']);
    // The first provider is chosen: its kind and template fill the form.
    assert.equal(await page.inputValue('#buy-kind'), 'render');
    assert.equal(await page.inputValue('#buy-spec'), '{"frames": 30, "scene": "plim-turntable", "fps": 30}');

    assert.equal(await page.textContent('#conv-eq'), '= —');
    assert.deepEqual(await texts(page, '#conv-list li'), ['type a Vesks amount…']);
    const cases = [
      ['5', '= 5.00 Vesks of compute', ['≈ 41 frames', '≈ 500 units', '—']],
      ['123.456', '= 123.46 Vesks of compute', ['≈ 1,028 frames', '≈ 12,346 units', '—']],
      ['2.675', '= 2.68 Vesks of compute', ['≈ 22 frames', '≈ 268 units', '—']],
      ['0', '= —', null],
      ['-3', '= —', null],
      ['', '= —', null],
    ];
    for (const [amount, eq, units] of cases) {
      await page.fill('#conv-amt', amount);
      assert.equal(await page.textContent('#conv-eq'), eq, amount);
      if (units) {
        assert.deepEqual(await texts(page, '#conv-list .conv-units'), units, amount);
        assert.deepEqual(await page.$$eval('#conv-list .conv-units', (els) => els.map((e) => e.classList.contains('none'))),
          [false, false, true], 'the em dash for price 0 is styled as none');
      } else {
        assert.deepEqual(await texts(page, '#conv-list li'), ['type a Vesks amount…'], amount);
      }
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('templates follow the provider; the estimate and the purchase count the field first, then the job spec', async () => {
    const { page, calls, problems } = await openCompute();
    assert.equal(await page.textContent('#buy-est'), 'estimate: 4.14 Vesks (hold) · settle 3.60 Vesks');
    await page.selectOption('#buy-provider', 'pv-llm');
    assert.equal(await page.inputValue('#buy-spec'), '{"prompt": "summarise the VESKS backing model in 3 bullets", "tokens": 200}');
    assert.equal(await page.inputValue('#buy-kind'), 'inference');
    assert.equal(await page.textContent('#buy-est'), 'estimate: 2.30 Vesks (hold) · settle 2.00 Vesks');
    await page.selectOption('#buy-provider', 'pv-free');
    assert.equal(await page.inputValue('#buy-spec'), '{}');
    assert.equal(await page.inputValue('#buy-kind'), 'batch');

    // A spec without units: the estimate counts the field, and nothing when it is empty.
    await page.selectOption('#buy-provider', 'pv-render');
    await page.fill('#buy-spec', '{"scene": "x"}');
    assert.equal(await page.textContent('#buy-est'), 'estimate: —');
    await page.fill('#buy-units', '5');
    assert.equal(await page.textContent('#buy-est'), 'estimate: 0.69 Vesks (hold) · settle 0.60 Vesks');

    // Spec frames 30, field 10: the estimate prices 10, the purchase buys 10.
    await page.fill('#buy-spec', '{"frames": 30}');
    await page.fill('#buy-units', '10');
    assert.equal(await page.textContent('#buy-est'), 'estimate: 1.38 Vesks (hold) · settle 1.20 Vesks');
    await nextToast(page, () => page.click('#btn-buy'));
    // A purchase refreshes the providers, which sets the kind again: that lands before the next case is typed.
    await hostIdle(page);
    let buy = calls.filter((c) => c.name === 'market_buy').at(-1).args;
    assert.deepEqual(buy, { market: 'http://127.0.0.1:8824', buyer: 'vesk-wallet:alice', providerId: 'pv-render', kind: 'render',
      units: 10, specJson: '{"frames": 30}' });

    // Field empty: the job spec's frames are bought.
    await page.fill('#buy-units', '');
    await nextToast(page, () => page.click('#btn-buy'));
    await hostIdle(page);
    buy = calls.filter((c) => c.name === 'market_buy').at(-1).args;
    assert.equal(buy.units, 30);

    // The kind typed by the user is sent trimmed; a blank kind sends the provider's.
    await page.fill('#buy-kind', '  ');
    await nextToast(page, () => page.click('#btn-buy'));
    assert.equal(calls.filter((c) => c.name === 'market_buy').at(-1).args.kind, 'render');

    // Neither field nor spec: refused before any call.
    const before = calls.length;
    await page.fill('#buy-spec', '{"scene": "x"}');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-buy')),
      { text: 'need units (form field or spec.frames/tokens)', kind: 'err' });
    await page.fill('#buy-spec', 'not json');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-buy')),
      { text: 'need units (form field or spec.frames/tokens)', kind: 'err' });
    assert.equal(calls.slice(before).filter((c) => c.name === 'market_buy').length, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('with no providers the buy is refused; a board failure shows the error in place', async () => {
    world.providers = [];
    const { page, calls } = await openCompute();
    await eventually(() => texts(page, '#price-board li'), ['no providers listed']);
    assert.deepEqual(await nextToast(page, () => page.click('#btn-buy')), { text: 'no provider selected', kind: 'err' });
    assert.equal(await page.textContent('#buy-est'), 'estimate: —');
    assert.ok(!calls.some((c) => c.name === 'market_buy'));
    world.failures.market_providers = 'unreachable: ' + 'x'.repeat(300);
    world.failures.market_jobs = 'timed out after 5 s';
    await page.click('#btn-refresh-compute');
    await until(async () => (await texts(page, '#jobs li'))[0] === 'timed out after 5 s');
    // The board has a reply of its own.
    await eventually(() => texts(page, '#price-board li'), [('unreachable: ' + 'x'.repeat(300)).slice(0, 140)]);
    await page.close();
  });

  test('a slow purchase: the button says so, the page stays usable, the receipt settles', async () => {
    const { page, calls, problems } = await openCompute();
    /** @type {() => void} */
    let release = () => {};
    world.buyGate = new Promise((ok) => { release = ok; });
    await page.click('#btn-buy');
    await until(async () => (await page.textContent('#btn-buy')) === 'buying…');
    assert.equal(await page.isDisabled('#btn-buy'), true);
    assert.match(await page.textContent('#buy-wait'), /^the market runs the job before it answers — up to 180 s · \d+ s so far$/);
    await page.screenshot({ path: join(await shotDir(), 'compute-buying-1280x800.png') });
    // Meanwhile the converter answers and other tabs open.
    await page.fill('#conv-amt', '1');
    assert.equal(await page.textContent('#conv-eq'), '= 1.00 Vesks of compute');
    await page.click('#sidebar [data-tab="agents"]');
    await until(async () => (await page.$$('#agents .ag-row')).length === 3);
    await page.click('#sidebar [data-tab="compute"]');
    assert.equal(await page.textContent('#btn-buy'), 'buying…');
    // A second press while it runs sends nothing more.
    await page.$eval('#btn-buy', (b) => { b.disabled = false; b.click(); });
    // A call counts as waiting the moment the page makes it: only the held purchase is.
    await eventually(() => callsWaiting(page), 1, 'only the held purchase waits');
    assert.equal(calls.filter((c) => c.name === 'market_buy').length, 1);

    const jobsBefore = calls.filter((c) => c.name === 'market_jobs').length;
    const afterBuy = calls.length;
    assert.deepEqual(await nextToast(page, release),
      { text: 'compute bought — 3.60 Vesks became {"frames":30,"note":"said \\"hi\\""}', kind: 'okay' });
    assert.equal(await page.textContent('#btn-buy'), 'Buy');
    assert.equal(await page.isDisabled('#btn-buy'), false);
    assert.equal(await page.isHidden('#buy-wait'), true);
    assert.deepEqual(await texts(page, '#buy-result > div'), [
      '✓ job_0001 — 3.60 Vesks settled (= AU$3.60)',
      'provider Plim Render Farm · {"frames":30,"note":"said \\"hi\\""}',
      'receipt rc_settle0001 · gateway fee 0.08 Vesks',
      'anchor tx 0xabababababab…ababababab',
      'object obj_0001 · sha256 cdcdcdcdcd…cdcdcdcd…',
    ]);
    // The job list, the providers and the wallet refresh after a purchase.
    await until(async () => (await page.$$('#jobs .job-row')).length === 1);
    assert.ok(calls.filter((c) => c.name === 'market_jobs').length > jobsBefore);
    await until(() => calls.slice(afterBuy).some((c) => c.name === 'tallyd_account'));

    // Failure: the error is toasted and the button comes back.
    world.buyGate = null;
    world.failures.market_buy = '409: insufficient funds: available 3 cents';
    assert.deepEqual(await nextToast(page, () => page.click('#btn-buy')),
      { text: '409: insufficient funds: available 3 cents', kind: 'err' });
    await until(async () => (await page.textContent('#btn-buy')) === 'Buy');
    assert.equal(await page.isDisabled('#btn-buy'), false);
    assert.equal(await page.isHidden('#buy-result'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the history shows the newest 12; a job opens its receipt in the context pane', async () => {
    for (let i = 0; i < 15; i += 1) {
      world.jobs.push({
        job_id: 'job_' + i, provider: 'Plim Render Farm', kind: 'render', actual_cents: 100 + i, metrics: { frames: i },
        ts: Math.floor(Date.now() / 1000) - 7200, output: 'frames ' + i + ' '.repeat(40) + 'tail',
        anchor: { tx: '0x' + String(i).padStart(2, '0').repeat(32), object_id: 'obj_' + i, sha256: 'ef'.repeat(32) },
      });
    }
    world.jobs.push({ job_id: 'job_bare', provider: 'p', kind: 'inference', actual_cents: 5, ts: 0 });
    const { page, problems } = await openCompute();
    const ids = await page.$$eval('#jobs .job-id', (els) => els.map((e) => e.textContent));
    assert.equal(ids.length, 12);
    assert.equal(ids[0], 'job_bare · p');
    assert.equal(ids[1], 'job_14 · Plim Render Farm');
    assert.equal(ids[11], 'job_4 · Plim Render Farm');
    const second = await page.$$eval('#jobs .job-row', (rows) => [...rows[1].children].map((c) => c.textContent));
    assert.deepEqual(second, ['job_14 · Plim Render Farm1.14 Vesks', 'render · {"frames":14} · 2h',
      'tx 0x1414141414…14141414… · out frames 14' + ' '.repeat(19) + '…']);
    const bare = await page.$$eval('#jobs .job-row', (rows) => [...rows[0].children].map((c) => c.textContent));
    assert.deepEqual(bare.slice(1), ['inference · {} · ', 'tx … · out ']);

    await page.click('#jobs .job-row >> nth=1');
    const cx = await page.$$eval('#cx-body .cx-card', (cards) => cards.map((c) => c.textContent));
    assert.equal(cx[0], 'Job job_14providerPlim Render Farmkindrendersettled1.14 Vesks = AU$1.14metrics{"frames":14}when2h');
    assert.equal(cx[1], 'On-chain anchortx0x1414141414…14141414objectobj_14sha256efefefefefef…efefefef');
    assert.equal(await page.getAttribute('#cx-body .cx-card:nth-child(2) .mono-trunc', 'title'), '0x' + '14'.repeat(32));
    assert.equal(cx[2], 'What this bought' + 'frames 14' + ' '.repeat(40) + 'tail');
    assert.equal(await page.getAttribute('#jobs .job-row >> nth=1', 'aria-pressed'), 'true');

    await page.click('#jobs .job-row >> nth=0');
    const bareCx = await page.$$eval('#cx-body .cx-card', (cards) => cards.map((c) => c.textContent));
    assert.equal(bareCx[1], 'On-chain anchortx—object—sha256—');
    assert.equal(bareCx[2], 'What this bought—');
    // Other tabs show the identity cards again.
    await page.click('#sidebar [data-tab="wallet"]');
    assert.match(await page.textContent('#cx-body'), /My identity/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an empty history, a keyboard purchase and a hostile market shown as text', async () => {
    world.providers[0] = { ...world.providers[0], name: HOSTILE, kind: HOSTILE, description: HOSTILE };
    world.jobs = [{ job_id: HOSTILE, provider: HOSTILE, kind: HOSTILE, actual_cents: 1, metrics: { m: HOSTILE }, ts: 1,
      output: HOSTILE, anchor: { tx: HOSTILE, object_id: HOSTILE, sha256: HOSTILE } }];
    const { page, problems } = await openCompute();
    assert.equal(await page.textContent('#price-board .pb-name'), HOSTILE);
    await page.fill('#conv-amt', '1');
    assert.equal(await page.textContent('#conv-list .conv-name'), HOSTILE);
    await page.click('#jobs .job-row');
    assert.match(await page.textContent('#cx-body'), /What this bought<img src=x/);
    // A purchase from the hostile provider: its name comes back in the result box and the toast.
    await page.fill('#buy-units', '1');
    await nextToast(page, () => page.click('#btn-buy'));
    assert.equal(await page.textContent('#buy-result > div:nth-child(2)'),
      'provider ' + HOSTILE + ' · {"frames":1,"note":"said \\"hi\\""}');
    assert.equal(await injected(page, '#tab-compute'), false);
    assert.equal(await page.$$eval('#toast img, #toast b', (n) => n.length), 0);

    world.jobs = [];
    await page.click('#btn-refresh-compute');
    await until(async () => (await texts(page, '#jobs li'))[0] === 'no jobs yet — buy your first compute above');
    // Tab reaches the buy button from the job spec field and Enter presses it.
    await page.focus('#buy-spec');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-buy');
    await nextToast(page, () => page.keyboard.press('Enter'));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('accessibility and a screenshot at 1280 x 800', async () => {
    world.jobs = [await world.buy({ providerId: 'pv-render', kind: 'render', units: 30 })];
    const { page } = await openCompute();
    await page.fill('#conv-amt', '5');
    await page.click('#btn-buy');
    await until(async () => !(await page.isHidden('#buy-result')));
    await page.click('#jobs .job-row');
    assert.deepEqual(await seriousViolations(page, '#tab-compute'), []);
    assert.deepEqual(await seriousViolations(page, '#context'), []);
    await page.screenshot({ path: join(await shotDir(), 'compute-1280x800.png') });
    await page.close();
  });
});

// Playwright's fake clock holds for the whole browser context: its own rig.
describe('compute view on a fake clock', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  test('the providers poll keeps the chosen provider and the typed spec; jobs are not polled', async () => {
    const { page, calls } = await openComputeOn(rig, world, { clock: true });
    await page.selectOption('#buy-provider', 'pv-llm');
    await page.fill('#buy-spec', '{"tokens": 7, "prompt": "mine"}');
    await page.fill('#buy-units', '3');
    world.providers = [...world.providers].reverse().concat([{ id: 'pv-new', name: 'Newcomer', kind: 'render', price_cents_per_unit: 3 }]);
    world.providers[1] = { ...world.providers[1], price_cents_per_unit: 2 };
    const polls = calls.filter((c) => c.name === 'market_providers').length;
    const jobs = calls.filter((c) => c.name === 'market_jobs').length;
    await page.clock.runFor(8000);
    await until(async () => (await page.$$('#price-board .pb-row')).length === 4);
    // Every call of the tick answered: a job poll would be counted by now.
    await hostIdle(page);
    assert.equal(calls.filter((c) => c.name === 'market_providers').length, polls + 1);
    assert.equal(calls.filter((c) => c.name === 'market_jobs').length, jobs, 'the job list is not polled');
    assert.equal(await page.inputValue('#buy-provider'), 'pv-llm');
    assert.equal(await page.inputValue('#buy-spec'), '{"tokens": 7, "prompt": "mine"}');
    assert.equal(await page.textContent('#buy-est'), 'estimate: 0.07 Vesks (hold) · settle 0.06 Vesks', 'the new price is used');
    // A provider that disappears stays chosen, shown as gone (compute_buy: nothing is bought from it).
    world.providers = world.providers.filter((p) => p.id !== 'pv-llm');
    await page.clock.runFor(8000);
    await until(async () => (await page.$$('#price-board .pb-row')).length === 3);
    assert.equal(await page.inputValue('#buy-provider'), 'pv-llm');
    assert.equal(await page.textContent('#buy-provider option:checked'), 'gone · Tiny LLM (no longer listed)');
    await page.close();
  });
});

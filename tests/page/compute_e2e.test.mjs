// The compute and agents tabs end to end: the real page on the development
// server, the host's market and ledger commands, and the reference market,
// ledger and anchor chain.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { answerReview, reviewShown } from './lib/money_fake.mjs';
import { fundedIdentity, json, nextToast, openStackPage, startStack } from './lib/market_stack.mjs';
import { until } from './shell_harness.mjs';

describe('compute and agents against the reference market and ledger', { skip: process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)' }, () => {
  /** @type {Awaited<ReturnType<typeof startStack>>} */
  let stack;
  let skipReason = null;
  let agent;
  const me = 'buyer' + Math.floor(Math.random() * 1e6).toString(16);

  before(async () => {
    stack = await startStack({ jobSeconds: 0.2 });
    ({ agent, skip: skipReason } = await fundedIdentity(stack, me, 2000));
  });

  after(async () => {
    await stack?.stop();
  });

  test('a purchase settles at the ledger, anchors on the chain and shows its receipt', async (t) => {
    if (skipReason) return t.skip(skipReason);
    const { page, problems } = await openStackPage(stack, stack.settings(me));
    assert.equal(await page.evaluate(() => document.documentElement.dataset.route), 'main');
    await page.click('#sidebar [data-tab="compute"]');
    await until(async () => (await page.$$('#price-board .pb-row')).length >= 2, 15000);
    const providers = await json(stack.url.market + '/providers');
    const render = providers.find((p) => p.kind === 'render');
    await page.selectOption('#buy-provider', render.id);
    assert.equal(await page.inputValue('#buy-spec'), '{"frames": 30, "scene": "plim-turntable", "fps": 30}');
    assert.equal(await page.inputValue('#buy-kind'), 'render');
    const settle = 30 * render.price_cents_per_unit;
    assert.equal(await page.textContent('#buy-est'),
      `estimate: ${(settle * 1.15 / 100).toFixed(2)} Vesks (hold) · settle ${(settle / 100).toFixed(2)} Vesks`);

    const price = (render.price_cents_per_unit / 100).toFixed(2);
    /** Buys after the confirmation, which must name these units at the market's price. */
    const buy = (units) => nextToast(page, async () => {
      await page.click('#btn-buy');
      assert.equal((await reviewShown(page)).text.split('\n')[0], `Buy ${units} frames at ${price} Vesks/frame`);
      await answerReview(page, 'ok');
    });
    const bought = await buy(30);
    assert.equal(bought.kind, 'okay', bought.text);
    assert.match(bought.text, new RegExp(`^compute bought — ${(settle / 100).toFixed(2)} Vesks became \\{.*\\}$`));
    assert.equal(await page.textContent('#btn-buy'), 'Buy');

    const jobs = await json(stack.url.market + '/jobs');
    const job = jobs.at(-1);
    assert.equal(job.units, 30);
    assert.equal(job.buyer, 'vesk-wallet:' + me);
    const lines = await page.$$eval('#buy-result > div', (ds) => ds.map((d) => d.textContent));
    assert.equal(lines[0], `✓ ${job.job_id} — ${(settle / 100).toFixed(2)} Vesks settled (= AU$${(settle / 100).toFixed(2)})`);
    assert.equal(lines[2], `receipt ${job.receipt} · gateway fee ${(job.fee_cents / 100).toFixed(2)} Vesks`);
    const account = await json(`${stack.url.ledger}/account/${agent}`);
    assert.equal(account.balance_cents, 2000 - settle - job.fee_cents);
    const anchor = await json(`${stack.url.chain}/anchors/${job.anchor.tx}`);
    assert.equal(anchor.label, 'vmarket:' + job.job_id);

    await until(async () => (await page.$$('#jobs .job-row')).length === jobs.length, 15000);
    await page.click('#jobs .job-row >> nth=0');
    assert.equal(await page.textContent('#cx-body .cx-card .card-title'), 'Job ' + job.job_id);
    assert.equal(await page.getAttribute('#cx-body .cx-card:nth-child(2) .mono-trunc', 'title'), job.anchor.tx);

    // The market refuses a purchase beyond the balance; the button comes back.
    await page.fill('#buy-units', '5000');
    const refused = await buy(5000);
    assert.equal(refused.kind, 'err');
    assert.match(refused.text, /insufficient funds|cap/);
    assert.equal(await page.textContent('#btn-buy'), 'Buy');
    assert.equal(await page.isDisabled('#btn-buy'), false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('revoke and restore of the owned agent reach the ledger', async (t) => {
    if (skipReason) return t.skip(skipReason);
    const { page, problems } = await openStackPage(stack, stack.settings(me));
    await page.click('#sidebar [data-tab="agents"]');
    const row = `#agents .ag-row:has(.ag-owner:text-is("@${me}"))`;
    await page.waitForSelector(row, { timeout: 15000 });
    // Agents of the demo world have no local secret here.
    const foreign = await page.$$eval('#agents .ag-row:not(:has(.ag-owner)) button', (bs) => bs.map((b) => [b.disabled, b.title]));
    assert.ok(foreign.length > 0);
    assert.ok(foreign.every(([disabled, title]) => disabled && title === 'phase 0: no local secret for this agent'));

    assert.deepEqual(await nextToast(page, () => page.click(row + ' button')), { text: 'agent revoked', kind: 'okay' });
    assert.equal((await json(`${stack.url.ledger}/account/${agent}`)).revoked, true);
    await until(async () => (await page.textContent(row + ' button')) === 'Restore', 15000);
    assert.equal(await page.textContent(row + ' .ag-badge'), 'REVOKED');
    assert.deepEqual(await nextToast(page, () => page.click(row + ' button')), { text: 'agent restored', kind: 'okay' });
    assert.equal((await json(`${stack.url.ledger}/account/${agent}`)).revoked, false);
    await until(async () => (await page.textContent(row + ' .ag-badge')) === 'active', 15000);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

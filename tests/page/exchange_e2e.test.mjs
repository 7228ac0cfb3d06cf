// The exchange tab end to end: the real page on the development server, the
// host's exchange commands running the exchange client, and the reference
// exchange with its ledger and keyserver.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { autoAnswerDialogs } from './lib/dialog.mjs';
import { shotDir } from './lib/market_fake.mjs';
import { fundedIdentity, json, nextToast, openStackPage, startStack } from './lib/market_stack.mjs';
import { until } from './shell_harness.mjs';

describe('exchange against the reference venue', { skip: process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)' }, () => {
  /** @type {Awaited<ReturnType<typeof startStack>>} */
  let stack;
  let skipReason = null;
  const me = 'trader' + Math.floor(Math.random() * 1e6).toString(16);

  before(async () => {
    stack = await startStack();
    ({ skip: skipReason } = await fundedIdentity(stack, me, 1000));
  });

  after(async () => {
    await stack?.stop();
  });

  test('quote, a filled swap, a swap refused by its guard, and the journal', async (t) => {
    if (skipReason) return t.skip(skipReason);
    const { page, problems } = await openStackPage(stack, stack.settings(me));
    /** @type {string[]} */
    const dialogs = [];
    autoAnswerDialogs(page, (seen) => {
      dialogs.push(seen.text);
      return true;
    });
    await page.click('#sidebar [data-tab="exchange"]');
    await until(async () => (await page.textContent('#ex-chip')) === 'live :8843', 60000);
    const status = await json(stack.url.exchange + '/status');
    assert.equal(await page.textContent('#ex-pool1-id'), '#' + status.pool.pool_id);
    assert.equal((await page.$$('#ex-pool1 .ex-row')).length, 5);
    await until(async () => (await page.textContent('#ex-subledger')) !== 'sub-ledger: —', 60000);

    await page.fill('#ex-amt', '2');
    await page.click('#btn-ex-quote');
    await until(async () => (await page.textContent('#ex-quote')).includes('→'), 60000);
    const quote = await json(stack.url.exchange + '/quote?in_asset=vesks&amount=200');
    // The venue suggests cents of vAUD; the guard field counts in vAUD.
    assert.equal(await page.inputValue('#ex-minout'), (quote.min_out_suggested / 100).toFixed(2));
    assert.equal(await page.textContent('#ex-quote b'), (quote.out_cents / 100).toFixed(2) + ' vAUD');

    const filled = await nextToast(page, () => page.click('#btn-ex-swap'));
    assert.equal(filled.kind, 'okay', filled.text);
    assert.match(filled.text, /^swapped 2\.00 Vesks → \d+\.\d\d vAUD · \S+$/);
    assert.match(dialogs.at(-1), new RegExp(`^Execute PAPER swap\\?\\n\\n@${me} · vAUD pool\\nin:  2\\.00 Vesks\\nmin out: ${(quote.min_out_suggested / 100).toFixed(2)} vAUD \\(revert`));
    const mine = new RegExp('^@' + me + ' 2\\.00 Vesks → \\d+\\.\\d\\d vAUD · ');
    await until(async () => mine.test(await page.textContent('#ex-trades .ex-desc')), 60000);
    await until(async () => /sub-ledger: 0\.00 VESKS · [1-9]/.test(await page.textContent('#ex-subledger')), 60000);

    // A guard far above what the pool gives: the exchange reverts and re-credits.
    await page.fill('#ex-amt', '1');
    await page.fill('#ex-minout', '99999');
    const reverted = await nextToast(page, () => page.click('#btn-ex-swap'));
    assert.equal(reverted.kind, 'err');
    assert.match(reverted.text, /^swap reverted \(slippage\) — input re-credited · \S+$/);
    await until(async () => (await page.$$('#ex-trades li:first-child .chip')).length === 1, 60000);
    // The input is re-credited on the exchange's sub-ledger.
    await until(async () => /^sub-ledger: 1\.00 VESKS · /.test(await page.textContent('#ex-subledger')), 60000);
    const trades = (await json(stack.url.exchange + '/status')).trades;
    assert.equal(trades.at(-1).status, 'reverted');
    assert.equal((await page.$$('#ex-trades li')).length, Math.min(5, trades.length));

    await page.screenshot({ path: join(await shotDir(), 'exchange-e2e-1280x800.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

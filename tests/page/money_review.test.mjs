// The wallet's Send and Mint: every transfer is reviewed first in the page's
// dialog, which shows exactly what the call that follows sends; one runs at a
// time however often the button is pressed; and a transfer whose answer was
// lost is looked up among the ledger's receipts, never reported as failed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { HOSTILE, nextToast, shotDir, toastNow } from './lib/market_fake.mjs';
import { MoneyWorld, answerReview, callsOf, pressAndAgree, reviewShown } from './lib/money_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

/**
 * The review's words turned back into what they promise: cents, recipient and memo.
 * @param {string} text
 */
function promised(text) {
  const m = /^Send (-?\d+\.\d\d) Vesks \(= AU\$(-?\d+\.\d\d)\) to @(\S+)(?:\nmemo: ([^]*))?$/.exec(text);
  assert.ok(m, 'the review reads "Send … Vesks (= AU$…) to @…": ' + JSON.stringify(text));
  assert.equal(m[1], m[2], 'Vesks and AU$ agree');
  return { cents: Math.round(Number(m[1]) * 100), toHandle: m[3], memo: m[4] ?? '' };
}

/** @param {import('playwright-core').Page} page */
const formValues = (page) => page.evaluate(() => ['send-to', 'send-amt', 'send-memo', 'topup-amt']
  .map((id) => /** @type {HTMLInputElement} */ (document.getElementById(id)).value));

/** @param {import('playwright-core').Page} page */
const sendButton = (page) => page.$eval('#btn-send', (b) => ({
  text: b.textContent, disabled: /** @type {HTMLButtonElement} */ (b).disabled, busy: b.getAttribute('aria-busy'),
}));

describe('wallet review and one transfer at a time', () => {
  const rig = pageRig();
  /** @type {MoneyWorld} */
  let world;
  beforeEach(() => {
    world = new MoneyWorld();
  });

  async function openWallet() {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host() });
    assert.equal(opened.route, 'main');
    await until(async () => (await opened.page.textContent('#wl-stat-receipts')) !== '—');
    return opened;
  }

  /** @param {import('playwright-core').Page} page */
  async function fill(page, to, amount, memo) {
    await page.fill('#send-to', to);
    await page.fill('#send-amt', amount);
    await page.fill('#send-memo', memo);
  }

  test('what the review shows is exactly what the transfer sends', async () => {
    const { page, calls, problems } = await openWallet();
    const cases = [
      { to: 'bob', amount: '25', memo: '', review: 'Send 25.00 Vesks (= AU$25.00) to @bob' },
      { to: ' @Bob ', amount: '2.675', memo: '  rent  ', review: 'Send 2.68 Vesks (= AU$2.68) to @bob\nmemo: rent' },
      { to: 'carol', amount: '1.005', memo: HOSTILE, review: 'Send 1.00 Vesks (= AU$1.00) to @carol\nmemo: ' + HOSTILE },
      { to: 'bob', amount: '0.01', memo: 'a\tb', review: 'Send 0.01 Vesks (= AU$0.01) to @bob\nmemo: a\tb' },
    ];
    for (const c of cases) {
      await fill(page, c.to, c.amount, c.memo);
      await page.click('#btn-send');
      const seen = await reviewShown(page);
      assert.deepEqual(seen, { title: 'Review payment', text: c.review, ok: 'Send', cancel: 'Cancel' }, c.amount);
      assert.equal(await page.$$eval('#dialog-text *', (n) => n.length), 0, 'the memo is text, never markup');
      const before = callsOf(calls, 'tallyd_transfer').length;
      await answerReview(page, 'ok');
      await until(async () => callsOf(calls, 'tallyd_transfer').length === before + 1);
      const sent = callsOf(calls, 'tallyd_transfer').at(-1).args;
      assert.deepEqual({ cents: sent.cents, toHandle: sent.toHandle, memo: sent.memo }, promised(seen.text), c.amount);
      assert.deepEqual({ tallyd: sent.tallyd, fromHandle: sent.fromHandle }, { tallyd: 'http://127.0.0.1:8823', fromHandle: 'alice' });
      await eventually(() => formValues(page).then((v) => v.slice(1, 3)), ['', ''], 'a sent transfer clears amount and memo');
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Cancel and Escape send nothing and leave the form as it was', async () => {
    const { page, calls } = await openWallet();
    for (const how of /** @type {const} */ (['cancel', 'escape'])) {
      await fill(page, 'bob', '25', 'rent');
      await page.click('#btn-send');
      await reviewShown(page);
      await answerReview(page, how);
      assert.deepEqual(await formValues(page), ['bob', '25', 'rent', ''], how);
      assert.deepEqual(await sendButton(page), { text: 'Send', disabled: false, busy: null }, how);
    }
    await page.fill('#topup-amt', '10');
    await page.click('#btn-topup');
    assert.deepEqual(await reviewShown(page),
      { title: 'Review top-up', text: 'Mint 10.00 Vesks (= AU$10.00) for @alice\npaper credit · Phase 0', ok: 'Mint', cancel: 'Cancel' });
    await answerReview(page, 'escape');
    assert.equal(callsOf(calls, 'tallyd_transfer').length + callsOf(calls, 'tallyd_topup').length, 0);
    // Declining holds nothing up: the next send is asked and made.
    await page.click('#btn-send');
    await reviewShown(page);
    await answerReview(page, 'ok');
    await until(async () => callsOf(calls, 'tallyd_transfer').length === 1);
    await page.close();
  });

  test('a double click, presses while it runs and a held Enter make one transfer', async () => {
    const { page, calls } = await openWallet();
    await fill(page, 'bob', '25', '');
    const release = world.hold('tallyd_transfer');
    await page.dblclick('#btn-send');
    await until(async () => callsOf(calls, 'tallyd_transfer').length > 0 || page.isVisible('#dialog'));
    assert.equal(callsOf(calls, 'tallyd_transfer').length, 0, 'nothing is sent before the review');
    await reviewShown(page);
    // More presses while the review shows (scripted clicks reach even an inert button).
    await page.$eval('#btn-send', (b) => { for (let i = 0; i < 3; i += 1) /** @type {HTMLButtonElement} */ (b).click(); });
    assert.equal(await page.$$eval('#dialog:not([hidden])', (d) => d.length), 1);
    await answerReview(page, 'ok');
    await eventually(() => sendButton(page), { text: 'Sending…', disabled: true, busy: 'true' }, 'busy while in flight');
    await page.$eval('#btn-send', (b) => { /** @type {HTMLButtonElement} */ (b).disabled = false; /** @type {HTMLButtonElement} */ (b).click(); });
    assert.equal(await page.isVisible('#dialog'), false, 'no second review while one transfer runs');
    release();
    await until(async () => (await toastNow(page))?.kind === 'okay');
    assert.equal(callsOf(calls, 'tallyd_transfer').length, 1);
    assert.deepEqual(await sendButton(page), { text: 'Send', disabled: false, busy: null });

    // A held Enter on the button: one review; its repeats answer nothing and send nothing.
    await page.fill('#send-amt', '3');
    await page.focus('#btn-send');
    for (let i = 0; i < 6; i += 1) await page.keyboard.down('Enter');
    await page.keyboard.up('Enter');
    assert.equal((await reviewShown(page)).text, 'Send 3.00 Vesks (= AU$3.00) to @bob');
    assert.equal(callsOf(calls, 'tallyd_transfer').length, 1);
    await answerReview(page, 'ok');
    await until(async () => callsOf(calls, 'tallyd_transfer').length === 2);
    await eventually(() => sendButton(page).then((b) => b.disabled), false);
    assert.equal(callsOf(calls, 'tallyd_transfer').length, 2);

    // Mint likewise.
    const mint = world.hold('tallyd_topup');
    await page.fill('#topup-amt', '10');
    await page.dblclick('#btn-topup');
    await reviewShown(page);
    await answerReview(page, 'ok');
    await eventually(() => page.$eval('#btn-topup', (b) => [b.textContent, /** @type {HTMLButtonElement} */ (b).disabled]), ['Minting…', true]);
    await page.$eval('#btn-topup', (b) => { /** @type {HTMLButtonElement} */ (b).disabled = false; /** @type {HTMLButtonElement} */ (b).click(); });
    mint();
    await eventually(() => page.$eval('#btn-topup', (b) => [b.textContent, /** @type {HTMLButtonElement} */ (b).disabled]), ['Mint', false]);
    assert.equal(callsOf(calls, 'tallyd_topup').length, 1);
    await page.close();
  });

  test('a transfer whose answer was lost: the receipts say whether it went through', async () => {
    const doubt = "the payment of 25.00 Vesks to @bob may have gone through — check the wallet's activity before sending again";
    const cases = [
      { lost: { kind: 'outcome_unknown', ledger: 'moved' }, went: true },
      { lost: { kind: 'timeout', ledger: 'moved' }, went: true },
      { lost: { kind: 'outcome_unknown', ledger: 'not_moved' }, went: false },
      { lost: { kind: 'outcome_unknown', ledger: 'other_memo' }, went: false },
      // The same transfer made a minute before this send is not this send's receipt.
      { lost: { kind: 'outcome_unknown', ledger: 'not_moved' }, went: false, earlier: true },
      // A ledger that cannot be read afterwards cannot say it went through.
      { lost: { kind: 'timeout', ledger: 'moved' }, went: false, unreadable: true },
    ];
    for (const c of cases) {
      world = new MoneyWorld();
      world.lost.tallyd_transfer = /** @type {any} */ (c.lost);
      if (c.earlier) {
        world.receipt({ kind: 'transfer', agent_id: 'ag-alice', to_agent_id: 'ag-bob', cents: 2500, memo: 'rent', settled_at: Date.now() - 60000 });
      }
      const { page, calls } = await openWallet();
      const label = JSON.stringify(c);
      await fill(page, 'bob', '25', 'rent');
      if (c.unreadable) world.failures.tallyd_receipts = 'tallyd unreachable';
      const want = c.went
        ? { text: 'the payment went through — 25.00 Vesks (= AU$25.00) → @bob · rc_00000001', kind: 'okay' }
        : { text: doubt, kind: 'err' };
      await page.evaluate(() => { document.getElementById('toast').className = ''; });
      await page.click('#btn-send');
      await reviewShown(page);
      await answerReview(page, 'ok');
      // The outcome stays under the form; the toast says it last (a ledger that
      // cannot be read also toasts its own error while the wallet refreshes).
      await eventually(() => page.textContent('#wl-note'), want.text, label);
      await eventually(() => toastNow(page), want, label);
      const [, amount, memo] = await formValues(page);
      assert.deepEqual([amount, memo], c.went ? ['', ''] : ['', 'rent'], 'the form, or its amount, is cleared: ' + label);
      // Nothing sends it again: not the page by itself, not the next press.
      assert.deepEqual(await nextToast(page, () => page.click('#btn-send')), { text: 'need recipient handle + Vesks amount', kind: 'err' });
      assert.equal(callsOf(calls, 'tallyd_transfer').length, 1, label);
      await page.close();
    }
  });

  test('a plain refusal keeps its text and the form; a lost mint is looked up too', async () => {
    world.failures.tallyd_transfer = 'tallyd 402: insufficient balance';
    const { page, calls } = await openWallet();
    await fill(page, 'bob', '25', 'rent');
    const refused = await nextToast(page, () => pressAndAgree(page, '#btn-send'));
    assert.deepEqual(refused, { text: 'tallyd 402: insufficient balance', kind: 'err' });
    assert.deepEqual(await formValues(page), ['bob', '25', 'rent', '']);
    assert.equal(await page.isHidden('#wl-note'), true);

    for (const [ledger, want] of /** @type {const} */ ([
      ['moved', { text: 'the top-up went through — minted +10.00 Vesks (= AU$10.00, paper)', kind: 'okay' }],
      ['not_moved', { text: "the top-up of 10.00 Vesks may have gone through — check the wallet's activity before minting again", kind: 'err' }],
    ])) {
      world.lost.tallyd_topup = { kind: 'outcome_unknown', ledger };
      await page.fill('#topup-amt', '10');
      const shown = await nextToast(page, () => pressAndAgree(page, '#btn-topup'));
      assert.deepEqual(shown, want, ledger);
      assert.equal((await formValues(page))[3], '', ledger);
    }
    assert.equal(callsOf(calls, 'tallyd_topup').length, 2);
    await page.close();
  });

  test('a screenshot of the review at 1280 x 800', async () => {
    const { page } = await openWallet();
    await fill(page, 'bob', '25', 'rent for March');
    await page.click('#btn-send');
    await reviewShown(page);
    await page.screenshot({ path: join(await shotDir(), 'wallet-review-1280x800.png') });
    await answerReview(page, 'cancel');
    await page.close();
  });
});

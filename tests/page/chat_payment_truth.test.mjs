// Payment messages show money only as the chat tool recorded it: the
// ledger-confirmed cents, never the sum a payer wrote in the text. A notice
// the ledger did not confirm is drawn as a claim, without its sum, in the
// thread, the rail and the desktop notification alike; confirmed ones say
// who paid whom and keep the memo.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatSettings, openChatTab } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const BOAST = '⚡ bob sent you 500.00 B-VESKS — <b>rent</b> · settle id rc_fake';

/** Each payment bubble's badge (gold or claim) and its line. */
function payments(page) {
  return page.$$eval('#chat-msgs > li.pay', (lis) => lis.map((li) => ({
    gold: li.querySelector('.pay-badge')?.textContent ?? null,
    claim: Boolean(li.querySelector('.pay-claim')),
    line: li.querySelector('.pay-line')?.textContent ?? null,
  })));
}

/** The rail row's preview text for `peer`. */
function preview(page, peer) {
  return page.textContent(`#convo-list button[data-peer="${peer}"] .cv-prev`);
}

describe('payments shown as recorded', () => {
  const rig = pageRig();

  test('thread: confirmed payments in and out say who paid whom; an unconfirmed notice is a claim without its sum', async () => {
    const fake = new FakeChat();
    fake.add('bob', { dir: 'out', type: 'payment', from: 'alice', cents: 250, memo: 'pizza', verified: true, receipt_id: 'rc_1',
      text: '⚡ alice sent you 2.50 B-VESKS — pizza · settle id rc_1', ts: NOW - 9 * MIN });
    fake.add('bob', { type: 'payment', from: 'bob', cents: 250, memo: 'pizza', verified: true, receipt_id: 'rc_2',
      text: '⚡ bob sent you 2.50 B-VESKS — pizza · settle id rc_2', ts: NOW - 8 * MIN });
    // The text claims 500.00; the ledger did not confirm it.
    fake.add('bob', { type: 'payment', from: 'bob', cents: 50000, memo: '<b>rent</b>', verified: false, text: BOAST, ts: NOW - 7 * MIN });
    // A record without the flag, or whose cents are not the tool's integer, is no money either.
    fake.add('bob', { type: 'payment', from: 'bob', cents: 50000, text: BOAST, ts: NOW - 6 * MIN });
    fake.add('bob', { type: 'payment', from: 'bob', cents: '50000', verified: true, text: BOAST, ts: NOW - 5 * MIN });
    // The sum is the recorded cents whatever the text says.
    fake.add('bob', { type: 'payment', from: 'bob', cents: 100, verified: true, text: BOAST, ts: NOW - 4 * MIN });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
    await openChatTab(page);
    await page.click('#convo-list button[data-peer="bob"]');
    await until(async () => (await payments(page)).length === 6);
    const claim = { gold: null, claim: true, line: 'bob claims a payment — not confirmed by the ledger' };
    assert.deepEqual(await payments(page), [
      { gold: '⚡ 2.50 Vesks', claim: false, line: 'You sent 2.50 Vesks — pizza' },
      { gold: '⚡ 2.50 Vesks', claim: false, line: 'bob sent you 2.50 Vesks — pizza' },
      claim, claim, claim,
      { gold: '⚡ 1.00 Vesks', claim: false, line: 'bob sent you 1.00 Vesks' },
    ]);
    const shown = await page.textContent('#chat-msgs');
    assert.ok(!shown.includes('500.00'), 'the claimed sum is never shown');
    assert.equal(await page.$$eval('#chat-msgs b', (bs) => bs.length), 0, 'a memo is text, never markup');
    await page.close();
  });

  test('rail: one ⚡ and the recorded sum for a confirmed payment, no sum for a claim', async () => {
    const fake = new FakeChat();
    fake.add('bob', { type: 'payment', from: 'bob', cents: 250, verified: true, text: '⚡ bob sent you 2.50 B-VESKS · settle id rc_2', ts: NOW - 3 * MIN });
    fake.add('carol', { dir: 'out', type: 'payment', from: 'alice', cents: 75, verified: true, text: '⚡ alice sent you 0.75 B-VESKS · settle id rc_3', ts: NOW - 2 * MIN });
    fake.add('mallory', { type: 'payment', from: 'mallory', cents: 50000, verified: false, text: BOAST, ts: NOW - MIN });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await eventually(() => preview(page, 'bob'), '⚡ sent you 2.50 Vesks');
    assert.equal(await preview(page, 'carol'), '⚡ you sent 0.75 Vesks');
    assert.equal(await preview(page, 'mallory'), 'payment claim — not confirmed');
    assert.equal(await page.$$eval('#convo-list button[data-peer="mallory"] .gold', (g) => g.length), 0);
    await page.close();
  });
});

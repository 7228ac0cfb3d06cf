// Money the user did not agree to pay, against the fake host: a locked card's
// price checked against the seller's listing before paying (unknown listing
// refused, a different price paid only after the user agrees), one composer
// send at a time, and a staged value that stays with its conversation.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { NOW, chatSettings, gate, openChatTab, toastAfter } from './lib/chat_fake.mjs';
import { FakeChannels } from './lib/channels_fake.mjs';
import { seriousViolations, shotDir } from './lib/market_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const LIVE = { home: '/pub', dovovud: true, seal: true, channels: true };
const NONE = { home: null, dovovud: false, seal: false, channels: false };
const named = (calls, name) => calls.filter((c) => c.name === name);
const toolMarker = (title, cents, id) =>
  `🔒 LOCKED: ${title} — ${cents}c (${(cents / 100).toFixed(2)} B-VESKS) Unlock with: dovovud.py buy-unlock ${id}`;

async function openWith(rig, fake, peer, extra = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, ...extra }),
  });
  await openChatTab(opened.page);
  if (peer) {
    await opened.page.click(`#convo-list button[data-peer="${peer}"]`);
    await until(async () => (await opened.page.$$('#chat-msgs > li.msg')).length > 0);
  }
  return opened;
}

/** The unlock button of a listing id: [text, disabled, busy]. */
const unlockButton = (page, id) => page.$eval(`#chat-msgs button[data-unlock="${id}"]`,
  (b) => [b.textContent, b.disabled, b.getAttribute('aria-busy')]);

const dialogShown = (page) => page.evaluate(() => {
  const d = document.getElementById('dialog');
  return Boolean(d && !d.hidden);
});

async function stage(page, amount) {
  await page.click('#btn-attach');
  await page.click('#cmp-attach-menu [data-row="value"]');
  await page.fill('#val-amt', amount);
  await toastAfter(page, () => page.click('#btn-val-ok'));
}

describe('locked content is paid at the price the user agreed to', () => {
  const rig = pageRig();

  function seller() {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    // The marker claims 1c; the seller lists the id at 500 Vesks.
    fake.add('bob', { type: 'locked-manifest', text: toolMarker('q3.txt', 1, 'ls_q3'), ts: NOW - 3000 });
    fake.add('bob', { type: 'locked-manifest', text: toolMarker('ghost.txt', 5, 'ls_ghost'), ts: NOW - 2000 });
    fake.add('bob', { type: 'locked-manifest', text: toolMarker('fair.txt', 250, 'ls_fair'), ts: NOW - 1000 });
    fake.fileData.set('/dl/q3.txt', { name: 'q3.txt', size: 3, sha256: 'a'.repeat(64), mime: 'text/plain', is_image: false, data_url: '', text: 'q3' });
    fake.fileData.set('/dl/fair.txt', { name: 'fair.txt', size: 4, sha256: 'b'.repeat(64), mime: 'text/plain', is_image: false, data_url: '', text: 'fair' });
    fake.buy.ls_q3 = { unlocked: true, path: '/dl/q3.txt' };
    fake.buy.ls_fair = { unlocked: true, path: '/dl/fair.txt' };
    return fake;
  }

  test('an unlisted id is refused and nothing is paid', async () => {
    const fake = seller();
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await until(async () => (await page.$$('#chat-msgs button[data-unlock]')).length === 3);
    fake.realListings = [{ listing_id: 'ls_q3', title: 'q3.txt', price_cents: 50000, seller_handle: 'bob' }];
    const before = named(calls, 'dovovud_listings').length;
    const t = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_ghost"]'));
    assert.deepEqual(t, { text: 'unlock failed: listing ls_ghost is not on sale, nothing was paid', kind: 'err' });
    assert.ok(named(calls, 'dovovud_listings').length > before, 'the listing is read afresh at the click');
    assert.equal(named(calls, 'dovovud_buy_unlock').length, 0);
    assert.deepEqual(await unlockButton(page, 'ls_ghost'), ['Unlock for 0.05 Vesks', false, null]);
    assert.equal(await page.$$eval('#chat-msgs .lk-progress', (p) => p.length), 0);
    // A listing read that fails pays nothing either.
    fake.override.dovovud_listings = 'dovovud.py not present — veskpub protocol pending';
    const failed = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_fair"]'));
    assert.equal(failed.text, 'unlock failed: could not read the listing, nothing was paid: dovovud.py not present — veskpub protocol pending');
    assert.equal(named(calls, 'dovovud_buy_unlock').length, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a price other than the card\'s is shown and paid only after the user agrees; the same price pays at once', async () => {
    const fake = seller();
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await until(async () => (await page.$$('#chat-msgs button[data-unlock]')).length === 3);
    assert.deepEqual(await unlockButton(page, 'ls_q3'), ['Unlock for 0.01 Vesks', false, null]);
    fake.realListings = [
      { listing_id: 'ls_q3', title: 'q3.txt', price_cents: 50000, seller_handle: 'bob' },
      { listing_id: 'ls_fair', title: 'fair.txt', price_cents: 250, seller_handle: 'bob' },
    ];

    // Declined: nothing paid, and the card now tells the real price.
    await page.click('#chat-msgs button[data-unlock="ls_q3"]');
    await page.waitForSelector('#dialog:not([hidden])');
    assert.equal(await page.textContent('#dialog-text'),
      'The card showed 0.01 Vesks, but the seller\'s listing of "q3.txt" asks 500.00 Vesks. Pay 500.00 Vesks to unlock it?');
    assert.equal(await page.textContent('#dialog-ok'), 'Pay 500.00 Vesks');
    assert.deepEqual(await seriousViolations(page, '#dialog'), []);
    await page.screenshot({ path: join(await shotDir(), 'locked-price-dialog.png') });
    assert.deepEqual(await unlockButton(page, 'ls_q3'), ['unlocking…', true, 'true']);
    assert.equal(named(calls, 'dovovud_buy_unlock').length, 0);
    const declined = await toastAfter(page, () => page.click('#dialog-cancel'));
    assert.deepEqual(declined, { text: 'unlock cancelled — nothing was paid', kind: '' });
    assert.equal(named(calls, 'dovovud_buy_unlock').length, 0);
    assert.deepEqual(await unlockButton(page, 'ls_q3'), ['Unlock for 500.00 Vesks', false, null]);

    // The seller changes the price again; the user agrees to the new one.
    fake.realListings[0].price_cents = 60000;
    await page.click('#chat-msgs button[data-unlock="ls_q3"]');
    await page.waitForSelector('#dialog:not([hidden])');
    assert.match(await page.textContent('#dialog-text'), /^The card showed 500\.00 Vesks, .* asks 600\.00 Vesks\./);
    const paid = await toastAfter(page, () => page.click('#dialog-ok'));
    assert.deepEqual(paid, { text: 'unlocked for ⚡ 600.00 Vesks', kind: 'okay' });
    assert.deepEqual(named(calls, 'dovovud_buy_unlock').map((c) => c.args), [{ me: 'alice', listingId: 'ls_q3', priceCents: 60000 }]);

    // The card's price is the listing's: paid without a question.
    const fair = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_fair"]'));
    assert.deepEqual(fair, { text: 'unlocked for ⚡ 2.50 Vesks', kind: 'okay' });
    assert.equal(await dialogShown(page), false);
    assert.equal(named(calls, 'dovovud_buy_unlock').length, 2);
    // Every payment came after a fresh read of the listings.
    const order = calls.map((c) => c.name).filter((n) => n === 'dovovud_listings' || n === 'dovovud_buy_unlock');
    for (let i = 0; i < order.length; i++) {
      if (order[i] === 'dovovud_buy_unlock') assert.equal(order[i - 1], 'dovovud_listings', order.join(','));
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('in mock mode the mock listings unlock without reading the seller\'s listings', async () => {
    const fake = new FakeChannels();
    fake.caps = NONE;
    fake.add('bob', { type: 'locked-manifest', text: '🔒 locked #lst_specs — vesks-tokenomics-notes.txt', ts: NOW - 1000 });
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await page.waitForSelector('#chat-msgs button[data-unlock="lst_specs"]');
    const t = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="lst_specs"]'));
    assert.deepEqual(t, { text: 'unlocked for ⚡ 0.10 Vesks (mock)', kind: 'okay' });
    assert.equal(named(calls, 'dovovud_listings').length + named(calls, 'dovovud_buy_unlock').length, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('one composer send at a time', () => {
  const rig = pageRig();

  function peers() {
    const fake = new FakeChannels();
    fake.caps = NONE;
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    fake.add('bob', { text: 'yo', ts: NOW - 50000 });
    fake.groups = [{ group_id: 'grp_1', name: 'crew', creator: 'carol', members: ['alice', 'carol'], member_count: 2 }];
    return fake;
  }

  const sendState = (page, id = 'btn-cmp-send') => page.$eval('#' + id, (b) => [b.disabled, b.getAttribute('aria-busy')]);

  test('Enter twice with a staged value pays once; the button is busy while the send runs', async () => {
    const fake = peers();
    const { page, calls, problems } = await openWith(rig, fake, 'carol');
    await stage(page, '1');
    const held = gate();
    fake.gates.chat_pay = held;
    await page.fill('#cmp-text', 'for lunch');
    await page.press('#cmp-text', 'Enter');
    await until(async () => named(calls, 'chat_pay').length === 1);
    assert.deepEqual(await sendState(page), [true, 'true']);
    await page.press('#cmp-text', 'Enter');
    await page.$eval('#btn-cmp-send', (b) => b.click());
    await page.waitForTimeout(200);
    held.open();
    await until(async () => named(calls, 'chat_send').length === 1);
    await until(async () => (await sendState(page))[0] === false);
    await page.waitForTimeout(200);
    assert.equal(named(calls, 'chat_pay').length, 1);
    assert.equal(named(calls, 'chat_send').length, 1);
    assert.deepEqual(await sendState(page), [false, null]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a group send and a file send each run once; nothing else is sent meanwhile', async () => {
    const fake = peers();
    const { page, calls, problems } = await openWith(rig, fake, null);
    await page.click('#group-list button[data-group="grp_1"]');
    await page.waitForFunction(() => document.getElementById('th-name').textContent === 'crew');
    const held = gate();
    fake.gates.veskchat_gsend = held;
    await page.fill('#cmp-text', 'hello crew');
    await page.press('#cmp-text', 'Enter');
    await until(async () => named(calls, 'veskchat_gsend').length === 1);
    assert.deepEqual(await sendState(page), [true, 'true']);
    await page.press('#cmp-text', 'Enter');
    await page.waitForTimeout(200);
    held.open();
    await until(async () => (await sendState(page))[0] === false);
    assert.equal(named(calls, 'veskchat_gsend').length, 1);

    await page.click('#convo-list button[data-peer="carol"]');
    await page.waitForFunction(() => document.getElementById('th-name').textContent === '@carol');
    const file = gate();
    fake.gates.file_send = file;
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="file"]');
    await page.fill('#file-path', '/home/alice/plan.txt');
    await page.click('#btn-file-send');
    await until(async () => named(calls, 'file_send').length === 1);
    assert.deepEqual(await sendState(page, 'btn-file-send'), [true, 'true']);
    assert.deepEqual(await sendState(page), [true, 'true']);
    await page.fill('#cmp-text', 'not while the file goes');
    await page.press('#cmp-text', 'Enter');
    await page.$eval('#btn-file-send', (b) => b.click());
    await page.waitForTimeout(200);
    file.open();
    await until(async () => (await sendState(page, 'btn-file-send'))[0] === false);
    assert.equal(named(calls, 'file_send').length, 1);
    assert.equal(named(calls, 'chat_send').length, 0);
    assert.deepEqual(await sendState(page, 'btn-file-send'), [false, null]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a staged value belongs to its conversation', () => {
  const rig = pageRig();

  test('opening another conversation, a group or a channel drops it; the next Enter pays no one', async () => {
    const fake = new FakeChannels();
    fake.caps = NONE;
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    fake.add('bob', { text: 'yo', ts: NOW - 50000 });
    fake.groups = [{ group_id: 'grp_1', name: 'crew', creator: 'carol', members: ['alice', 'carol'], member_count: 2 }];
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    const chip = () => page.isVisible('#cmp-chip');
    const openPeer = async (peer) => {
      await page.click(`#convo-list button[data-peer="${peer}"]`);
      await page.waitForFunction((p) => document.getElementById('th-name').textContent === '@' + p, peer);
    };

    await stage(page, '1');
    assert.equal(await chip(), true);
    // The same conversation opened again keeps it.
    await openPeer('bob');
    assert.equal(await chip(), true);
    await openPeer('carol');
    assert.equal(await chip(), false);
    await page.fill('#cmp-text', 'just words');
    await page.press('#cmp-text', 'Enter');
    await until(async () => named(calls, 'chat_send').length === 1);
    assert.equal(named(calls, 'chat_pay').length, 0);
    assert.equal(named(calls, 'chat_send')[0].args.to, 'carol');

    await stage(page, '2');
    await page.click('#group-list button[data-group="grp_1"]');
    await page.waitForFunction(() => document.getElementById('th-name').textContent === 'crew');
    assert.equal(await chip(), false);

    await openPeer('carol');
    await stage(page, '3');
    await page.click('#community-channels button[data-channel="general"]');
    await page.waitForFunction(() => !document.getElementById('chat-channel-view').hidden);
    assert.equal(await chip(), false);
    await openPeer('bob');
    assert.equal(await chip(), false);
    await page.press('#cmp-text', 'Enter');
    await page.waitForTimeout(200);
    assert.equal(named(calls, 'chat_pay').length, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

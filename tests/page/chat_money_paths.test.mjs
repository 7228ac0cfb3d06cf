// Money paths of the messenger against the fake host, second pass: a paid
// unlock is never reported as failed nor offered again, a purchase or a
// payment whose answer was lost "may have gone through", a payment whose text
// did not follow says so, a staged value never outlives its identity, and each
// conversation keeps its own unsent text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { NOW, chatSettings, openChatTab, run, toastAfter } from './lib/chat_fake.mjs';
import { FakeChannels } from './lib/channels_fake.mjs';
import { eventually, hostFailure, openPage, pageRig, until } from './shell_harness.mjs';

const LIVE = { home: '/pub', dovovud: true, seal: true, channels: true };
const NONE = { home: null, dovovud: false, seal: false, channels: false };
const named = (calls, name) => calls.filter((c) => c.name === name);
const toolMarker = (title, cents, id) =>
  `🔒 LOCKED: ${title} — ${cents}c (${(cents / 100).toFixed(2)} B-VESKS) Unlock with: dovovud.py buy-unlock ${id}`;
const MAYBE_UNLOCKED = 'the unlock may have gone through — check the wallet\'s activity before trying again';

async function openWith(rig, fake, peer, extra = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, ...extra }),
  });
  await openChatTab(opened.page);
  if (peer) await openPeer(opened.page, peer);
  return opened;
}

async function openPeer(page, peer) {
  await page.click(`#convo-list button[data-peer="${peer}"]`);
  await page.waitForFunction((p) => document.getElementById('th-name').textContent === '@' + p, peer);
}

async function stage(page, amount) {
  await page.click('#btn-attach');
  await page.click('#cmp-attach-menu [data-row="value"]');
  await page.fill('#val-amt', amount);
  await toastAfter(page, () => page.click('#btn-val-ok'));
}

/** alice talks with carol and bob, is in carol's group, and has a second identity, dave. */
function peers() {
  const fake = new FakeChannels();
  fake.caps = NONE;
  fake.add('carol', { text: 'hi', ts: NOW - 60000 });
  fake.add('bob', { text: 'yo', ts: NOW - 50000 });
  fake.groups = [{ group_id: 'grp_1', name: 'crew', creator: 'carol', members: ['alice', 'carol'], member_count: 2 }];
  fake.override.list_identities = () => ['alice', 'dave'];
  return fake;
}

/** The locked cards of the thread: [listing title, what the card offers or says]. */
const cards = (page) => page.$$eval('#chat-msgs .locked-card', (list) => list.map((c) => [
  c.querySelector('.lk-title')?.textContent ?? '',
  c.querySelector('button[data-unlock]')?.textContent ?? c.querySelector('.lk-ok')?.textContent ?? '',
]));

describe('a paid unlock stays paid', () => {
  const rig = pageRig();

  /** bob sells two files at 5.00 Vesks, each with two cards in the thread. */
  function seller() {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    for (const [id, title] of [['ls_big', 'big.bin'], ['ls_nopath', 'notes.txt']]) {
      fake.add('bob', { type: 'locked-manifest', text: toolMarker(title, 500, id), ts: NOW - 3000 });
      fake.add('bob', { type: 'locked-manifest', text: toolMarker(title, 500, id), ts: NOW - 2000 });
    }
    fake.realListings = [
      { listing_id: 'ls_big', title: 'big.bin', price_cents: 500, seller_handle: 'bob' },
      { listing_id: 'ls_nopath', title: 'notes.txt', price_cents: 500, seller_handle: 'bob' },
    ];
    // 6 MiB bought: above the page's inline cap, the host refuses to inline it.
    fake.buy.ls_big = { unlocked: true, path: '/dl/alice/big.bin' };
    fake.override.file_data_url = (args) => {
      if (args.path === '/dl/alice/big.bin') throw 'file too big for inline view (6291456 bytes > 4194304)';
      return undefined;
    };
    fake.buy.ls_nopath = { unlocked: true, note: 'unlock completed — output path not parsed', stdout: '✔ UNLOCKED ls_nopath' };
    return fake;
  }

  test('a file too large to show, and a reply without a path: paid, where the file is, never offered again', async () => {
    const fake = seller();
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await until(async () => (await page.$$('#chat-msgs button[data-unlock]')).length === 4);

    const big = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_big"]'));
    assert.deepEqual(big, { text: 'paid ⚡ 5.00 Vesks — the file is saved on this device, see its card', kind: 'okay' });
    // The purchase carried the price the user saw.
    assert.deepEqual(named(calls, 'dovovud_buy_unlock').map((c) => c.args), [{ me: 'alice', listingId: 'ls_big', priceCents: 500 }]);
    const nopath = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_nopath"]'));
    assert.deepEqual(nopath, { text: 'paid ⚡ 5.00 Vesks — the file is saved on this device, see its card', kind: 'okay' });

    const paid = ['✓ paid — the file is on this device'];
    await eventually(() => cards(page), [['big.bin', ...paid], ['big.bin', ...paid], ['notes.txt', ...paid], ['notes.txt', ...paid]]);
    assert.deepEqual(await page.$$eval('#chat-msgs .locked-card.paid .lk-sub', (s) => s.map((x) => x.textContent)), [
      'saved at /dl/alice/big.bin', 'saved at /dl/alice/big.bin',
      'saved in your downloads folder — listed in the Files tab', 'saved in your downloads folder — listed in the Files tab',
    ]);
    assert.equal(await page.textContent('#chat-msgs .locked-card.paid .lk-note'),
      'not shown here: file too big for inline view (6291456 bytes > 4194304)');
    assert.equal(await page.$$eval('#chat-msgs button[data-copy-path]', (b) => b.length), 2);

    // Neither the next read of the listings nor a stale button pays again.
    await page.evaluate(async () => {
      const { listings } = await import('/views/chat/locked.js');
      const stale = document.createElement('button');
      stale.dataset.cents = '500';
      await listings.unlock?.('ls_big', stale);
      await listings.unlock?.('ls_nopath', stale);
    });
    await eventually(() => cards(page), [['big.bin', ...paid], ['big.bin', ...paid], ['notes.txt', ...paid], ['notes.txt', ...paid]]);
    assert.equal(named(calls, 'dovovud_buy_unlock').length, 2);

    // "Open in Files" leads to the Files tab, where bought files are listed.
    await page.click('#chat-msgs button[data-open-files="ls_big"]');
    await page.waitForSelector('#tab-files.active');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a purchase whose answer was lost may have gone through; trying again asks first', async () => {
    const fake = seller();
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await until(async () => (await page.$$('#chat-msgs button[data-unlock]')).length === 4);
    for (const [kind, id, title] of [['outcome_unknown', 'ls_big', 'big.bin'], ['timeout', 'ls_nopath', 'notes.txt']]) {
      fake.override.dovovud_buy_unlock = () => { throw hostFailure(kind, 'python3 buy-unlock timed out after 90s'); };
      const t = await toastAfter(page, () => page.click(`#chat-msgs button[data-unlock="${id}"]`));
      assert.deepEqual(t, { text: MAYBE_UNLOCKED, kind: 'err' }, kind);
      await page.waitForSelector(`#chat-msgs button[data-unlock="${id}"]:not([disabled])`);
      // Both cards of the listing say so.
      assert.equal(await page.$$eval('#chat-msgs .locked-card .lk-note', (n) => n.length), kind === 'timeout' ? 4 : 2);
      // The next click asks before anything is bought again; "Don't pay" buys nothing.
      const buys = named(calls, 'dovovud_buy_unlock').length;
      await page.click(`#chat-msgs button[data-unlock="${id}"]`);
      await page.waitForSelector('#dialog:not([hidden])');
      assert.equal(await page.textContent('#dialog-text'), `The last unlock of "${title}" got no answer: it may have gone through. ` +
        'Check the wallet\'s activity first. Try again and pay 5.00 Vesks?');
      assert.equal(await page.textContent('#dialog-ok'), 'Pay 5.00 Vesks');
      const declined = await toastAfter(page, () => page.click('#dialog-cancel'));
      assert.deepEqual(declined, { text: 'unlock cancelled — nothing was paid', kind: '' });
      assert.equal(named(calls, 'dovovud_buy_unlock').length, buys);
    }
    assert.equal(await page.textContent('#chat-msgs .locked-card .lk-note'),
      '⚠ an earlier unlock may have gone through — check the wallet\'s activity before paying again');
    // Agreeing buys once more, at the listed price.
    delete fake.override.dovovud_buy_unlock;
    await page.click('#chat-msgs button[data-unlock="ls_nopath"]');
    await page.waitForSelector('#dialog:not([hidden])');
    const again = await toastAfter(page, () => page.click('#dialog-ok'));
    assert.deepEqual(again, { text: 'paid ⚡ 5.00 Vesks — the file is saved on this device, see its card', kind: 'okay' });
    assert.deepEqual(named(calls, 'dovovud_buy_unlock').at(-1).args, { me: 'alice', listingId: 'ls_nopath', priceCents: 500 });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the host refusing a changed price: nothing paid, and the card shows the new price', async () => {
    const fake = seller();
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await until(async () => (await page.$$('#chat-msgs button[data-unlock]')).length === 4);
    // The seller raised the price between the page's read and the host's.
    fake.override.dovovud_buy_unlock = () => {
      fake.realListings[0].price_cents = 900;
      throw hostFailure('refused', 'price changed — nothing was paid');
    };
    const t = await toastAfter(page, () => page.click('#chat-msgs button[data-unlock="ls_big"]'));
    assert.deepEqual(t, { text: 'unlock failed: price changed — nothing was paid', kind: 'err' });
    await eventually(() => page.$$eval('#chat-msgs button[data-unlock="ls_big"]', (b) => b.map((x) => x.textContent)),
      ['Unlock for 9.00 Vesks', 'Unlock for 9.00 Vesks']);
    assert.equal(named(calls, 'dovovud_buy_unlock').length, 1);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a payment whose outcome is in doubt, or whose text did not follow', () => {
  const rig = pageRig();

  for (const kind of ['timeout', 'outcome_unknown']) {
    test(`chat_pay failing with ${kind}: the value is dropped, the toast sends the user to the wallet's activity`, async () => {
      const fake = peers();
      const { page, calls, problems } = await openWith(rig, fake, 'carol');
      await stage(page, '1');
      fake.override.chat_pay = () => { throw hostFailure(kind, 'veskchat "pay" timed out after 30s'); };
      await page.fill('#cmp-text', 'for lunch');
      const t = await toastAfter(page, () => page.press('#cmp-text', 'Enter'));
      assert.deepEqual(t, {
        text: 'the payment of ⚡ 1.00 Vesks to @carol may have gone through — check the wallet\'s activity before paying again',
        kind: 'err',
      });
      assert.equal(await page.isVisible('#cmp-chip'), false);
      assert.equal(await page.inputValue('#cmp-text'), 'for lunch');
      assert.equal(named(calls, 'chat_send').length, 0);
      // The next Enter sends the text only: nothing is paid again by itself.
      delete fake.override.chat_pay;
      await page.press('#cmp-text', 'Enter');
      await until(async () => named(calls, 'chat_send').length === 1);
      assert.equal(named(calls, 'chat_pay').length, 1);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('paid, then the text send fails: the toast says the payment was made and the text was not', async () => {
    const fake = peers();
    const { page, calls, problems } = await openWith(rig, fake, 'carol');
    const cases = [
      ['exit 1', run(1, '', 'relay down'), '⚡ 1.00 Vesks paid to @carol — the text was not sent: relay down'],
      ['host error', () => { throw 'relay unreachable'; }, '⚡ 1.00 Vesks paid to @carol — the text was not sent: relay unreachable'],
      ['key changed', run(4, '', 'KEY CHANGED for carol'), '⚡ 1.00 Vesks paid to @carol — the text was not sent: send BLOCKED — contact key changed (see banner)'],
    ];
    for (const [name, answer, want] of cases) {
      await stage(page, '1');
      fake.override.chat_send = answer;
      await page.fill('#cmp-text', 'for lunch');
      const pays = named(calls, 'chat_pay').length;
      const t = await toastAfter(page, () => page.press('#cmp-text', 'Enter'));
      assert.deepEqual(t, { text: want, kind: 'err' }, name);
      assert.equal(named(calls, 'chat_pay').length, pays + 1, name);
      assert.equal(await page.isVisible('#cmp-chip'), false, name);
      assert.equal(await page.inputValue('#cmp-text'), 'for lunch', name);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('what the composer holds belongs to its identity and its conversation', () => {
  const rig = pageRig();

  test('saving another identity in the settings closes the chat and drops the staged value', async () => {
    const fake = peers();
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await stage(page, '75');
    assert.equal(await page.isVisible('#cmp-chip'), true);
    await page.click('#btn-account');
    // The drawer fills the identity picker when it opens; choose once it has.
    await page.waitForFunction(() => document.getElementById('btn-export').textContent === 'Export @alice → ~/Downloads');
    await page.selectOption('#set-me', 'dave');
    await page.click('#btn-save-settings');
    await page.waitForSelector('#chat-empty', { state: 'visible' });
    assert.equal(await page.isVisible('#chat-thread-view'), false);
    assert.equal(await page.isVisible('#cmp-chip'), false);
    assert.equal(await page.evaluate(async () => (await import('/views/chat/state.js')).chat.stagedVesks), null);
    // bob's conversation opened again, as dave: nothing staged, Enter pays no one.
    await page.waitForSelector('#drawer:not(.open)', { state: 'attached' });
    await openPeer(page, 'bob');
    await page.fill('#cmp-text', 'hello from dave');
    await page.press('#cmp-text', 'Enter');
    await until(async () => named(calls, 'chat_send').length === 1);
    assert.equal(named(calls, 'chat_pay').length, 0);
    assert.equal(named(calls, 'chat_send')[0].args.me, 'dave');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('each conversation keeps its own text; value and file rows start empty in another', async () => {
    const fake = peers();
    const { page, calls, problems } = await openWith(rig, fake, 'bob');
    await page.fill('#cmp-text', 'for bob only');
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="value"]');
    await page.fill('#val-amt', '40');
    await page.fill('#val-memo', 'rent');
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="file"]');
    await page.fill('#file-path', '/home/alice/bob-contract.pdf');

    await openPeer(page, 'carol');
    assert.equal(await page.inputValue('#cmp-text'), '');
    for (const id of ['#val-amt', '#val-memo', '#file-path', '#lk-price', '#lk-path']) assert.equal(await page.inputValue(id), '', id);
    // Enter with nothing typed for carol sends nothing.
    await page.press('#cmp-text', 'Enter');
    await page.fill('#cmp-text', 'for carol');

    await page.click('#group-list button[data-group="grp_1"]');
    await page.waitForFunction(() => document.getElementById('th-name').textContent === 'crew');
    assert.equal(await page.inputValue('#cmp-text'), '');

    await openPeer(page, 'bob');
    assert.equal(await page.inputValue('#cmp-text'), 'for bob only');
    await page.press('#cmp-text', 'Enter');
    await until(async () => named(calls, 'chat_send').length === 1);
    assert.deepEqual(named(calls, 'chat_send').map((c) => [c.args.to, c.args.text]), [['bob', 'for bob only']]);
    await until(async () => (await page.inputValue('#cmp-text')) === '');

    await openPeer(page, 'carol');
    assert.equal(await page.inputValue('#cmp-text'), 'for carol');
    await openPeer(page, 'bob');
    assert.equal(await page.inputValue('#cmp-text'), '', 'a sent draft does not come back');
    assert.equal(named(calls, 'veskchat_gsend').length, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

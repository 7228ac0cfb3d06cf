// The composer and the header tools against the fake chat tool: staged
// value paying before the text, refused and blocked sends keeping what the
// user typed, files with their own bubble, the local seal of locked content,
// anchoring that never lowers the stored count, verify, emoji and menus.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { FakeChat, NOW, chatSettings, openChatTab, run, toastAfter } from './lib/chat_fake.mjs';
import { UI_DIR, openPage, pageRig, until } from './shell_harness.mjs';

const LOGO = 'data:image/png;base64,' + readFileSync(UI_DIR + '/logo.png').toString('base64');
const SUBST = "KEY SUBSTITUTION DETECTED for pinned peer 'carol' — refused";
const named = (calls, name) => calls.filter((c) => c.name === name);

async function openCarol(rig, fake, settings = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake, settings) });
  await openChatTab(opened.page);
  await opened.page.click('#convo-list button[data-peer="carol"]');
  await until(async () => (await opened.page.$$('#chat-msgs > li')).length > 0);
  return opened;
}

async function stage(page, amount, memo = '') {
  await page.click('#btn-attach');
  await page.click('#cmp-attach-menu [data-row="value"]');
  await page.fill('#val-amt', amount);
  await page.fill('#val-memo', memo);
  return toastAfter(page, () => page.click('#btn-val-ok'));
}

function carol() {
  const fake = new FakeChat();
  fake.add('carol', { text: 'hi', ts: NOW - 60000 });
  return fake;
}

describe('chat composer', () => {
  const rig = pageRig();

  test('a staged value pays first, then the text follows; alone it sends ⚡', async () => {
    const fake = carol();
    const { page, calls, problems } = await openCarol(rig, fake);
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="value"]');
    await page.fill('#val-amt', '0.005');
    assert.equal(await page.textContent('#val-murls'), '≈ 10,000 murls (0.01 Vesks) · 1 Vesks = 1,000,000 murls');
    await page.fill('#val-amt', '0');
    assert.equal(await page.textContent('#val-murls'), '≈ — murls');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-val-ok')), { text: 'enter a Vesks amount', kind: 'err' });
    await page.fill('#val-amt', '0.005');
    await page.fill('#val-memo', '  lunch  ');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-val-ok')),
      { text: '⚡ 0.01 Vesks staged — they fire with your next message', kind: 'okay' });
    assert.equal(await page.isHidden('#cmp-value-row'), true);
    assert.equal(await page.textContent('#cmp-chip-text'), '⚡ 0.01 Vesks attached');
    assert.equal(await page.getAttribute('#cmp-chip-text', 'title'), '≈ 10,000 murls (0.01 Vesks) — fires with your next message');

    await page.fill('#cmp-text', '  for lunch ');
    await page.press('#cmp-text', 'Enter');
    await until(async () => named(calls, 'chat_send').length === 1);
    const order = calls.filter((c) => c.name === 'chat_pay' || c.name === 'chat_send').map((c) => c.args);
    assert.deepEqual(order, [
      { me: 'alice', relay: 'http://r1', tallyd: 'http://127.0.0.1:8823', to: 'carol', cents: 1, memo: 'lunch' },
      { me: 'alice', relay: 'http://r1', tallyd: 'http://127.0.0.1:8823', to: 'carol', text: 'for lunch' },
    ]);
    await until(async () => (await page.inputValue('#cmp-text')) === '');
    assert.equal(await page.isHidden('#cmp-chip'), true);
    await until(async () => (await page.$$('#chat-msgs > li.pay')).length === 1);

    await stage(page, '2');
    await page.click('#btn-cmp-send');
    await until(async () => named(calls, 'chat_send').length === 2);
    assert.equal(named(calls, 'chat_send')[1].args.text, '⚡');
    assert.equal(named(calls, 'chat_pay')[1].args.cents, 200);
    // Nothing to send: no call.
    await page.press('#cmp-text', 'Enter');
    await page.waitForTimeout(150);
    assert.equal(named(calls, 'chat_send').length, 2);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('refused and blocked payments and sends keep the chip and the text', async () => {
    const cases = [
      { name: 'sub-cent amount', amount: '0.004', pay: undefined, send: undefined, toast: 'cents must be positive', banner: false },
      { name: 'tool refuses', amount: '1', pay: run(1, '', 'error: payment refused: 409 insufficient funds'), toast: 'error: payment refused: 409 insufficient funds', banner: false },
      { name: 'pay blocked', amount: '1', pay: run(4, '', SUBST), toast: 'payment BLOCKED — contact key changed (see banner)', banner: true },
      { name: 'send blocked', amount: null, send: run(4, '', SUBST), toast: 'send BLOCKED — contact key changed (see banner)', banner: true },
      { name: 'send fails', amount: null, send: run(1, 'relay said no', ''), toast: 'relay said no', banner: false },
    ];
    for (const c of cases) {
      const fake = carol();
      if (c.pay) fake.override.chat_pay = c.pay;
      if (c.send) fake.override.chat_send = c.send;
      const { page, calls } = await openCarol(rig, fake);
      if (c.amount) await stage(page, c.amount);
      await page.fill('#cmp-text', 'keep me');
      const shown = await toastAfter(page, () => page.press('#cmp-text', 'Enter'));
      assert.deepEqual(shown, { text: c.toast, kind: 'err' }, c.name);
      assert.equal(await page.inputValue('#cmp-text'), 'keep me', c.name);
      if (c.amount) {
        assert.equal(await page.isVisible('#cmp-chip'), true, c.name);
        assert.equal(named(calls, 'chat_send').length, 0, c.name);
      }
      assert.equal(await page.isVisible('#banner'), c.banner, c.name);
      await page.close();
    }
  });

  test('a file sent from the file row shows in the sender\'s own bubble; the row checks its input', async () => {
    const fake = carol();
    fake.files = [{ file_id: 'fid_9', name: 'a-very-long-received-file-name-indeed.png', size: 1, sha256: '' }];
    fake.fileData.set('/home/alice/plim.png', { name: 'plim.png', size: 4096, sha256: '12'.repeat(32), mime: 'image/png', is_image: true, data_url: LOGO, text: null });
    fake.override.file_send = (a) => {
      fake.add('carol', { dir: 'out', type: 'file-manifest', text: '📄 plim.png · 4.0 KB · fid_0c0ffee', ts: Date.now() });
      return run(0, `✔ sent plim.png (4096 bytes, 1 chunk(s)) to @${a.to} · fid_0c0ffee · sha256 1212`);
    };
    const { page, calls } = await openCarol(rig, fake);
    // The cache the picker reads is filled by the first poll.
    await until(async () => named(calls, 'files_list').length > 0);
    await page.waitForTimeout(100);
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="image"]');
    assert.equal(await page.textContent('#file-row-title'), '📷 image');
    assert.deepEqual(await page.$$eval('#file-pick option', (o) => o.map((x) => x.textContent)),
      ['received…', 'a-very-long-received-file-name-ind…']);
    await page.selectOption('#file-pick', 'a-very-long-received-file-name-indeed.png');
    await until(async () => (await page.inputValue('#file-path')) === '/recv/a-very-long-received-file-name-indeed.png');
    await page.fill('#file-path', '');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-file-send')),
      { text: 'give an absolute file path (or pick a received file)', kind: 'err' });
    await page.fill('#file-path', '/home/alice/plim.png');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-file-send')), { text: '📷 image sent', kind: 'okay' });
    assert.deepEqual(named(calls, 'file_send')[0].args, { me: 'alice', relay: 'http://r1', tallyd: 'http://127.0.0.1:8823', to: 'carol', path: '/home/alice/plim.png' });
    assert.equal(await page.isHidden('#cmp-file-row'), true);
    await page.waitForSelector('#chat-msgs li.out img.media-img');
    assert.deepEqual(named(calls, 'file_data_url').map((c) => c.args.path), ['/home/alice/plim.png']);
    assert.equal(await page.textContent('#btn-file-send'), 'Send');

    fake.override.file_send = run(1, '', 'error: no such file: /nope');
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="file"]');
    assert.equal(await page.textContent('#file-row-title'), '📄 file');
    await page.fill('#file-path', '/nope');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-file-send')), { text: 'error: no such file: /nope', kind: 'err' });
    assert.equal(await page.inputValue('#file-path'), '/nope');
    assert.equal(await page.isEnabled('#btn-file-send'), true);
    await page.close();
  });

  test('locked content sealed here sends the marker and shows a locked card with its price', async () => {
    const fake = carol();
    const { page, calls } = await openCarol(rig, fake);
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="locked"]');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-lk-send')), { text: 'set a price in Vesks', kind: 'err' });
    await page.fill('#lk-price', '0.5');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-lk-send')), { text: 'pick a file to seal', kind: 'err' });
    await page.fill('#lk-path', '/home/alice/pics/secret.PNG');
    await page.fill('#lk-preview', ' a teaser ');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-lk-send')),
      { text: '🔒 locked content sent — receiver unlocks with Vesks', kind: 'okay' });
    const text = named(calls, 'chat_send')[0].args.text;
    assert.match(text, /^🔒 locked #lst_local_[0-9a-f]{6} — secret\.PNG · preview: a teaser$/);
    for (const id of ['lk-price', 'lk-preview', 'lk-path']) assert.equal(await page.inputValue('#' + id), '');
    await page.waitForSelector('#chat-msgs li.out .locked-card');
    const card = await page.$eval('#chat-msgs li.out .locked-card', (c) => ({
      blur: c.querySelector('.lk-blur').textContent,
      title: c.querySelector('.lk-title').textContent,
      price: c.querySelector('.pay-badge').textContent,
      button: c.querySelector('button[data-unlock]').textContent,
    }));
    assert.deepEqual(card, { blur: 'a teaser', title: 'secret.PNG', price: '⚡ 0.50 Vesks', button: 'Unlock for 0.50 Vesks' });
    await page.close();
  });

  test('anchor keeps the highest count; verify reads the tool\'s verdict; mute and the name lead on', async () => {
    const fake = carol();
    const { page } = await openCarol(rig, fake);
    fake.anchorCount = 7;
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-th-anchor')), { text: 'conversation anchored on Vesknet', kind: 'okay' });
    fake.anchorCount = 5;
    await toastAfter(page, () => page.click('#btn-th-anchor'));
    assert.equal(await page.textContent('#th-anchor'), 'anchored ✓ 5 msgs · tx 0xfeedbeef00');
    assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')))).anchored.carol, 7);

    fake.override.chat_anchor = run(1, '', 'error: chain unreachable');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-th-anchor')), { text: 'error: chain unreachable', kind: 'err' });
    assert.equal(await page.textContent('#th-anchor'), 'anchor failed');

    assert.deepEqual(await toastAfter(page, () => page.click('#btn-th-verify')), { text: 'merkle root matches the Vesknet anchor', kind: 'okay' });
    assert.equal(await page.textContent('#th-anchor'), 'verified vs chain ✓');
    fake.override.chat_verify = run(0, 'checking…\nroot differs from anchor tx 0xfeed\n\n');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-th-verify')), { text: 'root differs from anchor tx 0xfeed', kind: 'err' });
    assert.equal(await page.textContent('#th-anchor'), 'verification FAILED');

    // Reopening shows the stored anchor again.
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await page.textContent('#th-anchor')) === 'anchored ✓ 7');

    assert.deepEqual(await toastAfter(page, () => page.click('#btn-th-mute')), { text: '@carol muted — no unread badges', kind: '' });
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-th-mute')), { text: '@carol unmuted', kind: '' });
    assert.equal(await page.textContent('#btn-th-mute'), '🔔');

    await page.click('#th-name');
    assert.equal(await page.evaluate(() => document.querySelector('#sidebar [data-tab="contacts"]').classList.contains('active')), true);
    await page.close();
  });

  test('emoji row, menus that close on an outside click, Shift+Enter for a new line', async () => {
    const fake = carol();
    const { page, calls } = await openCarol(rig, fake);
    await page.click('#btn-emoji');
    assert.deepEqual(await page.$$eval('#cmp-emoji button', (b) => b.map((x) => x.textContent)),
      ['😀', '😂', '👍', '🎉', '❤️', '🔥', '👀', '🤙', '⚡', '🔒', '⚓', '🫡']);
    await page.fill('#cmp-text', 'party');
    await page.click('#cmp-emoji button:nth-child(4)');
    assert.equal(await page.inputValue('#cmp-text'), 'party🎉');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cmp-text');
    await page.click('#btn-attach');
    assert.equal(await page.isHidden('#cmp-emoji'), true);
    assert.equal(await page.isVisible('#cmp-attach-menu'), true);
    await page.click('#chat-scroll');
    assert.equal(await page.isHidden('#cmp-attach-menu'), true);

    const h0 = await page.$eval('#cmp-text', (t) => t.offsetHeight);
    await page.press('#cmp-text', 'Shift+Enter');
    await page.type('#cmp-text', 'second line');
    await page.press('#cmp-text', 'Shift+Enter');
    await page.type('#cmp-text', 'third line');
    assert.ok((await page.$eval('#cmp-text', (t) => t.offsetHeight)) > h0);
    assert.equal(named(calls, 'chat_send').length, 0);
    await page.press('#cmp-text', 'Enter');
    await until(async () => named(calls, 'chat_send').length === 1);
    assert.equal(named(calls, 'chat_send')[0].args.text, 'party🎉\nsecond line\nthird line');
    await until(async () => (await page.$eval('#cmp-text', (t) => t.offsetHeight)) === h0);
    await page.close();
  });
});

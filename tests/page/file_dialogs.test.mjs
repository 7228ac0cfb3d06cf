// The "Choose…" buttons, the export buttons and a file dropped on the thread,
// against the fake host: which dialog each asks the host for, where a chosen
// path lands, that an export names no path of the page's, and what a
// cancelled or failed dialog leaves.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, NOW, chatSettings, openChatTab, toastAfter } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';
import { pathsFromUriList } from '../../ui/widgets/file_choice.js';

const named = (calls, name) => calls.filter((c) => c.name === name);

function world() {
  const fake = new FakeChat();
  fake.add('carol', { text: 'hi', ts: NOW - 60000 });
  fake.groups = [{ group_id: 'g1', name: 'crew', creator: 'alice', members: ['alice', 'carol'], member_count: 2 }];
  fake.groupData.set('g1', { msgs: [{ from: 'carol', text: 'yo', ts: NOW - 1000 }], notes: ['· @carol joined'] });
  let picked = [];
  fake.override.pick_file = () => (picked.length ? picked.shift() : { path: null });
  fake.override.export_transcript = (args) => ({ saved: true, name: (args.peer ?? args.groupId) + '-x.' + (args.format === 'json' ? 'json' : 'txt') });
  fake.override.export_activity = () => ({ saved: true, name: 'alice-activity-x.csv' });
  return { fake, pick: (...answers) => { picked = answers; } };
}

async function openCarol(rig, fake) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
  await openChatTab(opened.page);
  await opened.page.click('#convo-list button[data-peer="carol"]');
  await until(async () => (await opened.page.$$('#chat-msgs > li')).length > 0);
  return opened;
}

describe('file dialogs and exports', () => {
  const rig = pageRig();

  test('dropped file URIs become local paths; other schemes and comments do not', () => {
    assert.deepEqual(pathsFromUriList('# from a file manager\r\nfile:///home/a/My%20cat.png\r\nhttps://x/y.png\nfile://localhost/tmp/%E2%9A%A1.txt\nfile://other/z\nnot a uri'),
      ['/home/a/My cat.png', '/tmp/⚡.txt']);
    assert.deepEqual(pathsFromUriList(''), []);
  });

  test('the image and file rows ask for images and any file, and keep a typed path when cancelled', async () => {
    const { fake, pick } = world();
    const { page, calls, problems } = await openCarol(rig, fake);
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="image"]');
    pick({ path: '/home/alice/Pictures/cat.png' });
    await page.click('#btn-file-choose');
    await eventually(() => page.inputValue('#file-path'), '/home/alice/Pictures/cat.png');
    assert.deepEqual(named(calls, 'pick_file').map((c) => c.args), [{ kind: 'image' }]);
    // Choosing stages only: nothing is sent until Send.
    assert.equal(named(calls, 'file_send').length, 0);
    await page.click('#btn-file-send');
    await until(() => named(calls, 'file_send').length === 1);
    assert.equal(named(calls, 'file_send')[0].args.path, '/home/alice/Pictures/cat.png');

    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="file"]');
    await page.fill('#file-path', '/typed/by/hand.pdf');
    await page.click('#btn-file-choose'); // cancelled
    await until(() => named(calls, 'pick_file').length === 2);
    assert.deepEqual(named(calls, 'pick_file')[1].args, { kind: 'any' });
    await eventually(() => page.inputValue('#file-path'), '/typed/by/hand.pdf');

    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="locked"]');
    pick({ path: '/home/alice/secret.txt' });
    await page.click('#btn-lk-choose');
    await eventually(() => page.inputValue('#lk-path'), '/home/alice/secret.txt');
    assert.deepEqual(named(calls, 'pick_file')[2].args, { kind: 'any' });

    fake.override.pick_file = 'file dialogs open only in the Vesk Wallet window';
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-lk-choose')),
      { text: 'file dialogs open only in the Vesk Wallet window', kind: 'err' });
    await eventually(() => page.inputValue('#lk-path'), '/home/alice/secret.txt');
    assert.deepEqual(problems, []);
  });

  test('exports ask the host for text or JSON and never name a path; cancel is silent, a failure a toast', async () => {
    const { fake } = world();
    const { page, calls } = await openCarol(rig, fake);
    assert.equal(await page.isHidden('#th-export-menu'), true);
    await page.click('#btn-th-export');
    assert.equal(await page.getAttribute('#btn-th-export', 'aria-expanded'), 'true');
    assert.deepEqual(await toastAfter(page, () => page.click('#th-export-menu [data-format="text"]')), { text: 'saved carol-x.txt', kind: 'okay' });
    assert.equal(await page.isHidden('#th-export-menu'), true);
    await page.click('#btn-th-export');
    await page.click('#th-export-menu [data-format="json"]');
    await until(() => named(calls, 'export_transcript').length === 2);
    assert.deepEqual(named(calls, 'export_transcript').map((c) => c.args), [
      { me: 'alice', peer: 'carol', format: 'text', notes: [] },
      { me: 'alice', peer: 'carol', format: 'json', notes: [] },
    ]);

    fake.override.export_transcript = { saved: false };
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await page.click('#btn-th-export');
    await page.click('#th-export-menu [data-format="text"]');
    await until(() => named(calls, 'export_transcript').length === 3);
    await until(async () => page.evaluate(() => window.__veskFakeHostWaiting?.() === 0));
    assert.equal(await page.textContent('#toast'), '', 'a cancelled dialog says nothing');

    fake.override.export_transcript = 'could not save carol.txt: write: No space left on device';
    await page.click('#btn-th-export');
    assert.deepEqual(await toastAfter(page, () => page.click('#th-export-menu [data-format="text"]')),
      { text: 'could not save carol.txt: write: No space left on device', kind: 'err' });

    // A group: its id and the notices it showed, as system lines.
    fake.override.export_transcript = (args) => ({ saved: true, name: args.groupId + '.txt' });
    await page.click('#group-list button[data-group="g1"]');
    await until(async () => (await page.textContent('#chat-msgs')).includes('yo'));
    await page.click('#btn-th-export');
    await page.click('#th-export-menu [data-format="text"]');
    await until(() => named(calls, 'export_transcript').length === 5);
    assert.deepEqual(named(calls, 'export_transcript')[4].args, { me: 'alice', groupId: 'g1', format: 'text', notes: ['· @carol joined'] });
    for (const c of named(calls, 'export_transcript')) assert.equal('path' in c.args, false);
  });

  test('a file dropped on the thread is staged in the file row, not sent', async () => {
    const { fake } = world();
    const { page, calls } = await openCarol(rig, fake);
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData('text/uri-list', 'file:///home/alice/My%20cat.png');
      const target = document.getElementById('chat-scroll');
      target.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await eventually(() => page.isVisible('#cmp-file-row'), true);
    assert.equal(await page.inputValue('#file-path'), '/home/alice/My cat.png');
    assert.equal(await page.textContent('#file-row-title'), '📷 image');
    assert.equal(named(calls, 'file_send').length, 0);
    const dropNothing = () => page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData('text/uri-list', 'https://example.com/x.png');
      document.getElementById('chat-scroll').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    assert.deepEqual(await toastAfter(page, dropNothing),
      { text: 'this drop names no file on this computer — use Choose… in the file row', kind: 'err' });
    assert.equal(await page.inputValue('#file-path'), '/home/alice/My cat.png');
  });

  test('the wallet exports its CSV and the Files tab chooses the file to send', async () => {
    const { fake, pick } = world();
    fake.override.files_capable = { capable: true, send_file: true, recv_file: true };
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake, { tallyd: 'http://127.0.0.1:8823' }) });
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-export-csv')), { text: 'saved alice-activity-x.csv', kind: 'okay' });
    assert.deepEqual(named(calls, 'export_activity')[0].args, { me: 'alice', tallyd: 'http://127.0.0.1:8823' });

    await page.click('.nav-item[data-tab="files"]');
    await eventually(() => page.isVisible('#files-live'), true);
    pick({ path: '/home/alice/notes.md' });
    await page.click('#btn-files-choose');
    await eventually(() => page.inputValue('#files-path'), '/home/alice/notes.md');
    assert.deepEqual(named(calls, 'pick_file').at(-1).args, { kind: 'any' });
  });
});

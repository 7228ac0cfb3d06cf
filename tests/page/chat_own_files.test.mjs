// Files the user sent, against the fake chat tool: a file message of the
// user's own that this page cannot read (sent before a reload, or from
// another device) is their own file card, named and sized from what the chat
// tool recorded with it, never the red "not on this device" of a file still
// to come; a send whose record the poll read before the send answered shows
// the file once the page knows where it was sent from.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { FakeChat, NOW, MIN, chatSettings, gate, openChatTab, run } from './lib/chat_fake.mjs';
import { UI_DIR, openPage, pageRig, until } from './shell_harness.mjs';

const LOGO = 'data:image/png;base64,' + readFileSync(UI_DIR + '/logo.png').toString('base64');
const named = (calls, name) => calls.filter((c) => c.name === name);
const NOT_HERE = ['📄', 'attachment', 'file not on this device yet — open Files ↻', true];
const HOSTILE = '<img src=x onerror="window.__pwned=1">.png';

async function openCarol(rig, fake) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
  await openChatTab(opened.page);
  await opened.page.click('#convo-list button[data-peer="carol"]');
  await until(async () => (await opened.page.$$('#chat-msgs > li.msg')).length > 0);
  return opened;
}

/** Each file card of the thread: [icon, name, the line under it, whether it reads as an error]. */
function cards(page) {
  return page.$$eval('#chat-msgs > li.msg .file-card', (els) => els.map((c) => [
    c.querySelector('.fc-ico')?.textContent ?? '', c.querySelector('.fc-name')?.textContent ?? '',
    c.querySelector('.fc-sub')?.textContent ?? '', c.querySelector('.err') !== null]));
}

describe('files the user sent', () => {
  const rig = pageRig();

  test('own files not on this device show as the user\'s cards from their records; others\' stay "not here"', async () => {
    const fake = new FakeChat();
    // As the chat tool records a file it sent: the manifest's name, size and digest beside its text.
    const rows = [
      [{ file_id: 'fid_a1b2c3d4', name: 'report.pdf', size: 5120, sha256: 'ab'.repeat(32), text: '📄 report.pdf · 5.0 KB · fid_a1b2c3d4' },
        ['📕', 'report.pdf', '5.0 KB · sha ababababab…abababab… · sent by you', false]],
      [{ file_id: 'fid_0bad', name: HOSTILE, size: 100, sha256: 'cd'.repeat(32), text: `📄 ${HOSTILE} · 0.1 KB · fid_0bad` },
        ['📄', HOSTILE, '0.1 KB · sha cdcdcdcdcd…cdcdcdcd… · sent by you', false]],
      // An older record with the text alone: its name (blanks and dots in it) and size come from that.
      [{ text: '📄 notes · draft.txt · 1.5 KB · fid_c3d4' }, ['📄', 'notes · draft.txt', '1.5 KB · sent by you', false]],
      // A text the tool did not write names no file: the card still says whose it is, and no error.
      [{ text: 'see fid_e5f6 for the numbers' }, ['📄', 'file', 'sent by you', false]],
    ];
    rows.forEach(([fields], i) => fake.add('carol', { dir: 'out', type: 'file-manifest', ts: NOW - (20 - i) * MIN, ...fields }));
    // carol's file has not arrived here: that one is still to come.
    fake.add('carol', { dir: 'in', type: 'file-manifest', file_id: 'fid_f7a8', name: 'theirs.png', size: 2048, text: '📄 theirs.png · 2.0 KB · fid_f7a8', ts: NOW - MIN });
    const { page, calls, problems } = await openCarol(rig, fake);
    await until(async () => (await page.$$('#chat-msgs .media-loading')).length === 0 && (await cards(page)).length === rows.length + 1);
    assert.deepEqual(await cards(page), [...rows.map(([, want]) => want), NOT_HERE]);
    // The name is text: no element of it, nothing run.
    assert.equal(await page.$$eval('#chat-msgs img', (i) => i.length), 0);
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).__pwned), undefined);
    // Nothing of these was read: there is no path to read them from.
    assert.deepEqual(named(calls, 'file_data_url'), []);
    const serious = (await axeResult(page, '#tab-chat')).violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(serious.map((v) => v.id), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an own file the poll drew before its send answered shows once the send tells the page its path', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'send me the picture?', ts: NOW - 2 * MIN });
    // The tool records the file before it answers; a poll in between reads the record.
    fake.add('carol', { dir: 'out', type: 'file-manifest', file_id: 'fid_0c0ffee', name: 'plim.png', size: 4096, sha256: '12'.repeat(32),
      text: '📄 plim.png · 4.0 KB · fid_0c0ffee', ts: NOW - MIN });
    fake.fileData.set('/home/alice/plim.png', { name: 'plim.png', size: 4096, sha256: '12'.repeat(32), mime: 'image/png', is_image: true, data_url: LOGO, text: null });
    fake.override.file_send = (a) => run(0, `✔ sent plim.png (4096 bytes, 1 chunk(s)) to @${a.to} · fid_0c0ffee · sha256 1212`);
    const { page, calls } = await openCarol(rig, fake);
    await until(async () => (await cards(page)).length === 1);
    assert.deepEqual(await cards(page), [['📄', 'plim.png', '4.0 KB · sha 1212121212…12121212… · sent by you', false]]);

    const held = gate();
    fake.gates.file_send = held;
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="image"]');
    await page.fill('#file-path', '/home/alice/plim.png');
    await page.click('#btn-file-send');
    await until(() => named(calls, 'file_send').length === 1);
    held.open();
    await page.waitForSelector('#chat-msgs li.out img.media-img');
    assert.deepEqual(named(calls, 'file_data_url').map((c) => c.args.path), ['/home/alice/plim.png']);
    assert.deepEqual(await cards(page), []);
    await page.close();
  });
});

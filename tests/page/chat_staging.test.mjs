// Files that come as bytes only: dropped from another program or pasted as a
// picture, they are staged by the host and offered in the file or image row.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, NOW, chatSettings, openChatTab, toastAfter } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';
import { base64Of, stageRefusal } from '../../ui/format/file_bytes.js';

const named = (calls, name) => calls.filter((c) => c.name === name);

async function openCarol(rig) {
  const fake = new FakeChat();
  fake.add('carol', { text: 'hi', ts: NOW - 60000 });
  fake.override.stage_attachment = (args) => ({ path: '/home/alice/.staging/0a1b-' + args.name });
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
  await openChatTab(opened.page);
  await opened.page.click('#convo-list button[data-peer="carol"]');
  await until(async () => (await opened.page.$$('#chat-msgs > li')).length > 0);
  return { fake, ...opened };
}

/** Drops a file with bytes and no file: URI on the thread. */
const dropBytes = (page, name, type, text) => page.evaluate(([n, t, body]) => {
  const dt = new DataTransfer();
  dt.items.add(new File([body], n, { type: t }));
  const target = document.getElementById('chat-scroll');
  target.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
  target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
}, [name, type, text]);

/** Pastes into the composer: a text, or a file of a type. */
const paste = (page, what) => page.evaluate(([kind, body]) => {
  const dt = new DataTransfer();
  if (kind === 'text') dt.setData('text/plain', body);
  else dt.items.add(new File([body], 'image.png', { type: 'image/png' }));
  const box = document.getElementById('cmp-text');
  const e = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
  box.dispatchEvent(e);
  return e.defaultPrevented;
}, what);

describe('bytes-only drops and pasted images', () => {
  test('base64 and the size rules', () => {
    assert.equal(base64Of(new TextEncoder().encode('<b>&')), Buffer.from('<b>&').toString('base64'));
    const big = new Uint8Array(100000).map((_, i) => i % 251);
    assert.equal(base64Of(big), Buffer.from(big).toString('base64'));
    assert.match(stageRefusal(0) ?? '', /empty/);
    assert.match(stageRefusal(4 * 1024 * 1024 + 1) ?? '', /larger than 4 MiB/);
    assert.equal(stageRefusal(4 * 1024 * 1024), null);
  });

  const rig = pageRig();

  test('a dropped file with bytes and no path is staged into the row, never sent', async () => {
    const { page, calls } = await openCarol(rig);
    await dropBytes(page, 'photo <1>.png', 'image/png', 'PNG');
    await eventually(() => page.isVisible('#cmp-file-row'), true);
    await eventually(() => page.inputValue('#file-path'), '/home/alice/.staging/0a1b-photo <1>.png');
    assert.equal(await page.textContent('#file-row-title'), '📷 image');
    assert.deepEqual(named(calls, 'stage_attachment')[0].args, { name: 'photo <1>.png', data: Buffer.from('PNG').toString('base64') });
    assert.equal(named(calls, 'file_send').length, 0);
  });

  test('an empty drop stages nothing; a host refusal is a toast', async () => {
    const { page, calls, fake } = await openCarol(rig);
    assert.deepEqual(await toastAfter(page, () => dropBytes(page, 'e.txt', 'text/plain', '')),
      { text: 'the dropped file is empty — nothing was attached', kind: 'err' });
    assert.equal(named(calls, 'stage_attachment').length, 0);
    fake.override.stage_attachment = 'cannot stage the dropped file: write: No space left on device';
    assert.deepEqual(await toastAfter(page, () => dropBytes(page, 'n.txt', 'text/plain', 'x')),
      { text: 'cannot stage the dropped file: write: No space left on device', kind: 'err' });
    assert.equal(await page.isVisible('#cmp-file-row'), false);
  });

  test('a pasted image is offered in the image row and the text stays; a text paste stays a text paste', async () => {
    const { page, calls } = await openCarol(rig);
    await page.fill('#cmp-text', 'look');
    assert.equal(await paste(page, ['text', ' here']), false, 'a text paste is the box\'s own');
    assert.equal(named(calls, 'stage_attachment').length, 0);
    assert.equal(await paste(page, ['image', 'PNG']), true);
    await eventually(() => page.inputValue('#file-path'), '/home/alice/.staging/0a1b-image.png');
    assert.equal(await page.textContent('#file-row-title'), '📷 image');
    assert.equal(await page.inputValue('#cmp-text'), 'look');
    assert.equal(named(calls, 'file_send').length + named(calls, 'chat_send').length, 0);
  });
});

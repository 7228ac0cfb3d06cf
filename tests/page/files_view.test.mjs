// The files tab against a fake host: the stub until the chat tool can
// transfer files, the send card, the received list with its anchor marks, the
// file context card, hostile texts, axe and a screenshot.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import {
  ALICE, FakeContacts, HOSTILE, RELAY, TALLYD, assertAxeClean, clickForToast, injected, shotPath,
} from './lib/contacts_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { callNames, openPage, pageRig, until } from './shell_harness.mjs';

const SHA = '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08';
const TX = '0x5e1f0c0ffee0123456789abcdefdeadbeef4242';

/** The rows as the user reads them: name, size and age, from line, anchor mark and its class. */
const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#files-list > li')].map((li) => {
  const row = li.querySelector('.fl-row');
  if (!row) return li.textContent;
  const mark = row.querySelector('.fl-anchor');
  return [row.querySelector('.fl-name').textContent, row.querySelector('.fl-size').textContent,
    row.querySelector('.fl-from').textContent, mark.textContent, mark.className];
}));

const panels = (page) => page.evaluate(() => ({
  stub: !document.getElementById('files-stub').hidden,
  live: !document.getElementById('files-live').hidden,
}));

const sendLine = (page) => page.evaluate(() => {
  const el = document.getElementById('files-send-result');
  return { text: el.textContent, cls: el.className, ok: el.querySelector('.fl-ok')?.textContent ?? null };
});

describe('files view', () => {
  const rig = pageRig();
  let fake;
  beforeEach(() => {
    // Times from the moment each test starts: a constant of the file's load would age
    // by the time a late test in a long run reads "5m ago".
    const now = Date.now();
    fake = new FakeContacts();
    fake.contacts = [
      { handle: 'bob', fingerprint: 'BBBB-2222-CC', id_code: 'plim-bbbb-22', source: 'invite', since_ts: now, relay: RELAY },
      { handle: 'carol', fingerprint: 'CCCC-3333-DD', id_code: 'plim-cccc-33', source: 'code', since_ts: now, relay: RELAY },
    ];
    fake.entries = [
      { file_id: 'fid_aaaa1111', name: 'plan.pdf', size: 12_800, sha256: SHA, from: 'bob', mtime_ms: now - 5 * 60_000,
        anchor_tx: TX, anchor_err: null },
      { file_id: 'fid_bbbb2222', name: 'notes.txt', size: 0, sha256: '', from: null, mtime_ms: now - 2 * 3_600_000,
        anchor_tx: null, anchor_err: 'chain unreachable: connection refused by 127.0.0.1:9000' },
      { file_id: 'fid_cccc3333', name: 'pic.png', size: 2048, sha256: SHA, from: 'carol', mtime_ms: now - 3 * 86_400_000,
        anchor_tx: null, anchor_err: null },
      { name: 'scanned.bin', path: '/data/downloads/alice/scanned.bin', size: 1536, mtime_ms: now - 60_000 },
    ];
  });

  async function openFiles(opts = {}) {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: ALICE, ...opts });
    assert.equal(opened.route, 'main');
    await opened.page.click('#sidebar [data-tab="files"]');
    return opened;
  }

  /**
   * Waits for the list's first draw and for every call the start made: the
   * wallet's first refresh toasts its own error here (this host has no
   * ledger), and would otherwise stand in for the toast a test waits for.
   */
  const waitList = async (page) => {
    await until(async () => !(await page.$('#files-list .skel-row')));
    await hostIdle(page);
  };
  /** The same for the stub, shown once the capability check has answered. */
  const waitStub = async (page) => {
    await until(async () => (await panels(page)).stub);
    await hostIdle(page);
  };

  test('without file transfer the tab is a stub and lists nothing; re-check turns it live', async () => {
    fake.capable = { capable: false, send_file: true, recv_file: false };
    const { page, calls } = await openFiles();
    await until(async () => callNames(calls).includes('files_capable'));
    await waitStub(page);
    assert.deepEqual(await panels(page), { stub: true, live: false });
    assert.equal(await page.textContent('#files-stub .fl-stub-title'), 'Files are coming online');
    assert.deepEqual(await clickForToast(page, '#btn-files-recheck'),
      { text: 'not yet — veskchat has no send-file', err: false, okay: false });
    await hostIdle(page);
    assert.ok(!callNames(calls).some((n) => n === 'files_list' || n === 'files_recv'));

    fake.failures.files_capable = 'no veskchat home';
    await clickForToast(page, '#btn-files-recheck');
    assert.deepEqual(await panels(page), { stub: true, live: false }, 'a failed check counts as not capable');
    delete fake.failures.files_capable;

    fake.capable = { capable: true, send_file: true, recv_file: true };
    assert.deepEqual(await clickForToast(page, '#btn-files-recheck'),
      { text: 'files support detected — tab live', err: false, okay: true });
    assert.deepEqual(await panels(page), { stub: false, live: true });
    await waitList(page);
    assert.equal((await rows(page)).length, 4);
    await page.close();
  });

  test('received files: pull first, then the list with size, age, sender, digest and anchor mark', async () => {
    const { page, calls } = await openFiles();
    await waitList(page);
    const names = callNames(calls);
    assert.ok(names.indexOf('files_recv') < names.indexOf('files_list'), 'pending files are pulled before listing');
    assert.deepEqual(calls.find((c) => c.name === 'files_recv').args, { me: 'alice', relay: RELAY, tallyd: TALLYD });
    assert.deepEqual(calls.find((c) => c.name === 'files_list').args, { me: 'alice' });
    assert.deepEqual(await rows(page), [
      ['plan.pdf', '12.5 KB · 5m', 'from @bob · sha 9f86d08188…', '⚓ tx 0x5e1f0c0f…beef4242', 'fl-anchor tx'],
      ['notes.txt', '2h', 'from @?', '⚓ chain unreachable: connection …', 'fl-anchor err'],
      ['pic.png', '2.0 KB · 3d', 'from @carol · sha 9f86d08188…', '⚓ pending', 'fl-anchor pending'],
      ['scanned.bin', '1.5 KB · 1m', 'from @?', '⚓ pending', 'fl-anchor pending'],
    ]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('ul#files-list > li > button.fl-row').length), 4);
    await page.close();
  });

  test('a failed pull still lists; an empty or failing list shows one dim row', async () => {
    fake.failures.files_recv = 'recv-files timed out after 120 s';
    const { page } = await openFiles();
    await waitList(page);
    assert.equal((await rows(page)).length, 4);
    fake.entries = [];
    await page.click('#btn-files-refresh');
    await until(async () => (await rows(page)).length === 1);
    assert.deepEqual(await rows(page), ['nothing received yet — inbound files land here sha256-verified + anchored']);
    fake.failures.files_list = 'files: ' + 'q'.repeat(300);
    await page.click('#btn-files-refresh');
    await until(async () => String((await rows(page))[0]).startsWith('files: '));
    assert.deepEqual(await rows(page), [('files: ' + 'q'.repeat(300)).slice(0, 120)]);
    await page.close();
  });

  test('send: recipient from pinned contacts, the path checked, the result line', async () => {
    const { page, calls } = await openFiles();
    await waitList(page);
    const options = () => page.evaluate(() => [...document.querySelectorAll('#files-to option')].map((o) => [o.value, o.textContent]));
    assert.deepEqual(await options(), [['bob', '@bob'], ['carol', '@carol']]);
    await page.selectOption('#files-to', 'carol');
    assert.deepEqual(await clickForToast(page, '#btn-files-send'), { text: 'give an absolute file path', err: false, okay: false });
    await page.fill('#files-path', '  /home/alice/plan.pdf ');
    await page.click('#btn-files-send');
    await until(async () => (await sendLine(page)).ok !== null);
    assert.deepEqual(calls.find((c) => c.name === 'file_send').args,
      { me: 'alice', to: 'carol', path: '/home/alice/plan.pdf', relay: RELAY, tallyd: TALLYD });
    assert.deepEqual(await sendLine(page), {
      text: '✔ sent ✔ sent a.txt (3 bytes, 1 chunk(s)) to @bob · fid_1234 · sha256 abc', cls: 'fl-result', ok: '✔ sent',
    });
    assert.equal(await page.inputValue('#files-path'), '');

    fake.sendReply = { code: 1, ok: false, stdout: '', stderr: 'error: file too big: 9000000 bytes > 8388608 (8 MiB)' };
    await page.fill('#files-path', '/home/alice/big.iso');
    await page.click('#btn-files-send');
    await until(async () => (await sendLine(page)).text.startsWith('✘'));
    assert.deepEqual(await sendLine(page),
      { text: '✘ error: file too big: 9000000 bytes > 8388608 (8 MiB)', cls: 'fl-result err', ok: null });
    assert.equal(await page.inputValue('#files-path'), '/home/alice/big.iso');
    fake.failures.file_send = 'no such file: /nope';
    await page.click('#btn-files-send');
    await until(async () => (await sendLine(page)).text === '✘ no such file: /nope');

    // The contacts go away: the selector offers only the hint, and Send says why.
    fake.contacts = [];
    await page.click('#btn-files-recheck');
    await until(async () => (await options(page)).length === 1);
    assert.deepEqual(await options(), [['', '— pin a contact first —']]);
    assert.deepEqual(await clickForToast(page, '#btn-files-send'), { text: 'pick a pinned contact', err: false, okay: false });
    await page.close();
  });

  test('a selected file fills the context pane, scan entries by name', async () => {
    const { page } = await openFiles();
    await waitList(page);
    const card = () => page.evaluate(() => [...document.querySelectorAll('#cx-body .cx-card')].map((c) => ({
      title: c.querySelector('.card-title').textContent,
      rows: [...c.querySelectorAll('.cx-row')].map((r) => [r.children[0].textContent, r.children[1].textContent]),
      notes: [...c.querySelectorAll('p')].map((p) => [p.textContent, p.className]),
    })));
    await page.click('#files-list .fl-row[data-key="fid_aaaa1111"]');
    assert.deepEqual(await card(), [
      { title: 'plan.pdf', rows: [['from', '@bob'], ['size', '12.5 KB'], ['sha256', '9f86d081884c…b0f00a08'], ['received', '5m ago']], notes: [] },
      { title: 'Anchor-on-receive', rows: [['tx', '0x5e1f0c0ffe…beef4242']], notes: [] },
    ]);
    await page.click('#files-list .fl-row[data-key="fid_bbbb2222"]');
    assert.deepEqual((await card())[0].rows, [['from', '?'], ['size', '—'], ['sha256', ''], ['received', '2h ago']]);
    assert.deepEqual((await card())[1].notes, [['chain unreachable: connection refused by 127.0.0.1:9000', 'err small']]);
    await page.click('#files-list .fl-row[data-key="scanned.bin"]');
    assert.equal((await card())[0].title, 'scanned.bin');
    assert.deepEqual((await card())[1].notes, [['⚓ pending', 'dim small']]);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#files-list [aria-current="true"]')]
      .map((b) => b.getAttribute('data-key'))), ['scanned.bin']);
    await page.close();
  });

  test('hostile names, senders, digests, anchors and tool output stay text', async () => {
    fake.contacts = [{ handle: HOSTILE, source: 'code' }];
    fake.entries = [
      { file_id: HOSTILE, name: HOSTILE, size: 10, sha256: HOSTILE, from: HOSTILE, mtime_ms: Date.now(), anchor_tx: HOSTILE },
      { file_id: 'fid_2', name: 'x', from: 'bob', anchor_err: HOSTILE },
    ];
    fake.sendReply = { code: 0, ok: true, stdout: HOSTILE, stderr: '' };
    const { page, calls } = await openFiles();
    await waitList(page);
    assert.equal(await page.textContent('#files-list .fl-name'), HOSTILE);
    assert.equal(await page.textContent('#files-to option'), '@' + HOSTILE);
    await page.click('#files-list .fl-row');
    assert.equal(await page.textContent('#cx-body .card-title'), HOSTILE);
    await page.click('#files-list li:nth-child(2) .fl-row');
    await page.fill('#files-path', '/tmp/a');
    await page.click('#btn-files-send');
    await until(async () => (await sendLine(page)).ok !== null);
    assert.equal(calls.find((c) => c.name === 'file_send').args.to, HOSTILE);
    fake.sendReply = { code: 1, ok: false, stdout: '', stderr: HOSTILE };
    await page.fill('#files-path', '/tmp/a');
    await page.click('#btn-files-send');
    await until(async () => (await sendLine(page)).text.startsWith('✘'));
    // Every reply drawn; markup that became elements would be there now (the check counts them, not only their handlers).
    await hostIdle(page);
    assert.equal(await injected(page), false);
    await page.close();
  });

  test('axe finds nothing serious on the stub or the live tab; screenshots at 1280x800', async () => {
    fake.capable = { capable: false };
    const { page } = await openFiles();
    await waitStub(page);
    await assertAxeClean(page);
    await page.screenshot({ path: await shotPath('files-stub-1280x800.png') });
    fake.capable = { capable: true };
    await clickForToast(page, '#btn-files-recheck');
    await waitList(page);
    await page.click('#files-list .fl-row[data-key="fid_aaaa1111"]');
    await page.fill('#files-path', '/home/alice/plan.pdf');
    await page.click('#btn-files-send');
    await until(async () => (await sendLine(page)).ok !== null);
    await assertAxeClean(page);
    // Ids are the views' handles on the document: none may be used twice.
    assert.deepEqual(await page.evaluate(() => {
      const seen = new Set();
      return [...document.querySelectorAll('[id]')].map((el) => el.id).filter((id) => seen.has(id) || !seen.add(id));
    }), []);
    await page.screenshot({ path: await shotPath('files-1280x800.png') });
    await page.close();
  });
});

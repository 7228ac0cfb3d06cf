// Exports end to end: the real page on the development server, whose save
// dialogs are answered with a folder of the test's (--answer-save-dialogs),
// the host's export commands, a history file with a payment, a file and a
// system line, and the reference ledger for the wallet's CSV.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchChromium, startDevServer } from './lib/devserver.mjs';
import { json, startService } from './lib/rig.mjs';
import { until } from './shell_harness.mjs';

const T0 = Date.UTC(2027, 0, 3, 11, 0, 0);

describe('exports against the host', { skip: process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)' }, () => {
  let work;
  let saved;
  let ledger;
  let server;
  let chromium;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'vesk-exports-e2e-'));
    saved = join(work, 'saved');
    await mkdir(saved);
    ledger = await startService('ledger.py', join(work, 'ledger'));
    const alice = await json(ledger.url + '/agents', { handle: 'alice' });
    await json(ledger.url + '/agents', { handle: 'bob' });
    const home = join(work, 'veskchat');
    await mkdir(join(home, 'data/identities'), { recursive: true });
    await writeFile(join(home, 'veskchat.py'), '# stand-in: the host only looks for this file here\n');
    await writeFile(join(home, 'data/identities/alice.json'), JSON.stringify({
      handle: 'alice', x25519_pub: 'a'.repeat(64), ed25519_pub: 'b'.repeat(64),
      tallyd: { agent_id: alice.agent_id, api_secret: alice.api_secret },
    }));
    await mkdir(join(home, 'data/history/alice'), { recursive: true });
    await writeFile(join(home, 'data/history/alice/bob.json'), JSON.stringify({
      peer: 'bob', convo_id: 'cv_bob', msgs: [
        { ts: T0, type: 'msg', dir: 'in', ctr: 1, text: 'hello <img src=x onerror=alert(1)>' },
        { ts: T0 + 60000, type: 'payment', dir: 'in', ctr: 2, cents: 250, verified: true, memo: 'lunch', receipt_id: 'rc_real',
          text: '⚡ bob sent you 999.00 B-VESKS · settle id rc_real' },
        { ts: T0 + 120000, type: 'file-manifest', dir: 'in', ctr: 3, name: 'plan.pdf', size: 2048, file_id: 'fid_ab', text: '📄 plan.pdf fid_ab' },
        { ts: T0 + 180000, type: 'key-change', dir: 'in', ctr: 4, text: "@bob's key changed" },
      ],
    }));
    server = await startDevServer({ VESKCHAT_HOME: home, TZ: 'UTC' }, ['--answer-save-dialogs', saved]);
    // More receipts than the wallet shows, some with texts a spreadsheet would run.
    await server.invoke('tallyd_topup', { tallyd: ledger.url, handle: 'alice', cents: 10000 });
    const memos = ['=HYPERLINK("http://evil")', 'rent, "march"', '+1 cmd', '@SUM(A1)', '-2'];
    for (let i = 0; i < 17; i += 1) {
      await server.invoke('tallyd_transfer', { tallyd: ledger.url, fromHandle: 'alice', toHandle: 'bob', cents: 100 + i, memo: memos[i % memos.length] });
    }
    chromium = await launchChromium();
  });

  after(async () => {
    await chromium?.close();
    await server?.stop();
    await ledger?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  async function open(tab) {
    const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript((tallyd) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('veskwallet.settings', JSON.stringify({ me: 'alice', tallyd, relays: ['http://127.0.0.1:9'], relay: 'http://127.0.0.1:9' }));
        sessionStorage.setItem('seeded', '1');
      }
    }, ledger.url);
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.route === 'main', null, { timeout: 15000 });
    if (tab) await page.click(`.nav-item[data-tab="${tab}"]`);
    return page;
  }

  /** The saved file whose name matches, once it is there. */
  const savedFile = async (pattern) => {
    await until(async () => (await readdir(saved)).some((n) => pattern.test(n)));
    const name = /** @type {string} */ ((await readdir(saved)).find((n) => pattern.test(n)));
    return { name, text: await readFile(join(saved, name), 'utf8') };
  };

  test('the conversation\'s transcript holds its payment, file and system line as the thread shows them', async () => {
    const page = await open('chat');
    await page.click('#convo-list button[data-peer="bob"]');
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 4);
    await page.click('#btn-th-export');
    await page.click('#th-export-menu [data-format="text"]');
    const { name, text } = await savedFile(/^bob-\d{4}-\d{2}-\d{2}\.txt$/);
    await page.waitForFunction((n) => document.getElementById('toast').textContent === 'saved ' + n, name);
    const lines = text.split('\n');
    assert.match(lines[0], /^Conversation of @alice with @bob · exported .* · 4 entries$/);
    assert.deepEqual(lines.slice(2, 6), [
      '2027-01-03 11:00:00 +00:00  @bob: hello <img src=x onerror=alert(1)>',
      '2027-01-03 11:01:00 +00:00  @bob: ⚡ bob sent you 2.50 Vesks — lunch (confirmed by the ledger · receipt rc_real)',
      '2027-01-03 11:02:00 +00:00  @bob: 📄 file: plan.pdf (2.0 KB)',
      "2027-01-03 11:03:00 +00:00  system: — @bob's key changed",
    ]);
    assert.ok(!text.includes('999'), 'the payer\'s written sum never counts');

    await page.click('#btn-th-export');
    await page.click('#th-export-menu [data-format="json"]');
    const machine = JSON.parse((await savedFile(/^bob-\d{4}-\d{2}-\d{2}\.json$/)).text);
    assert.deepEqual(machine.messages.map((m) => m.kind), ['message', 'payment', 'file', 'system']);
    assert.equal(machine.messages[1].payment.cents, 250);
    await page.close();
  });

  test('the wallet\'s CSV holds every receipt, quoted, with formula-like cells neutralised', async () => {
    const page = await open('wallet');
    await page.waitForFunction(() => document.querySelectorAll('#feed li').length === 15, null, { timeout: 15000 });
    await page.click('#btn-export-csv');
    const { text } = await savedFile(/^alice-activity-\d{4}-\d{2}-\d{2}\.csv$/);
    const rows = text.split('\r\n');
    assert.equal(rows[0], 'time,direction,counterparty,amount,memo,receipt_id,kind');
    assert.equal(rows.at(-1), '', 'every row ends in CRLF');
    assert.equal(rows.length - 2, 18, 'the top-up and all 17 transfers, not only the 15 shown');
    assert.match(rows[1], /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z,in,,100\.00,paper top-up,rc_\w+,topup$/);
    const memoCells = rows.slice(2, 7).map((r) => r.replace(/^[^,]*,out,[^,]*,\d+\.\d{2},/, '').replace(/,rc_\w+,transfer$/, ''));
    assert.deepEqual(memoCells, [
      '"\'=HYPERLINK(""http://evil"")"',
      '"rent, ""march"""',
      '"\'+1 cmd"',
      '"\'@SUM(A1)"',
      '"\'-2"',
    ]);
    assert.match(rows[2], /^[^,]+,out,[^,]+,1\.00,/);
    await page.close();
  });
});

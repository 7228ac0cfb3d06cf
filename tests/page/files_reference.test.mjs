// The files tab end to end: alice sends a file to her pinned contact bob from
// the real page; bob's page pulls it through the reference relay and lists it
// with the transaction that anchored its digest on the reference chain.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { openAs, settingsFor, stackRig } from './lib/contacts_stack.mjs';
import { shotPath } from './lib/contacts_fake.mjs';
import { until } from './shell_harness.mjs';

const sendLine = (page) => page.evaluate(() => document.getElementById('files-send-result').textContent);

describe('files against the reference chat tool, relay and chain', { skip: process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)' }, () => {
  const rig = stackRig('vesk-files-e2e-', ['alice', 'bob']);

  async function filesAs(me) {
    const opened = await openAs(rig.chromium.browser, rig.server.url, settingsFor(rig.stack, me));
    assert.equal(await opened.page.evaluate(() => document.documentElement.dataset.route), 'main');
    await opened.page.click('#sidebar [data-tab="files"]');
    await opened.page.waitForSelector('#files-live', { state: 'visible', timeout: 30000 });
    await until(async () => !(await opened.page.$('#files-list .skel-row')), 60000);
    return opened;
  }

  test('a file sent to a pinned contact is listed on the other side with its anchor', async () => {
    const content = 'quarterly plan — ⚓ anchored\n'.repeat(40);
    const file = join(rig.work, 'plan.txt');
    await writeFile(file, content);
    const sha = createHash('sha256').update(content).digest('hex');

    const { page: alice, problems } = await filesAs('alice');
    assert.deepEqual(await alice.evaluate(() => [...document.querySelectorAll('#files-to option')].map((o) => o.value)), ['']);
    // Pin bob through the contacts tab, then the selector offers him.
    await alice.click('#sidebar [data-tab="contacts"]');
    await alice.fill('#contact-input', 'bob');
    await alice.click('#btn-resolve');
    await until(async () => (await alice.textContent('#resolve-result')).startsWith('resolved'), 30000);
    await alice.click('#sidebar [data-tab="files"]');
    await until(async () => (await alice.inputValue('#files-to')) === 'bob', 30000);
    await alice.fill('#files-path', file);
    await alice.click('#btn-files-send');
    await until(async () => /^[✔✘]/.test(await sendLine(alice)), 60000);
    const sent = await sendLine(alice);
    assert.match(sent, /^✔ sent .*✔ sent plan\.txt \(\d+ bytes, 1 chunk\(s\)\) to @bob · fid_\w+/);
    assert.equal(await alice.inputValue('#files-path'), '');
    assert.deepEqual(problems, []);
    await alice.close();

    const { page: bob } = await filesAs('bob');
    const row = await bob.evaluate(() => {
      const r = document.querySelector('#files-list .fl-row');
      return r && [r.querySelector('.fl-name').textContent, r.querySelector('.fl-size').textContent,
        r.querySelector('.fl-from').textContent, r.querySelector('.fl-anchor').textContent, r.querySelector('.fl-anchor').className];
    });
    assert.ok(row, 'bob lists a received file');
    assert.deepEqual(row.slice(0, 3), ['plan.txt', (Buffer.byteLength(content) / 1024).toFixed(1) + ' KB · now',
      'from @alice · sha ' + sha.slice(0, 10) + '…']);
    assert.match(row[3], /^⚓ tx 0x[0-9a-f]{8}…[0-9a-f]{8}$/);
    assert.equal(row[4], 'fl-anchor tx');

    // The transaction shown is the one the chat tool recorded for this digest.
    const index = JSON.parse((await rig.stack.tool(['files', '--json', '--as', 'bob'])).stdout);
    const entry = Object.values(index).find((e) => e.sha256 === sha);
    assert.ok(entry && entry.anchor && entry.anchor.tx, 'the tool anchored the digest');
    await bob.click('#files-list .fl-row');
    const cx = await bob.evaluate(() => [...document.querySelectorAll('#cx-body .cx-row')].map((r) =>
      [r.children[0].textContent, r.children[1].textContent, r.querySelector('[title]')?.getAttribute('title') ?? null]));
    assert.deepEqual(cx.map((r) => r[0]), ['from', 'size', 'sha256', 'received', 'tx']);
    assert.equal(cx[0][1], '@alice');
    assert.equal(cx[2][2], sha);
    assert.equal(cx[4][2], entry.anchor.tx);
    await bob.screenshot({ path: await shotPath('files-reference-1280x800.png') });
    await bob.close();
  });
});

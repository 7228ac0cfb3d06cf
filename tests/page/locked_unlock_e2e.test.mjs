// Locked content end to end against the reference stack, second pass: a
// bought file above the page's 4 MiB inline cap leaves a paid card that says
// where the file is and is never offered for payment again, and a price the
// seller changes while the user's dialog is open is refused by the host
// before anything is paid.
import assert from 'node:assert/strict';
import { stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { lockedMarker, useLockedStack } from './lib/locked_stack.mjs';
import { nextToast, openStackPage } from './lib/market_stack.mjs';
import { PYTHON, runProgram } from './lib/rig.mjs';
import { until } from './shell_harness.mjs';

const SKIP = process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)';
const BIG_BYTES = 6 * 1024 * 1024;

describe('a paid unlock stays paid, and only the agreed price is paid', { skip: SKIP }, () => {
  const rig = useLockedStack(2000);
  /**
   * bob changes a listing's price. The social server has no way to reprice a
   * listing, so the test writes the seller's new price into its store.
   */
  const reprice = async (id, cents) => {
    const db = join(rig.stack.work, 'stack', 'social', 'social.sqlite');
    const script = 'import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n' +
      'n = c.execute("UPDATE listings SET price_cents = ? WHERE listing_id = ?", (int(sys.argv[2]), sys.argv[3])).rowcount\n' +
      'c.commit()\nsys.exit(0 if n == 1 else 3)\n';
    const res = await runProgram(PYTHON, ['-c', script, db, String(cents), id]);
    assert.equal(res.code, 0, res.err);
  };

  test('a 6 MiB file is paid once and shown as paid; a price changed under the dialog is refused', { timeout: 280000 }, async (t) => {
    if (rig.skip) return t.skip(rig.skip);
    const { page, problems } = await openStackPage(rig.stack, { ...rig.stack.settings('alice'), comms_seeded: true });
    // As in the price test: once the group list is drawn again after the tools
    // are known, the listings read has been asked for.
    await until(async () => (await page.textContent('#community-channels .mode-chip')) === 'live', 60000);
    await page.evaluate(() => document.getElementById('group-list').replaceChildren());
    await page.click('#sidebar [data-tab="chat"]');
    await page.waitForSelector('#group-list li', { timeout: 60000 });
    const svc = { relay: rig.stack.url.relay, tallyd: rig.stack.url.ledger };
    /** bob lists a file at `cents` (the tool sends alice the card) and returns the listing id. */
    const list = async (name, body, cents) => {
      const file = join(rig.stack.work, name);
      await writeFile(file, body);
      const sold = await rig.host(page, 'dovovud_send_locked', { me: 'bob', to: 'alice', path: file, priceCents: cents, title: name, previewText: '' });
      assert.match(sold.listing_id, /^ls_\w+$/);
      return sold.listing_id;
    };
    const say = async (text) => assert.equal((await rig.host(page, 'chat_send', { me: 'bob', to: 'alice', text, ...svc })).code, 0);
    const unlockButtons = (id) => page.$$eval(`#chat-msgs button[data-unlock="${id}"]`, (b) => b.map((x) => x.textContent));

    const big = await list('big.bin', Buffer.alloc(BIG_BYTES, 7), 300);
    assert.equal((await rig.host(page, 'chat_recv', { me: 'alice', peer: null, ...svc })).code, 0);
    await page.waitForSelector('#convo-list button[data-peer="bob"]', { timeout: 60000 });
    await page.click('#convo-list button[data-peer="bob"]');
    await page.waitForSelector(`#chat-msgs button[data-unlock="${big}"]`, { timeout: 90000 });
    const start = await rig.balance();

    // The file is bought once; the card says paid and where it is, not "unlock failed".
    const paid = await nextToast(page, () => page.click(`#chat-msgs button[data-unlock="${big}"]`));
    assert.deepEqual(paid, { text: 'paid ⚡ 3.00 Vesks — the file is saved on this device, see its card', kind: 'okay' });
    assert.equal(await rig.balance(), start - 300);
    await page.waitForSelector('#chat-msgs .locked-card.paid');
    assert.deepEqual(await unlockButtons(big), []);
    const where = await page.textContent('#chat-msgs .locked-card.paid .lk-sub');
    const saved = where.replace(/^saved at /, '');
    assert.ok(saved.startsWith(join(rig.stack.home, 'data', 'downloads', 'alice') + '/'), where);
    assert.equal((await stat(saved)).size, BIG_BYTES);
    assert.match(await page.textContent('#chat-msgs .locked-card.paid .lk-note'), /^not shown here: /);
    // Asking again pays nothing: the listing is not offered for payment while the page runs.
    await page.evaluate(async (id) => {
      // The development server serves the page under a per-run prefix.
      const { listings } = await import(new URL('views/chat/locked.js', document.baseURI).href);
      const stale = document.createElement('button');
      stale.dataset.cents = '300';
      await listings.unlock?.(id, stale);
    }, big);
    assert.equal(await rig.balance(), start - 300);

    // A listing that appears after the last read, with a marker claiming 2c:
    // the page asks before paying the listed 2.00, and bob raises the price
    // while alice reads that dialog.
    const plan = await list('q4-plan.txt', 'q4: the plan\n', 200);
    await say(lockedMarker('q4-plan.txt', 2, plan));
    const claim = `#chat-msgs button[data-unlock="${plan}"]:text-is("Unlock for 0.02 Vesks")`;
    await page.waitForSelector(claim, { timeout: 90000 });
    await page.click(claim);
    await page.waitForSelector('#dialog:not([hidden])', { timeout: 60000 });
    assert.equal(await page.textContent('#dialog-ok'), 'Pay 2.00 Vesks');
    await reprice(plan, 900);
    const refused = await nextToast(page, () => page.click('#dialog-ok'));
    assert.deepEqual(refused, { text: 'unlock failed: price changed — nothing was paid', kind: 'err' });
    assert.equal(await rig.balance(), start - 300);
    // The card now offers the price the seller asks.
    await until(async () => (await unlockButtons(plan)).join() === 'Unlock for 9.00 Vesks,Unlock for 9.00 Vesks', 60000);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

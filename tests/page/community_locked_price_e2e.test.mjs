// Locked content end to end against the reference stack: bob lists files at
// one price and sends alice markers claiming another. Her page reads the
// listing before paying: it refuses an id nobody lists, shows her the real
// price and pays it only when she agrees; the ledger shows what was paid.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { lockedMarker, useLockedStack } from './lib/locked_stack.mjs';
import { nextToast, openStackPage } from './lib/market_stack.mjs';
import { until } from './shell_harness.mjs';

const SKIP = process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)';

describe('locked content is paid at the listed price, and only when agreed', { skip: SKIP }, () => {
  const rig = useLockedStack(1000);

  test('a marker under the listed price: refused unknown id, declined, agreed, paid at the listed price', { timeout: 280000 }, async (t) => {
    if (rig.skip) return t.skip(rig.skip);
    const { page, problems } = await openStackPage(rig.stack, { ...rig.stack.settings('alice'), comms_seeded: true });
    // Showing the chat tab once the tools are known reads the listings after the
    // group list: once that list is drawn again the read has been asked for, and
    // the host runs commands in the order asked, so bob's listings come later.
    await until(async () => (await page.textContent('#community-channels .mode-chip')) === 'live', 60000);
    await page.evaluate(() => document.getElementById('group-list').replaceChildren());
    await page.click('#sidebar [data-tab="chat"]');
    await page.waitForSelector('#group-list li', { timeout: 60000 });
    const svc = { relay: rig.stack.url.relay, tallyd: rig.stack.url.ledger };
    /** bob lists a file at `cents` (his page-side seal sends alice the true card) and returns the listing id. */
    const list = async (name, cents) => {
      const file = join(rig.stack.work, name);
      await writeFile(file, name + ': the numbers\n');
      const sold = await rig.host(page, 'dovovud_send_locked', { me: 'bob', to: 'alice', path: file, priceCents: cents, title: name, previewText: '' });
      assert.match(sold.listing_id, /^ls_\w+$/);
      return sold.listing_id;
    };
    const say = async (text) => assert.equal((await rig.host(page, 'chat_send', { me: 'bob', to: 'alice', text, ...svc })).code, 0);
    const buttons = () => page.$$eval('#chat-msgs button[data-unlock]', (b) => b.map((x) => x.textContent));
    const fake = (id, cents) => `#chat-msgs button[data-unlock="${id}"]:text-is("Unlock for ${(cents / 100).toFixed(2)} Vesks")`;

    const q3 = await list('q3-report.txt', 500);
    await say(lockedMarker('q3-report.txt', 1, q3));
    await say(lockedMarker('ghost.txt', 3, 'ls_nobodyliststhis'));
    assert.equal((await rig.host(page, 'chat_recv', { me: 'alice', peer: null, ...svc })).code, 0);
    // With nothing open the poll re-reads the local history: bob appears.
    await page.waitForSelector('#convo-list button[data-peer="bob"]', { timeout: 60000 });
    await page.click('#convo-list button[data-peer="bob"]');
    await until(async () => (await buttons()).length === 3, 90000);
    // bob's own card tells the listed price; his later markers claim less.
    assert.deepEqual(await buttons(), ['Unlock for 5.00 Vesks', 'Unlock for 0.01 Vesks', 'Unlock for 0.03 Vesks']);
    const start = await rig.balance();

    const ghost = await nextToast(page, () => page.click(fake('ls_nobodyliststhis', 3)));
    assert.deepEqual(ghost, { text: 'unlock failed: listing ls_nobodyliststhis is not on sale, nothing was paid', kind: 'err' });
    assert.equal(await rig.balance(), start);
    // That fresh read put the listed price on every card of the listing: the 1c claim is gone.
    await until(async () => (await buttons()).join() === 'Unlock for 5.00 Vesks,Unlock for 5.00 Vesks,Unlock for 0.03 Vesks');

    // A listing that appears after the last read, with a marker claiming 2c: declined, then agreed.
    const q4 = await list('q4-plan.txt', 300);
    await say(lockedMarker('q4-plan.txt', 2, q4));
    await page.waitForSelector(fake(q4, 2), { timeout: 90000 });
    await page.click(fake(q4, 2));
    await page.waitForSelector('#dialog:not([hidden])', { timeout: 60000 });
    assert.equal(await page.textContent('#dialog-text'),
      'The card showed 0.02 Vesks, but the seller\'s listing of "q4-plan.txt" asks 3.00 Vesks. Pay 3.00 Vesks to unlock it?');
    const declined = await nextToast(page, () => page.click('#dialog-cancel'));
    assert.deepEqual(declined, { text: 'unlock cancelled — nothing was paid', kind: '' });
    assert.equal(await rig.balance(), start);
    // The fresh read put the listed price on the card: the 2c claim goes with the redraw.
    await page.locator(fake(q4, 2)).waitFor({ state: 'detached', timeout: 60000 });

    // A card showing the listed price pays it without a question.
    const q3Paid = await nextToast(page, () => page.click(fake(q3, 500)));
    assert.deepEqual(q3Paid, { text: 'unlocked for ⚡ 5.00 Vesks', kind: 'okay' });
    assert.equal(await rig.balance(), start - 500);

    const q5 = await list('q5-notes.txt', 200);
    await say(lockedMarker('q5-notes.txt', 4, q5));
    await page.waitForSelector(fake(q5, 4), { timeout: 90000 });
    await page.click(fake(q5, 4));
    await page.waitForSelector('#dialog:not([hidden])', { timeout: 60000 });
    assert.equal(await page.textContent('#dialog-ok'), 'Pay 2.00 Vesks');
    const q5Paid = await nextToast(page, () => page.click('#dialog-ok'));
    assert.deepEqual(q5Paid, { text: 'unlocked for ⚡ 2.00 Vesks', kind: 'okay' });
    assert.equal(await rig.balance(), start - 700);
    const texts = await page.$$eval('#chat-msgs .locked-card.unlocked .locked-text', (c) => c.map((x) => x.textContent));
    assert.deepEqual([...new Set(texts)].sort(), ['q3-report.txt: the numbers\n', 'q5-notes.txt: the numbers\n']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

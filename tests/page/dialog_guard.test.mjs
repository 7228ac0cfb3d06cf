// The dialog's guards against answers the user did not give: a dialog that
// has just appeared ignores its buttons and Enter for a moment (the second
// click of a double click, a key pressed again at once), held keys never
// answer, a payment confirmation never waits behind another, a flow that a
// lock overtook asks nothing, and focus cannot be clicked out of the dialog.
// Time is Playwright's fake clock, paused: the settling moment ends only when
// the test moves the clock.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { gate, chatSettings, openChatTab } from './lib/chat_fake.mjs';
import { FakeChannels } from './lib/channels_fake.mjs';
import { fakeVaultHost } from './lock_fake_vault.mjs';
import { hostAnswered, openPage, pageRig, until } from './shell_harness.mjs';
import { dialogSettled, readDialog } from './lib/dialog.mjs';

/**
 * Asks the page for a dialog; its answer lands in window.__answers[key].
 * `since: 'taken'` passes the lock epoch the page stored in window.__since.
 */
function ask(page, fn, opts, key) {
  return page.evaluate(([f, o, k]) => import('./widgets/dialog.js').then((m) => {
    const answers = (window.__answers = window.__answers || {});
    const full = o.since === 'taken' ? { ...o, since: window.__since } : o;
    m[f](full).then((v) => { answers[k] = v; });
  }), [fn, opts, key]);
}

const answers = (page) => page.evaluate(() => ({ ...(window.__answers || {}) }));
const shown = (page) => page.evaluate(() => {
  const d = document.getElementById('dialog');
  return d && !d.hidden ? document.getElementById('dialog-title').textContent : null;
});
const settleMs = (page) => page.evaluate(() => import('./widgets/dialog.js').then((m) => m.DIALOG_SETTLE_MS));

/** The main view of an unprotected wallet on a paused fake clock. */
async function openPaused(rig) {
  const { host } = fakeVaultHost({ exists: false });
  const opened = await openPage(rig.browser.context, rig.server.url, { host, clock: true });
  assert.equal(opened.route, 'main');
  const now = await opened.page.evaluate(() => Date.now());
  await opened.page.clock.pauseAt(now + 1000);
  return opened;
}

/** Moves the paused clock past the settling moment of the dialog on screen. */
async function letSettle(page) {
  await page.clock.runFor(await settleMs(page));
  await dialogSettled(page);
}

describe('dialog guards', () => {
  const rig = pageRig();

  test('a held Enter answers one dialog at most: repeats and presses before it settles do nothing', async () => {
    const { page, problems } = await openPaused(rig);
    await ask(page, 'confirmDialog', { title: 'Pay 2.00 Vesks', text: 'to @bob' }, 'small');
    await ask(page, 'confirmDialog', { title: 'Pay 40.00 Vesks', text: 'to @mallory' }, 'big');
    await page.waitForSelector('#dialog', { state: 'visible' });
    // Pressed the moment it appeared: not read yet, so not agreed to.
    await page.keyboard.press('Enter');
    assert.deepEqual(await answers(page), {});
    await letSettle(page);
    await page.keyboard.down('Enter');
    assert.deepEqual(await answers(page), { small: true });
    assert.equal(await shown(page), 'Pay 40.00 Vesks');
    // Still held: the key repeats (event.repeat) on the next dialog, even once it has settled.
    await letSettle(page);
    await page.keyboard.down('Enter');
    await page.keyboard.down('Enter');
    await page.keyboard.up('Enter');
    assert.deepEqual(await answers(page), { small: true });
    assert.equal(await shown(page), 'Pay 40.00 Vesks');
    // A repeated Escape is a held key too; a fresh one cancels at once, settled or not.
    await page.evaluate(() => document.getElementById('dialog-ok').dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', repeat: true, bubbles: true, cancelable: true })));
    assert.equal(await shown(page), 'Pay 40.00 Vesks');
    await page.keyboard.press('Enter');
    assert.deepEqual(await answers(page), { small: true, big: true });
    await ask(page, 'confirmDialog', { title: 'Leave group', text: 'crew' }, 'leave');
    await page.waitForSelector('#dialog', { state: 'visible' });
    await page.keyboard.press('Escape');
    assert.equal((await answers(page)).leave, false);
    assert.equal(await shown(page), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a double click agrees to the dialog it was meant for, never to the one queued behind it', async () => {
    const { page } = await openPaused(rig);
    await ask(page, 'confirmDialog', { title: 'Pay 2.00 Vesks', text: 'to @bob', confirmLabel: 'Pay 2.00 Vesks' }, 'small');
    await ask(page, 'confirmDialog', { title: 'Pay 40.00 Vesks', text: 'to @mallory', confirmLabel: 'Pay 40.00 Vesks' }, 'big');
    await page.waitForSelector('#dialog', { state: 'visible' });
    // Before it settles the buttons say they do not answer, and a click does nothing.
    assert.deepEqual(await page.$$eval('#dialog button', (bs) => bs.map((b) => b.getAttribute('aria-disabled'))), ['true', 'true']);
    await page.click('#dialog-ok', { force: true });
    await page.click('#dialog-cancel', { force: true });
    assert.deepEqual(await answers(page), {});
    await letSettle(page);
    await page.dblclick('#dialog-ok');
    assert.deepEqual(await answers(page), { small: true });
    assert.deepEqual(await readDialog(page), { title: 'Pay 40.00 Vesks', text: 'to @mallory', field: null });
    assert.equal(await page.$eval('#dialog', (d) => d.hasAttribute('data-ready')), false);
    await letSettle(page);
    await page.click('#dialog-cancel');
    assert.deepEqual(await answers(page), { small: true, big: false });
    await page.close();
  });

  test('a payment confirmation asked while another is showing or waiting is refused at once; other dialogs queue', async () => {
    const { page } = await openPaused(rig);
    await ask(page, 'confirmDialog', { title: 'Pay 2.00 Vesks', text: '', payment: true }, 'first');
    await page.waitForSelector('#dialog', { state: 'visible' });
    await ask(page, 'confirmDialog', { title: 'Pay 40.00 Vesks', text: '', payment: true }, 'second');
    await ask(page, 'promptDialog', { title: 'New conversation', text: 'peer handle:' }, 'prompt');
    assert.deepEqual(await answers(page), { second: false }, 'refused without waiting, and without showing');
    assert.equal(await shown(page), 'Pay 2.00 Vesks');
    await letSettle(page);
    await page.click('#dialog-ok');
    assert.equal(await shown(page), 'New conversation');
    // A payment waiting behind another dialog still counts as asked.
    await ask(page, 'confirmDialog', { title: 'Swap', text: '', payment: true }, 'swap');
    await ask(page, 'confirmDialog', { title: 'Wrap', text: '', payment: true }, 'wrap');
    assert.deepEqual(await answers(page), { first: true, second: false, wrap: false });
    await letSettle(page);
    await page.click('#dialog-cancel');
    assert.equal(await shown(page), 'Swap');
    await letSettle(page);
    await page.click('#dialog-ok');
    assert.deepEqual(await answers(page), { first: true, second: false, prompt: null, swap: true, wrap: false });
    // Once none is asked, the next payment confirmation shows again.
    await ask(page, 'confirmDialog', { title: 'Send 1.00 Vesks', text: '', payment: true }, 'send');
    assert.equal(await shown(page), 'Send 1.00 Vesks');
    await page.close();
  });

  test('a dialog asked for a flow that began before a lock never shows; nothing is asked behind the lock screen', async () => {
    const { host } = fakeVaultHost({ exists: false });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.evaluate(() => import('./state/lock_epoch.js').then((m) => { window.__since = m.lockEpoch(); }));
    await page.click('#btn-lock-now');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    await ask(page, 'confirmDialog', { title: 'Pay 3.00 Vesks', text: 'asked while locked' }, 'whileLocked');
    await ask(page, 'promptDialog', { title: 'Memo', text: 'asked while locked', since: 'taken' }, 'promptLocked');
    await until(async () => Object.keys(await answers(page)).length === 2);
    await page.click('#btn-lock-back');
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await ask(page, 'confirmDialog', { title: 'Pay 5.00 Vesks', text: 'from before the lock', since: 'taken', payment: true }, 'stale');
    await ask(page, 'promptDialog', { title: 'Memo', text: 'from before the lock', since: 'taken' }, 'stalePrompt');
    await until(async () => Object.keys(await answers(page)).length === 4);
    assert.deepEqual(await answers(page), { whileLocked: false, promptLocked: null, stale: false, stalePrompt: null });
    assert.equal(await shown(page), null);
    // A flow that begins after the lock is asked as usual.
    await page.evaluate(() => import('./state/lock_epoch.js').then((m) => { window.__since = m.lockEpoch(); }));
    await ask(page, 'confirmDialog', { title: 'Pay 6.00 Vesks', text: 'from after the lock', since: 'taken', payment: true }, 'fresh');
    await page.waitForSelector('#dialog', { state: 'visible' });
    assert.equal(await shown(page), 'Pay 6.00 Vesks');
    await page.close();
  });

  test('a clicked text or title keeps focus in the dialog: Escape still cancels and Tab stays inside', async () => {
    const { host } = fakeVaultHost({ exists: false });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    const inside = () => page.evaluate(() => Boolean(document.activeElement && document.activeElement.closest('#dialog')));
    const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
    for (const where of ['#dialog-text', '#dialog-title']) {
      await ask(page, 'confirmDialog', { title: 'Pay 2.00 Vesks', text: 'to @bob, memo "lunch"' }, where);
      await page.waitForSelector('#dialog', { state: 'visible' });
      await page.click(where);
      assert.equal(await inside(), true, 'after a click on ' + where);
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'dialog-cancel');
      await page.click(where);
      await page.keyboard.press('Escape');
      await until(async () => where in await answers(page));
      assert.equal((await answers(page))[where], false);
      assert.equal(await shown(page), null);
    }
    await page.close();
  });

  test('a listing read still running when the wallet locks opens no price dialog and pays nothing', async () => {
    const fake = new FakeChannels();
    fake.caps = { home: '/pub', dovovud: true, seal: true, channels: true };
    fake.add('bob', { type: 'locked-manifest', text: '🔒 LOCKED: report.txt — 150c (1.50 B-VESKS) Unlock with: dovovud.py buy-unlock ls_report1' });
    fake.realListings = [{ listing_id: 'ls_report1', title: 'report.txt', price_cents: 150 }];
    fake.buy.ls_report1 = { unlocked: true, path: '/home/alice/dl/report.txt' };
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, rerozoz_mode: 'real' }),
    });
    await openChatTab(page);
    await page.click('#convo-list button[data-peer="bob"]');
    await page.waitForSelector('#chat-msgs button[data-unlock="ls_report1"]:not([disabled])');
    await hostAnswered(page);
    // The seller raises the price; the page's fresh read of it is slow.
    fake.realListings = [{ listing_id: 'ls_report1', title: 'report.txt', price_cents: 4000 }];
    const held = gate();
    fake.gates.dovovud_listings = held;
    await page.click('#chat-msgs button[data-unlock="ls_report1"]');
    await until(() => calls.filter((c) => c.name === 'dovovud_listings').length > 0
      && page.evaluate(() => import('./views/chat/locked.js').then((m) => m.listings.busy.has('ls_report1'))));
    await page.click('#btn-lock-now');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    held.open();
    delete fake.gates.dovovud_listings;
    const busy = () => page.evaluate(() => import('./views/chat/locked.js').then((m) => m.listings.busy.has('ls_report1')));
    await until(async () => !(await busy()) || (await shown(page)) !== null);
    await page.click('#btn-lock-back');
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await hostAnswered(page);
    assert.equal(await shown(page), null, 'no "Pay 40.00 Vesks" dialog after the unlock');
    assert.equal(calls.filter((c) => c.name === 'dovovud_buy_unlock').length, 0, 'nothing was paid');
    await page.close();
  });
});

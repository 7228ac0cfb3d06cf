// Passkeys end to end on the lock screen and in the drawer: Chromium's
// virtual authenticator enrolled from the drawer, required, unlocking after
// an idle lock (held password) and at a cold start (presence, then the
// password), and removed after an assertion; the reference vault tool seals
// and unseals the keys throughout.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerDialog } from './lib/dialog.mjs';
import { until } from './shell_harness.mjs';
import { addAuthenticator, clearToast, documentShowsPhrase, identitySealed, invoke, makeSealedIdentity, NEED_DEVSERVER, nextToast,
  openApp, phraseWordsInStorage, startStack, unlockWith } from './lock_stack.mjs';

const PASSWORD = 'bob-has-a-Vault-1';

describe('passkeys end to end', { skip: NEED_DEVSERVER }, () => {
  let stack;
  let machine;
  let words = '';
  const sealed = () => identitySealed(machine.home, 'bob');
  const msg = (page) => page.textContent('#lock-msg');

  before(async () => {
    stack = await startStack();
    machine = await stack.serve();
    words = await makeSealedIdentity(stack, machine, 'bob', PASSWORD);
  });
  after(async () => { await stack?.stop(); });

  const unlock = (page) => unlockWith(page, PASSWORD);

  test('a passkey: enrolled and required in the drawer, unlocking after an idle lock and at a cold start, removed after an assertion', async () => {
    const { page, problems } = await openApp(stack, machine.server.url, { clock: true, extra: { autolock_min: 1 } });
    await addAuthenticator(page);
    await unlock(page);
    await page.click('#btn-account');
    await until(async () => (await page.textContent('#pk-info')).startsWith('no passkey enrolled'), 20000);
    await clearToast(page);
    await page.click('#btn-pk-add');
    assert.equal(await nextToast(page, 'okay'), 'passkey enrolled — unlock is gated by your platform authenticator');
    await until(async () => (await page.textContent('#pk-info')) === 'passkey ON · platform authenticator · ES256 · never used yet', 20000);
    assert.equal(await page.isChecked('#pk-require'), true, 'a fresh enrolment is required');
    await clearToast(page);
    await page.uncheck('#pk-require');
    assert.equal(await nextToast(page, 'okay'), 'password fallback re-enabled');
    await clearToast(page);
    await page.check('#pk-require');
    assert.equal(await nextToast(page, 'okay'), 'passkey now REQUIRED for unlock');
    await page.click('#btn-drawer-close');

    // Idle lock: the password stays in memory, so one assertion reopens the wallet.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.clock.runFor(66000);
    await page.waitForSelector('#lock-screen', { state: 'visible', timeout: 30000 });
    await until(sealed, 30000);
    await page.waitForSelector('#btn-lock-passkey', { state: 'visible' });
    assert.equal(await page.isVisible('#lock-pw'), false, 'the password path is off while required');
    assert.match(await page.textContent('#lock-pk-note'), /^password unlock is OFF while the passkey is required/);
    await clearToast(page);
    await page.click('#btn-lock-passkey');
    assert.equal(await nextToast(page, 'okay'), 'unlocked with passkey');
    assert.equal(await sealed(), false);
    await page.clock.resume();

    // Cold start: presence first, then the password once.
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route === 'lock');
    await page.waitForSelector('#btn-lock-passkey', { state: 'visible' });
    assert.equal(await page.isVisible('#lock-pw'), false);
    await page.click('#btn-lock-passkey');
    await until(async () => (await msg(page)) === 'presence verified — enter your app password to decrypt (once per app start)', 30000);
    await unlock(page);

    // Removal asks, proves presence, and gives the password path back.
    await page.click('#btn-account');
    await page.waitForSelector('#btn-pk-remove', { state: 'visible' });
    await until(async () => / · last used /.test(await page.textContent('#pk-info')), 20000);
    await clearToast(page);
    await page.click('#btn-pk-remove');
    const asked = await answerDialog(page);
    assert.equal(await nextToast(page, 'okay'), 'passkey removed — password lock remains');
    assert.equal(asked.text, 'Remove the passkey? Password-only unlock returns immediately.');
    assert.equal((await invoke(page, 'webauthn_state')).enrolled, false);
    await page.waitForSelector('#btn-pk-add', { state: 'visible' });
    const store = JSON.parse(await readFile(join(machine.home, 'data/webauthn.json'), 'utf8'));
    assert.deepEqual(store.credentials, []);
    const all = await page.evaluate(() => JSON.stringify({ ...localStorage }) + document.documentElement.outerHTML);
    assert.ok(!all.includes(PASSWORD));
    const phrase = words.split(/\s+/);
    assert.deepEqual(await phraseWordsInStorage(page, phrase, ['bob', stack.ledger.url, stack.relay.url]), []);
    assert.equal(await documentShowsPhrase(page, phrase), false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

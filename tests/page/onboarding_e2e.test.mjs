// Onboarding end to end on the development server with the reference chat,
// vault and phrase tools, ledger and relay: a new user creates an identity and
// lands in a wallet that shows it (and exports it from the drawer); the phrase
// restores it again after the overwrite question. Afterwards neither the
// settings nor local storage hold the password or a word of the phrase.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerDialog } from './lib/dialog.mjs';
import { passPhraseCheck } from './lib/phrase_check.mjs';
import { until } from './shell_harness.mjs';
import { clearToast, documentShowsPhrase, invoke, NEED_DEVSERVER, nextToast, openApp, phraseWordsInStorage, startStack } from './lock_stack.mjs';

const PASSWORD = 'Plim-guards-42!';
const NEW_PASSWORD = 'another-Pass-77';
const EXPORT_PASSWORD = 'export-pass-99';

const steps = (page) => page.evaluate(() => [...document.querySelectorAll('#onboard .ob-step')].filter((s) => !s.hidden).map((s) => s.id));
const onStep = (page, id, limitMs = 90000) => until(async () => (await steps(page)).join() === id, limitMs);
const readJson = async (path) => JSON.parse(await readFile(path, 'utf8'));

/** Everything the page keeps in storage and its document, field values included. */
const kept = (page) => page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) +
  document.documentElement.outerHTML + [...document.querySelectorAll('input, textarea')].map((e) => e.value).join('\n'));

/** Sets and confirms a password on the password step and waits for the success step. */
async function finishWith(page, password) {
  await onStep(page, 'ob-password');
  await page.fill('#ob-pw1', password);
  await page.fill('#ob-pw2', password);
  await page.press('#ob-pw2', 'Enter');
  await onStep(page, 'ob-success');
}

describe('onboarding end to end', { skip: NEED_DEVSERVER }, () => {
  let stack;
  let first;
  let words = [];
  let exported = '';
  let firstCode = '';

  before(async () => {
    stack = await startStack();
    first = await stack.serve();
  });
  after(async () => { await stack?.stop(); });

  test('a new user: create → phrase → password → success → a wallet that shows the identity', async () => {
    const { page, problems } = await openApp(stack, first.server.url);
    await onStep(page, 'ob-welcome');
    await page.click('#ob-go-create');
    await page.fill('#ob-handle', 'Alice');
    await page.press('#ob-handle', 'Enter');
    await onStep(page, 'ob-seed');
    words = await page.$$eval('#ob-words .ob-w', (els) => els.map((e) => e.textContent));
    assert.equal(words.length, 12);
    await page.check('#ob-wrote');
    await page.click('#ob-seed-next');
    await passPhraseCheck(page, words);
    await finishWith(page, PASSWORD);
    assert.equal(await nextToast(page, 'okay'), 'wallet ready — keys encrypted at rest');

    const ident = await readJson(join(first.home, 'data/identities/alice.json'));
    firstCode = ident.id_code;
    await until(async () => (await page.textContent('#ob-code')) === firstCode, 15000);
    assert.match(firstCode, /^plim-[a-z2-7]{4}-[a-z2-7]{2}$/);
    const vault = await invoke(page, 'vault_status');
    assert.equal(vault.vault_exists, true);
    assert.deepEqual(vault.vaulted, ['alice']);

    await page.click('#ob-enter');
    await page.waitForSelector('#onboard', { state: 'hidden' });
    await until(async () => (await page.textContent('#me-agent')) === ident.tallyd.agent_id, 30000);
    await until(async () => (await page.textContent('#bal-big')) === '0.00', 30000);
    assert.equal(await page.textContent('#ac-handle'), '@alice');
    await until(async () => (await page.textContent('#ac-code')) === firstCode, 15000);

    // The drawer's export card writes an encrypted container into ~/Downloads.
    assert.ok((await readJson(join(first.home, 'data/identities/alice.json'))).ed25519_priv, 'the session holds the private keys');
    await page.click('#btn-account');
    await until(async () => (await page.textContent('#set-vault-line')).startsWith('vault ON'), 30000);
    assert.equal(await page.textContent('#btn-export'), 'Export @alice → ~/Downloads');
    await page.fill('#export-pw', EXPORT_PASSWORD);
    await clearToast(page);
    await page.click('#btn-export');
    const told = await nextToast(page, 'okay');
    const files = await readdir(join(first.user, 'Downloads'));
    assert.equal(files.length, 1);
    assert.match(files[0], /^vesk-identity-alice-\d+\.enc\.json$/);
    exported = join(first.user, 'Downloads', files[0]);
    assert.equal(told, 'exported → ' + (exported.length > 52 ? exported.slice(0, 52) + '…' : exported));
    await page.click('#btn-drawer-close');

    // Locking seals the keys on disk; the password opens them again.
    await page.keyboard.press('Control+l');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    await until(async () => !(await readJson(join(first.home, 'data/identities/alice.json'))).ed25519_priv, 30000);
    await page.fill('#lock-pw', PASSWORD);
    await page.press('#lock-pw', 'Enter');
    await page.waitForSelector('#lock-screen', { state: 'hidden', timeout: 60000 });
    assert.ok((await readJson(join(first.home, 'data/identities/alice.json'))).ed25519_priv);

    const all = await kept(page);
    assert.ok(!all.includes(PASSWORD), 'the password outlived its step');
    assert.deepEqual(await phraseWordsInStorage(page, words, ['alice', stack.ledger.url, stack.relay.url]), []);
    assert.equal(await documentShowsPhrase(page, words), false, 'the phrase outlived its step');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('restoring an existing handle asks first, then recovers with the same keys and re-seals', async () => {
    assert.equal(words.length, 12, 'needs the phrase from the first test');
    const { page } = await openApp(stack, first.server.url);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.route), 'lock');
    await page.fill('#lock-pw', PASSWORD);
    await page.press('#lock-pw', 'Enter');
    assert.equal(await nextToast(page, 'okay'), 'vault unlocked');
    // The onboarding overlay over a machine that already has this identity.
    await page.evaluate(() => import('./shell/view_loader.js').then((l) => l.loadOnboarding()).then((m) => m.showOnboarding()));
    await page.click('#ob-go-restore');
    await page.fill('#ob-restore-handle', 'alice');
    await page.fill('#ob-restore-words', words.join(' '));
    await page.click('#ob-restore-go');
    const asked = await answerDialog(page);
    await onStep(page, 'ob-password');
    assert.equal(asked.text, 'identity "alice" already exists on this device.\nOverwrite it? The old state is ARCHIVED, never deleted.');
    assert.ok((await readdir(join(first.home, 'data/archive'))).length > 0, 'the old state is archived');
    await finishWith(page, NEW_PASSWORD);
    await until(async () => (await page.textContent('#ob-code')) === firstCode, 15000);
    await page.click('#ob-enter');
    await page.waitForSelector('#onboard', { state: 'hidden' });
    // The vault now opens with the new password only.
    await page.keyboard.press('Control+l');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    await page.fill('#lock-pw', PASSWORD);
    await page.press('#lock-pw', 'Enter');
    await until(async () => (await page.textContent('#lock-msg')).startsWith('wrong password'), 60000);
    await page.fill('#lock-pw', NEW_PASSWORD);
    await page.press('#lock-pw', 'Enter');
    await page.waitForSelector('#lock-screen', { state: 'hidden', timeout: 60000 });
    await page.close();
  });
});

// Onboarding against a fake host that keeps identities and a vault: create,
// restore with its overwrite confirmation, import, the password step with its
// strength line, skip and re-seal, and that neither the phrase nor the
// password outlives its step. Every step is checked with axe and pictured.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { answerDialog } from './lib/dialog.mjs';
import { WORDS, onStep, onboardHost } from './lib/onboard_host.mjs';
import { passPhraseCheck, seedWords } from './lib/phrase_check.mjs';
import { callNames, eventually, openPage, pageRig, until } from './shell_harness.mjs';
import { shotPath } from './lock_shots.mjs';

const PASSWORD = 'Tr0ub4dor&3-horse';

const toastText = (page) => page.textContent('#toast');
const lastCall = (calls, name) => calls.filter((c) => c.name === name).at(-1);

/** Everything a page holds in its document and storage, field values included. */
function everything(page) {
  return page.evaluate(() => {
    const values = [...document.querySelectorAll('input, textarea')].map((el) => /** @type {HTMLInputElement} */ (el).value);
    return document.documentElement.outerHTML + '\n' + values.join('\n') + '\n' +
      JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });
  });
}

async function axeStep(page, name) {
  const result = await axeResult(page, '#onboard');
  const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(bad.map((v) => `${name}: ${v.id} ${v.nodes.map((n) => n.target).join(' ')}`), []);
  await page.screenshot({ path: await shotPath(`onboarding-${name}-1280x800.png`) });
}

describe('onboarding', () => {
  const rig = pageRig();

  test('create → seed → password → success → wallet; the phrase and password leave no trace', async () => {
    const { host, state } = onboardHost();
    const { page, route, calls, problems } = await openPage(rig.browser.context, rig.server.url, { host });
    await rig.browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    assert.equal(route, 'onboard');
    await onStep(page, 'ob-welcome');
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), true);
    await axeStep(page, 'welcome');
    await page.click('#ob-go-create');
    await onStep(page, 'ob-create');
    await page.waitForFunction(() => document.activeElement.id === 'ob-handle');
    assert.equal(await page.textContent('#ob-announce'), 'Create account');
    await axeStep(page, 'create');
    await page.fill('#ob-handle', '  Alice_01 ');
    await page.press('#ob-handle', 'Enter');
    await onStep(page, 'ob-seed');
    const grid = await page.$$eval('#ob-words li', (lis) => lis.map((li) => li.textContent));
    assert.deepEqual(grid, WORDS.split(' ').map((w, i) => `${i + 1}${w}`));
    assert.equal(await page.isDisabled('#ob-seed-next'), true);
    await page.click('#ob-copy-seed');
    // The toast follows the clipboard's answer, which comes back asynchronously.
    await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
    await eventually(() => toastText(page), 'copied — paste into PAPER, not into chats');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), WORDS);
    await axeStep(page, 'seed');
    await page.check('#ob-wrote');
    await page.click('#ob-seed-next');
    await passPhraseCheck(page, WORDS.split(' '));
    await onStep(page, 'ob-password');
    assert.equal(await page.$$eval('#ob-words li', (lis) => lis.length), 0, 'the grid is gone once left');
    await page.waitForFunction(() => document.activeElement.id === 'ob-pw1');
    await page.fill('#ob-pw1', PASSWORD);
    assert.equal(await page.textContent('#ob-strength'), 'strength: strong');
    await page.fill('#ob-pw2', PASSWORD);
    await axeStep(page, 'password');
    await page.press('#ob-pw2', 'Enter');
    await onStep(page, 'ob-success');
    assert.deepEqual(state.created, [{ handle: 'alice_01', mnemonic: WORDS }]);
    assert.deepEqual(lastCall(calls, 'vault_setup').args, { password: PASSWORD });
    await until(async () => (await page.textContent('#ob-code')) === 'plim-q7rt-2k');
    await eventually(() => page.textContent('#ob-foot'), '@alice_01 · verify people by their plim code or full fingerprint before sending money.');
    await eventually(() => toastText(page), 'wallet ready — keys encrypted at rest');
    await eventually(() => page.isVisible('#ob-passkey'), true, 'Chromium exposes WebAuthn, so the passkey is offered');
    await axeStep(page, 'success');
    await page.click('#ob-copy-code');
    // The clipboard is written asynchronously.
    await eventually(() => page.evaluate(() => navigator.clipboard.readText()), 'plim-q7rt-2k');
    await page.click('#ob-enter');
    await page.waitForSelector('#onboard', { state: 'hidden' });
    await until(() => callNames(calls).includes('tallyd_report'));
    await eventually(() => page.textContent('#ac-handle'), '@alice_01');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')).me), 'alice_01');
    await eventually(() => page.evaluate(() => import('./state/state.js').then((m) => m.page.vaultInfo?.vault_exists)), true);
    const all = await everything(page);
    assert.ok(!all.includes(PASSWORD), 'the password is still in the page');
    for (const word of new Set(WORDS.split(' '))) assert.ok(!new RegExp(`\\b${word}\\b`).test(all), `"${word}" is still in the page`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('handles are lower-cased and limited to 32 of [a-z0-9_.-]', async () => {
    const { host } = onboardHost();
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.click('#ob-go-create');
    for (const bad of ['a'.repeat(33), 'with space', 'émile', '']) {
      await page.fill('#ob-handle', bad);
      await page.click('#ob-gen');
      await eventually(() => toastText(page), 'handle: lowercase [a-z0-9_.-], ≤32 chars');
      await onStep(page, 'ob-create');
    }
    assert.ok(!callNames(calls).includes('seed_mnemonic'));
    await page.close();
  });

  test('a failed Finish keeps the phrase and retries with the same one; a created identity is not created twice', async () => {
    let initRuns = 0;
    let setupRuns = 0;
    const { host, state } = onboardHost({
      account_create: ({ handle, mnemonic }) => {
        state.created.push({ handle, mnemonic });
        initRuns += 1;
        return initRuns === 1 ? { ok: false, code: 1, stdout: '', stderr: 'ledger: connection refused' } : { ok: true, code: 0, stdout: '', stderr: '' };
      },
      vault_setup: () => {
        setupRuns += 1;
        if (setupRuns === 1) throw 'error: vault.py setup crashed';
        return { ok: true };
      },
    });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.click('#ob-go-create');
    await page.fill('#ob-handle', 'bob');
    await page.click('#ob-gen');
    await onStep(page, 'ob-seed');
    const words = await seedWords(page);
    await page.check('#ob-wrote');
    await page.click('#ob-seed-next');
    await passPhraseCheck(page, words);
    for (const expected of ['ledger: connection refused', 'vault.py setup crashed']) {
      await page.fill('#ob-pw1', PASSWORD);
      await page.fill('#ob-pw2', PASSWORD);
      await page.click('#ob-finish');
      await until(async () => (await toastText(page)) === expected);
      await onStep(page, 'ob-password');
    }
    await page.fill('#ob-pw1', PASSWORD);
    await page.fill('#ob-pw2', PASSWORD);
    await page.click('#ob-finish');
    await onStep(page, 'ob-success');
    assert.deepEqual(state.created, [{ handle: 'bob', mnemonic: WORDS }, { handle: 'bob', mnemonic: WORDS }]);
    assert.equal(setupRuns, 2);
    await page.close();
  });

  test('password rules, the strength line, and a refused vault verdict', async () => {
    const { host } = onboardHost({ vault_setup: () => ({ ok: false, error: 'a vault already exists — unlock it' }) });
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host });
    const strength = await page.evaluate(() => import('./views/onboarding.js').then((m) =>
      ['short', 'abcdefgh', 'abcdefgh1', 'Abcdefgh1', 'Abcdefgh1!', 'abcdefghijklmn'].map((p) => m.pwStrength(p))));
    assert.deepEqual(strength, [
      { cls: 'weak', label: 'too short (min 8)' }, { cls: 'weak', label: 'weak' }, { cls: 'weak', label: 'weak' },
      { cls: 'mid', label: 'decent' }, { cls: 'strong', label: 'strong' }, { cls: 'weak', label: 'weak' },
    ]);
    await page.click('#ob-go-import');
    await page.fill('#ob-import-json', JSON.stringify({ handle: 'Dora', ed25519_priv: 'k' }));
    await page.click('#ob-import-go');
    await onStep(page, 'ob-password');
    await page.fill('#ob-pw1', 'Abcdefgh1');
    assert.equal(await page.getAttribute('#ob-strength', 'class'), 'dim small mid');
    await page.fill('#ob-pw1', '');
    assert.equal(await page.textContent('#ob-strength'), '—');
    await page.fill('#ob-pw1', 'seven77');
    await page.fill('#ob-pw2', 'seven77');
    await page.click('#ob-finish');
    await eventually(() => toastText(page), 'password too short — min 8');
    await page.fill('#ob-pw1', 'eight888');
    await page.fill('#ob-pw2', 'eight889');
    await page.click('#ob-finish');
    await eventually(() => toastText(page), "passwords don't match");
    assert.ok(!callNames(calls).includes('vault_setup'));
    await page.fill('#ob-pw2', 'eight888');
    await page.click('#ob-finish');
    await until(async () => (await toastText(page)) === 'a vault already exists — unlock it');
    await onStep(page, 'ob-password');
    assert.equal(await page.evaluate(() => import('./state/state.js').then((m) => m.page.sessionPw)), null);
    await page.close();
  });

  test('skip sets no password, offers no passkey and names unprotected mode', async () => {
    const { host } = onboardHost();
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.click('#ob-go-create');
    await page.fill('#ob-handle', 'erin');
    await page.click('#ob-gen');
    await onStep(page, 'ob-seed');
    const words = await seedWords(page);
    await page.check('#ob-wrote');
    await page.click('#ob-seed-next');
    await passPhraseCheck(page, words);
    await page.check('#ob-skip');
    await page.click('#ob-finish');
    await onStep(page, 'ob-success');
    await eventually(() => toastText(page), 'wallet ready (unprotected — set a password in Settings)');
    assert.equal(await page.isVisible('#ob-passkey'), false);
    const names = callNames(calls);
    assert.ok(names.includes('account_create'));
    assert.ok(!names.includes('vault_setup') && !names.includes('vault_lock'));
    await page.close();
  });

  test('a machine with a vault is re-sealed under the new password, not set up again', async () => {
    const { host, state } = onboardHost({ vault_unlock: () => ({ ok: true, unsealed: ['fay'] }) });
    state.vault = true;
    state.ids.push('fay');
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host, settings: JSON.stringify({}) });
    // A vault with identities boots to the lock screen, which only an unlock
    // leaves; then onboarding opens for "set an app password".
    await page.fill('#lock-pw', 'the old password');
    await page.press('#lock-pw', 'Enter');
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await page.evaluate(() => import('./shell/view_loader.js').then((l) => l.loadOnboarding()).then((m) => m.showOnboarding()));
    await page.waitForSelector('#ob-go-secure', { state: 'visible' });
    assert.equal(await page.isVisible('#lock-screen'), false);
    await page.click('#ob-go-secure');
    await onStep(page, 'ob-password');
    await page.fill('#ob-pw1', PASSWORD);
    await page.fill('#ob-pw2', PASSWORD);
    await page.click('#ob-finish');
    await onStep(page, 'ob-success');
    assert.deepEqual(lastCall(calls, 'vault_lock').args, { password: PASSWORD });
    assert.ok(!callNames(calls).includes('vault_setup'));
    assert.ok(!callNames(calls).includes('account_create'));
    await eventually(() => page.textContent('#ob-foot'), '@fay · verify people by their plim code or full fingerprint before sending money.');
    await page.close();
  });
});

describe('onboarding restore and import', () => {
  const rig = pageRig();

  test('restoring an existing handle asks first; declining changes nothing, agreeing recovers with --force', async () => {
    const { host, state } = onboardHost();
    state.ids.push('gus');
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host, settings: JSON.stringify({ me: 'nobody' }) });
    await page.evaluate(() => import('./shell/view_loader.js').then((l) => l.loadOnboarding()).then((m) => m.showOnboarding()));
    await page.click('#ob-go-restore');
    await onStep(page, 'ob-restore');
    await axeStep(page, 'restore');
    await page.fill('#ob-restore-handle', 'Gus');
    await page.fill('#ob-restore-words', 'only three words');
    await page.click('#ob-restore-go');
    await eventually(() => toastText(page), 'enter 12 or 24 words');
    await page.fill('#ob-restore-words', `  ${WORDS.replace(/ /g, '\n ')}  `);
    await page.click('#ob-restore-go');
    const asked = await answerDialog(page, { accept: false });
    await onStep(page, 'ob-restore');
    assert.equal(asked.text, 'identity "gus" already exists on this device.\nOverwrite it? The old state is ARCHIVED, never deleted.');
    assert.ok(!callNames(calls).includes('veskchat_cli'));
    assert.notEqual(await page.inputValue('#ob-restore-words'), '', 'the words stay for another try');
    await page.click('#ob-restore-go');
    await answerDialog(page);
    await onStep(page, 'ob-password');
    assert.deepEqual(lastCall(calls, 'veskchat_cli').args.args, ['recover', 'gus', ...WORDS.split(' '), '--force']);
    assert.equal(lastCall(calls, 'veskchat_cli').args.me, null);
    assert.equal(lastCall(calls, 'account_create').args.mnemonic, WORDS);
    assert.equal(await page.inputValue('#ob-restore-words'), '');
    await page.close();
  });

  test('a field entered before the step has settled keeps the focus', async () => {
    const { host } = onboardHost();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await onStep(page, 'ob-welcome');
    await page.evaluate(() => {
      document.getElementById('ob-go-import')?.click();
      document.getElementById('ob-import-path')?.focus();
    });
    await page.waitForTimeout(300); // ten times the step's focus delay
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ob-import-path');
    await page.close();
  });

  test('import takes the JSON body over a path; a container needs its password; a refused unwrap is an error', async () => {
    const { host } = onboardHost();
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.click('#ob-go-import');
    await onStep(page, 'ob-import');
    await page.waitForFunction(() => document.activeElement.id === 'ob-import-json');
    await axeStep(page, 'import');
    await page.click('#ob-import-go');
    await eventually(() => toastText(page), 'paste a JSON body or give a container path');
    await page.fill('#ob-import-path', '/home/u/Downloads/vesk-identity-carol-1.enc.json');
    await page.click('#ob-import-go');
    await until(async () => (await toastText(page)) === 'encrypted container needs its export password');
    await page.fill('#ob-import-pw', 'not the one');
    await page.click('#ob-import-go');
    await until(async () => (await toastText(page)) === 'wrong export password or damaged container');
    await onStep(page, 'ob-import');
    assert.equal(await page.inputValue('#ob-import-pw'), '', 'the export password is wiped');
    await page.fill('#ob-import-pw', 'export-pass-1');
    await page.fill('#ob-import-json', '{"handle": "Hal", "x25519_priv": "p"}');
    const before = calls.length;
    await page.click('#ob-import-go');
    await onStep(page, 'ob-password');
    assert.deepEqual(callNames(calls.slice(before)), ['import_identity_json'], 'the JSON body wins');
    await page.check('#ob-skip');
    await page.click('#ob-finish');
    await onStep(page, 'ob-success');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')).me), 'hal');
    await page.evaluate(() => import('./views/onboarding.js').then((m) => m.obShow('ob-progress')));
    await axeStep(page, 'progress');
    await page.close();
  });
});

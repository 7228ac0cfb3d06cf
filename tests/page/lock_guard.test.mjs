// The lock screen as the top-most layer and its ways out: a lock during
// onboarding covers the onboarding overlay and only an unlock leaves it; the
// last wrong password starts the cooldown so the Unlock button comes back;
// without a vault the lock screen says so and leads back to the app.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { passPhraseCheck, seedWords } from './lib/phrase_check.mjs';
import { callNames, openPage, pageRig, until } from './shell_harness.mjs';
import { fakeVaultHost, RIGHT } from './lock_fake_vault.mjs';
import { shotPath } from './lock_shots.mjs';

const WORDS = 'legal winner thank year wave sausage worth useful legal winner thank yellow';

/** No vault and no identity at first; onboarding creates both. */
function onboardingVault() {
  const ids = /** @type {string[]} */ ([]);
  const made = fakeVaultHost({
    exists: false,
    over: {
      list_identities: () => ids.slice(),
      seed_mnemonic: () => ({ mnemonic: WORDS }),
      account_create: ({ handle }) => {
        ids.push(handle);
        return { code: 0, ok: true, stdout: '✔ identity @' + handle + ' created', stderr: '' };
      },
      vault_setup: () => {
        made.vault.exists = true;
        return { ok: true };
      },
    },
  });
  return made;
}

/** Creates an identity with an app password and stops on the success step. */
async function onboardToSuccess(page) {
  await page.click('#ob-go-create');
  await page.fill('#ob-handle', 'dora');
  await page.click('#ob-gen');
  await page.waitForSelector('#ob-seed', { state: 'visible' });
  const words = await seedWords(page);
  await page.check('#ob-wrote');
  await page.click('#ob-seed-next');
  await passPhraseCheck(page, words);
  await page.fill('#ob-pw1', RIGHT);
  await page.fill('#ob-pw2', RIGHT);
  await page.click('#ob-finish');
  await page.waitForSelector('#ob-success', { state: 'visible' });
}

/** What covers the middle of the window, and which layers are inert. */
const layers = (page) => page.evaluate(() => {
  const top = document.elementFromPoint(640, 400);
  return {
    top: top ? (top.closest('#lock-screen') ? 'lock' : top.closest('#onboard') ? 'onboard' : 'app') : 'none',
    lockShown: !document.getElementById('lock-screen').hidden,
    appInert: document.getElementById('app').inert,
    onboardInert: document.getElementById('onboard').inert,
  };
});

const msgText = (page) => page.textContent('#lock-msg');

describe('lock screen guard', () => {
  const rig = pageRig();

  const ways = [
    ['Ctrl+L', (page) => page.keyboard.press('Control+l')],
    ['the idle lock', (page) => page.evaluate(() => import('./views/lock.js').then((m) => m.lockWallet(true)))],
  ];
  for (const [name, lock] of ways) {
    test(`${name} on the onboarding success step: the lock covers onboarding, "Enter wallet →" cannot pass it, an unlock enters the wallet`, async () => {
      const { host, vault } = onboardingVault();
      const { page, route, calls, problems } = await openPage(rig.browser.context, rig.server.url, { host });
      assert.equal(route, 'onboard');
      await onboardToSuccess(page);
      await lock(page);
      await page.waitForSelector('#lock-screen', { state: 'visible' });
      assert.deepEqual(vault.sealedWith, [RIGHT]);
      assert.deepEqual(await layers(page), { top: 'lock', lockShown: true, appInert: true, onboardInert: true });
      for (let i = 0; i < 8; i++) {
        await page.keyboard.press('Tab');
        const inLock = await page.evaluate(() => {
          const a = document.activeElement;
          return !a || a === document.body || Boolean(a.closest('#lock-screen'));
        });
        assert.ok(inLock, 'Tab reached the onboarding overlay under the lock screen');
      }
      // However it is reached, "Enter wallet →" does not leave the lock screen.
      const before = calls.length;
      await page.evaluate(() => document.getElementById('ob-enter').click());
      await page.waitForTimeout(300);
      assert.equal((await layers(page)).lockShown, true);
      assert.equal((await layers(page)).appInert, true);
      assert.ok(!callNames(calls.slice(before)).includes('tallyd_report'), 'no view loaded behind the lock');
      await page.keyboard.press('Escape');
      assert.equal((await layers(page)).lockShown, true);

      await page.fill('#lock-pw', RIGHT);
      await page.press('#lock-pw', 'Enter');
      await page.waitForSelector('#lock-screen', { state: 'hidden' });
      assert.deepEqual(await layers(page), { top: 'app', lockShown: false, appInert: false, onboardInert: false });
      assert.equal(await page.isHidden('#onboard'), true);
      await until(() => callNames(calls).includes('tallyd_report'));
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  const lastTries = [
    ['the vault starts its cooldown', { statusCooldown: 2 }],
    ['only the verdict names the cooldown', { verdictCooldown: 2 }],
    ['the vault reports no cooldown', {}],
  ];
  for (const [name, opts] of lastTries) {
    test(`after "0 attempts left" the Unlock button comes back (${name})`, async () => {
      const state = { until: 0, unlockCalls: 0 };
      const { host } = fakeVaultHost({
        over: {
          vault_status: () => ({ ok: true, vault_exists: true, vaulted: ['alice'], unsealed: [], iters: 200000,
            cooldown_remaining_s: Math.max(0, Math.ceil((state.until - Date.now()) / 1000)) }),
          vault_unlock: () => {
            state.unlockCalls += 1;
            if (opts.statusCooldown) state.until = Date.now() + opts.statusCooldown * 1000;
            const v = { ok: false, bad_password: true, locked_out: false, attempts_remaining: 0 };
            return opts.verdictCooldown ? { ...v, cooldown_remaining_s: opts.verdictCooldown } : v;
          },
        },
      });
      const { page } = await openPage(rig.browser.context, rig.server.url, { host });
      await page.fill('#lock-pw', 'wrong again');
      await page.press('#lock-pw', 'Enter');
      await until(async () => (await msgText(page)) === 'wrong password — 0 attempts left, then 60s cooldown');
      const counting = Boolean(opts.statusCooldown || opts.verdictCooldown);
      if (counting) {
        assert.equal(await page.isDisabled('#btn-unlock'), true);
        await until(async () => (await msgText(page)) === 'too many attempts — cooldown 1s', 5000);
        assert.equal(await page.isDisabled('#lock-pw'), true);
      }
      await until(async () => !(await page.isDisabled('#btn-unlock')), 5000);
      assert.equal(await page.isDisabled('#lock-pw'), false);
      if (counting) assert.equal(await msgText(page), '');
      // Enter works again.
      await page.fill('#lock-pw', 'one more');
      await page.press('#lock-pw', 'Enter');
      await until(() => state.unlockCalls === 2, 5000);
      await page.close();
    });
  }

  test('without a vault the lock screen says no app password is set and leads back to the app', async () => {
    const { host } = fakeVaultHost({ exists: false });
    const { page, route, calls, problems } = await openPage(rig.browser.context, rig.server.url, { host });
    assert.equal(route, 'main');
    await page.click('#btn-lock-now');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    assert.ok(!callNames(calls).includes('vault_lock'), 'nothing to seal');
    assert.equal(await page.textContent('#lock-title'), 'No app password');
    assert.match(await page.textContent('#lock-open'), /No app password is set on this device, so there is nothing to unlock/);
    assert.equal(await page.isVisible('#lock-pw'), false);
    assert.equal(await page.isVisible('#btn-unlock'), false);
    assert.equal(await page.isVisible('#btn-lock-set-pw'), true);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'btn-lock-back');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#lock-screen'), true);
    const result = await axeResult(page);
    const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(bad.map((v) => v.id + ': ' + v.nodes.map((n) => n.target).join(' ')), []);
    await page.screenshot({ path: await shotPath('lock-unprotected-1280x800.png') });

    await page.keyboard.press('Enter');
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'btn-lock-now');
    // The app works as before: a tab shortcut switches.
    await page.keyboard.press('Control+2');
    await until(() => page.evaluate(() => document.getElementById('tab-chat').classList.contains('active')));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the unprotected lock screen leads to setting a password; Back returns to the app, Finish seals from then on', async () => {
    const { host, vault } = fakeVaultHost({
      exists: false,
      over: { vault_setup: () => { vault.exists = true; return { ok: true }; } },
    });
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.click('#btn-lock-now');
    await page.click('#btn-lock-set-pw');
    await page.waitForSelector('#ob-password', { state: 'visible' });
    assert.equal(await page.isHidden('#lock-screen'), true);
    await page.click('#ob-password .ob-back');
    await page.waitForSelector('#onboard', { state: 'hidden' });
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);

    await page.click('#btn-lock-now');
    await page.click('#btn-lock-set-pw');
    await page.fill('#ob-pw1', RIGHT);
    await page.fill('#ob-pw2', RIGHT);
    await page.click('#ob-finish');
    await page.waitForSelector('#ob-success', { state: 'visible' });
    assert.deepEqual(calls.filter((c) => c.name === 'vault_setup').map((c) => c.args), [{ password: RIGHT }]);
    await page.click('#ob-enter');
    await page.waitForSelector('#onboard', { state: 'hidden' });
    // With a vault now, Lock seals and the screen asks for the password.
    await page.click('#btn-lock-now');
    await page.waitForSelector('#lock-pw', { state: 'visible' });
    assert.equal(await page.textContent('#lock-title'), 'Wallet locked');
    assert.equal(await page.isVisible('#lock-open'), false);
    assert.deepEqual(vault.sealedWith, [RIGHT]);
    await page.close();
  });

  test('with a vault the lock screen never offers the way back, even when asked directly', async () => {
    const { host } = fakeVaultHost();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.waitForSelector('#lock-pw', { state: 'visible' });
    assert.equal(await page.isVisible('#lock-open'), false);
    await page.evaluate(() => {
      document.getElementById('btn-lock-back').click();
      document.getElementById('btn-lock-set-pw').click();
    });
    await page.waitForTimeout(200);
    assert.equal(await page.isVisible('#lock-screen'), true);
    assert.equal(await page.isHidden('#onboard'), true);
    await page.close();
  });
});

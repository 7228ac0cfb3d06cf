// The lock screen against a fake vault: focus and keyboard, every unlock
// verdict's line, the cooldown countdown, sealing on lock, idle auto-lock
// with a test-controlled clock, Ctrl+L, and the passkey layouts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { callNames, openPage, pageRig, until } from './shell_harness.mjs';
import { fakeVaultHost, RIGHT } from './lock_fake_vault.mjs';
import { shotPath } from './lock_shots.mjs';

const msg = (page) => page.evaluate(() => {
  const el = document.getElementById('lock-msg');
  return { text: el.textContent, err: el.classList.contains('err') };
});
const sessionPw = (page) => page.evaluate(() => import('./state/state.js').then((m) => m.page.sessionPw));
const lockShown = (page) => page.isVisible('#lock-screen');

/** Types a password and presses Enter. */
async function submit(page, password) {
  await page.fill('#lock-pw', password);
  await page.press('#lock-pw', 'Enter');
}

describe('lock screen', () => {
  const rig = pageRig();

  test('focus lands in the password field, Tab never leaves the overlay, Escape leaves it up', async () => {
    const { host } = fakeVaultHost();
    const { page, route, problems } = await openPage(rig.browser.context, rig.server.url, { host });
    assert.equal(route, 'lock');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'lock-pw');
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), true);
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      const inLock = await page.evaluate(() => {
        const a = document.activeElement;
        return !a || a === document.body || Boolean(a.closest('#lock-screen'));
      });
      assert.ok(inLock, 'Tab reached something behind the lock screen');
    }
    await page.keyboard.press('Escape');
    assert.equal(await lockShown(page), true);
    assert.equal(await page.textContent('#lock-title'), 'Wallet locked');
    assert.equal(await page.getAttribute('#lock-pw', 'placeholder'), 'app password');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('each wrong password says how many tries are left, then the cooldown disables the path', async () => {
    const { host } = fakeVaultHost();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    const lines = [];
    for (let i = 0; i < 4; i++) {
      await submit(page, 'wrong ' + i);
      await page.waitForFunction(() => document.getElementById('lock-msg').textContent.startsWith('wrong'));
      lines.push((await msg(page)).text);
      assert.equal(await page.inputValue('#lock-pw'), '', 'the wrong password is cleared');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'lock-pw');
      await page.evaluate(() => { document.getElementById('lock-msg').textContent = ''; });
    }
    assert.deepEqual(lines, ['wrong password — 4 attempts left', 'wrong password — 3 attempts left',
      'wrong password — 2 attempts left', 'wrong password — 1 attempt left']);
    await submit(page, 'wrong 5');
    await page.waitForFunction(() => document.getElementById('lock-msg').textContent.includes('cooldown'));
    assert.deepEqual(await msg(page), { text: 'too many attempts — cooldown 60s', err: true });
    assert.equal(await page.isDisabled('#lock-pw'), true);
    assert.equal(await page.isDisabled('#btn-unlock'), true);
    assert.equal(await sessionPw(page), null);
    await page.close();
  });

  const verdicts = [
    ['0 attempts left', { ok: false, bad_password: true, attempts_remaining: 0 }, 'wrong password — 0 attempts left, then 60s cooldown'],
    ['the passkey gate', { ok: false, passkey_required: true, error: 'passkey assertion required' },
      'passkey required — unlock with the passkey button first'],
    ['an unknown verdict with an error', { ok: false, error: 'vault file damaged' }, 'vault file damaged'],
    ['an unknown verdict without one', { weird: 1 }, 'unlock failed'],
  ];
  for (const [name, verdict, line] of verdicts) {
    test(`unlock verdict: ${name}`, async () => {
      const { host } = fakeVaultHost({ over: { vault_unlock: () => verdict } });
      const { page } = await openPage(rig.browser.context, rig.server.url, { host });
      await submit(page, 'whatever it is');
      await until(async () => (await msg(page)).text === line);
      assert.equal((await msg(page)).err, true);
      assert.equal(await lockShown(page), true);
      await page.close();
    });
  }

  test('a failing unlock call shows its error cut to 120 characters, never the password', async () => {
    const long = 'E'.repeat(200);
    const { host } = fakeVaultHost({ over: { vault_unlock: () => { throw long; } } });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await submit(page, 'hunter2hunter2');
    await until(async () => (await msg(page)).text.startsWith('EEE'));
    assert.equal((await msg(page)).text, 'E'.repeat(120) + '…');
    assert.equal(await page.isDisabled('#btn-unlock'), false);
    assert.ok(!(await page.content()).includes('hunter2hunter2'));
    await page.close();
  });

  test('the right password unlocks into the main view, keeping it in memory only', async () => {
    const { host } = fakeVaultHost();
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host });
    await submit(page, RIGHT);
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    assert.equal(await page.textContent('#toast'), 'vault unlocked');
    assert.equal(await sessionPw(page), RIGHT);
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
    assert.equal(await page.inputValue('#lock-pw'), '');
    await until(() => callNames(calls).includes('tallyd_report'));
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.ok(!stored.includes(RIGHT));
    assert.ok(!(await page.content()).includes(RIGHT));
    await page.close();
  });

  test('Lock seals with the session password and, without a passkey, forgets it', async () => {
    const { host, vault } = fakeVaultHost();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await submit(page, RIGHT);
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await page.click('#btn-lock-now');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    assert.deepEqual(vault.sealedWith, [RIGHT]);
    assert.equal((await msg(page)).text, 'locked after inactivity');
    assert.equal(await sessionPw(page), null);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'lock-pw');
    await page.close();
  });

  test('a refused seal on a manual lock is toasted and the lock screen shows anyway', async () => {
    const { host } = fakeVaultHost({ over: { vault_lock: () => ({ ok: false, error: 'disk full' }) } });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await submit(page, RIGHT);
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await page.keyboard.press('Control+l');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    assert.equal(await page.textContent('#toast'), 'seal failed: disk full');
    await page.close();
  });

  test('in unprotected mode Ctrl+L does nothing and Lock shows the screen without sealing', async () => {
    const { host } = fakeVaultHost({ exists: false });
    const { page, route, calls } = await openPage(rig.browser.context, rig.server.url, { host });
    assert.equal(route, 'main');
    await page.keyboard.press('Control+l');
    assert.equal(await lockShown(page), false);
    await page.click('#btn-lock-now');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    assert.ok(!callNames(calls).includes('vault_lock'));
    await page.close();
  });

  const layouts = [
    ['required', { enrolled: true, require_passkey: true, credentials: [{ id: 'abc', name: 'laptop', alg: -7 }] },
      { passkey: true, password: false, note: 'password unlock is OFF while the passkey is required — lost your authenticator? remove data/webauthn.json (README § v7)' }],
    ['offered', { enrolled: true, require_passkey: false, credentials: [{ id: 'abc', name: 'laptop', alg: -7 }] },
      { passkey: true, password: true, note: 'or unlock with your app password' }],
    ['none', { enrolled: false, require_passkey: true, credentials: [] }, { passkey: false, password: true, note: null }],
  ];
  for (const [name, passkey, want] of layouts) {
    test(`passkey layout: ${name}`, async () => {
      const { host } = fakeVaultHost({ passkey });
      const { page } = await openPage(rig.browser.context, rig.server.url, { host });
      await until(async () => (await page.isVisible('#btn-lock-passkey')) === want.passkey);
      await until(async () => (await page.isVisible('#lock-pw')) === want.password);
      assert.equal(await page.isVisible('#btn-unlock'), want.password);
      assert.equal(await page.isVisible('#lock-pk-note') ? await page.textContent('#lock-pk-note') : null, want.note);
      await page.close();
    });
  }

  test('axe finds no serious or critical problem on the lock screen; screenshot', async () => {
    const { host } = fakeVaultHost({ passkey: { enrolled: true, require_passkey: false, credentials: [{ id: 'abc', name: 'laptop', alg: -7 }] } });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await page.waitForSelector('#btn-lock-passkey', { state: 'visible' });
    await submit(page, 'wrong one');
    await until(async () => (await msg(page)).text.startsWith('wrong'));
    const result = await axeResult(page);
    const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(bad.map((v) => v.id + ': ' + v.nodes.map((n) => n.target).join(' ')), []);
    await page.screenshot({ path: await shotPath('lock-screen-1280x800.png') });
    await page.close();
  });
});

describe('cooldown and auto-lock with a controlled clock', () => {
  const rig = pageRig();

  test('a cooldown running at start is counted down from boot\'s one vault_status answer', async () => {
    const { host } = fakeVaultHost({ cooldown: 2 });
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host, clock: true });
    await until(async () => (await msg(page)).text === 'too many attempts — cooldown 2s');
    assert.equal(await page.isDisabled('#lock-pw'), true);
    assert.deepEqual(callNames(calls).filter((n) => n === 'vault_status'), ['vault_status']);
    await page.close();
  });

  test('a 3 s cooldown counts 3, 2, 1, then clears and re-enables the password path', async () => {
    const { host, vault } = fakeVaultHost();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host, clock: true });
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'lock-pw');
    await page.clock.pauseAt(Date.now() + 5000);
    vault.cooldown = 3;
    await submit(page, 'one more try');
    await until(async () => (await msg(page)).text.includes('cooldown'));
    const seen = [(await msg(page)).text];
    assert.equal(await page.isDisabled('#lock-pw'), true);
    assert.equal(await page.isDisabled('#btn-unlock'), true);
    vault.cooldown = 0;
    for (let i = 0; i < 3; i++) {
      await page.clock.runFor(1000);
      seen.push((await msg(page)).text);
    }
    assert.deepEqual(seen, ['too many attempts — cooldown 3s', 'too many attempts — cooldown 2s',
      'too many attempts — cooldown 1s', '']);
    assert.equal(await page.isDisabled('#lock-pw'), false);
    assert.equal(await page.isDisabled('#btn-unlock'), false);
    await submit(page, RIGHT);
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await page.close();
  });

  test('idle minutes lock silently; input resets the timer; pollers stop while locked', async () => {
    const { host, vault } = fakeVaultHost();
    const { page, calls } = await openPage(rig.browser.context, rig.server.url,
      { host, clock: true, settings: JSON.stringify({ me: 'alice', autolock_min: 1 }) });
    await submit(page, RIGHT);
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await page.clock.pauseAt(Date.now() + 1000);
    await page.clock.runFor(50000);
    await page.mouse.move(300, 300);
    await page.mouse.move(310, 320);
    await page.clock.runFor(50000);
    assert.equal(await lockShown(page), false, 'input within the minute keeps it open');
    await page.clock.runFor(20000);
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    assert.deepEqual(vault.sealedWith, [RIGHT]);
    assert.equal((await msg(page)).text, 'locked after inactivity');
    assert.equal(await sessionPw(page), null);
    const before = calls.length;
    await page.clock.runFor(30000);
    const during = callNames(calls.slice(before));
    assert.ok(!during.some((n) => n.startsWith('tallyd_') || n === 'owned_agent_ids'), during.join(','));
    assert.ok(during.includes('svc_status'), 'the health pills keep polling');
    await page.close();
  });
});

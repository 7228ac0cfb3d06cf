// The lock screen end to end on the development server with the reference
// vault tool: wrong passwords down to the cooldown, the countdown clearing
// and the right password unlocking; idle auto-lock under a clock the test
// controls, and Ctrl+L, each sealing the keys on disk.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { until } from './shell_harness.mjs';
import { identitySealed, makeSealedIdentity, NEED_DEVSERVER, nextToast, openApp, startStack, unlockWith } from './lock_stack.mjs';

const PASSWORD = 'bob-has-a-Vault-1';

describe('lock screen end to end', { skip: NEED_DEVSERVER }, () => {
  let stack;
  let machine;
  const sealed = () => identitySealed(machine.home, 'bob');
  const msg = (page) => page.textContent('#lock-msg');

  before(async () => {
    stack = await startStack();
    machine = await stack.serve();
    await makeSealedIdentity(stack, machine, 'bob', PASSWORD);
  });
  after(async () => { await stack?.stop(); });

  const unlock = (page) => unlockWith(page, PASSWORD);

  test('wrong passwords count down to the cooldown; when it ends the right password unlocks', async () => {
    const { page, problems } = await openApp(stack, machine.server.url);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.route), 'lock');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'lock-pw');
    const lines = [];
    for (let i = 1; i <= 4; i++) {
      await page.fill('#lock-pw', 'not it ' + i);
      await page.press('#lock-pw', 'Enter');
      await until(async () => (await msg(page)).startsWith('wrong password'), 60000);
      lines.push(await msg(page));
      await page.evaluate(() => { document.getElementById('lock-msg').textContent = ''; });
    }
    assert.deepEqual(lines, ['wrong password — 4 attempts left', 'wrong password — 3 attempts left',
      'wrong password — 2 attempts left', 'wrong password — 1 attempt left']);
    await page.fill('#lock-pw', 'not it 5');
    await page.press('#lock-pw', 'Enter');
    await until(async () => /^too many attempts — cooldown \d+s$/.test(await msg(page)), 60000);
    assert.equal(await page.isDisabled('#lock-pw'), true);
    assert.equal(await page.isDisabled('#btn-unlock'), true);
    // The vault tool's cooldown, brought to its last seconds (enough for a
    // reload on a busy machine); a fresh start shows it run out.
    await writeFile(join(machine.home, 'data/vault_attempts.json'),
      JSON.stringify({ failures: 0, cooldown_until: Date.now() / 1000 + 10 }));
    await page.reload();
    await until(async () => /^too many attempts — cooldown ([1-9]|10)s$/.test(await msg(page)), 40000);
    assert.equal(await page.isDisabled('#lock-pw'), true);
    await until(async () => (await msg(page)) === '' && !(await page.isDisabled('#lock-pw')), 40000);
    assert.equal(await page.isDisabled('#btn-unlock'), false);
    await unlock(page);
    assert.equal(await sealed(), false, 'unlocking put the keys back');
    assert.equal(await nextToast(page, 'okay'), 'vault unlocked');
    await page.keyboard.press('Control+l');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    await until(sealed, 30000);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('idle minutes lock and seal under a controlled clock; Ctrl+L does the same', async () => {
    const { page } = await openApp(stack, machine.server.url, { clock: true, extra: { autolock_min: 1 } });
    await unlock(page);
    assert.equal(await sealed(), false);
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.clock.runFor(50000);
    assert.equal(await page.isVisible('#lock-screen'), false, 'not before the minute is up');
    await page.clock.runFor(15000);
    await page.waitForSelector('#lock-screen', { state: 'visible', timeout: 30000 });
    await until(sealed, 30000);
    assert.equal(await msg(page), 'locked after inactivity');
    assert.equal(await page.evaluate(() => import('./state/state.js').then((m) => m.page.sessionPw)), null);
    await unlock(page);
    await page.keyboard.press('Control+l');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    await until(sealed, 30000);
    await page.close();
  });

});

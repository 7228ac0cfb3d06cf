// The page's in-page confirm and prompt: texts as text in a labelled modal,
// focus kept inside and given back, Escape / Enter / the buttons, one dialog
// at a time, a lock cancels it and covers it, and axe finds nothing serious.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';
import { fakeVaultHost, RIGHT } from './lock_fake_vault.mjs';
import { shotPath } from './lock_shots.mjs';
import { readDialog } from './lib/dialog.mjs';

const HOSTILE = '<img src=x onerror="window.__pwned=1">bob</b>';

/** Opens the main view of an unprotected wallet. */
async function openMain(rig, opts = {}) {
  const { host } = fakeVaultHost({ exists: false, ...opts });
  const opened = await openPage(rig.browser.context, rig.server.url, { host });
  assert.equal(opened.route, 'main');
  return opened;
}

/**
 * Asks the page for a dialog; its answer lands in window.__answers[key].
 * @param {import('playwright-core').Page} page
 * @param {'confirmDialog' | 'promptDialog'} fn
 * @param {object} opts
 * @param {string} [key]
 */
function ask(page, fn, opts, key = 'a') {
  return page.evaluate(([f, o, k]) => import('./widgets/dialog.js').then((m) => {
    const answers = (window.__answers = window.__answers || {});
    m[f](o).then((v) => { answers[k] = v; });
  }), [fn, opts, key]);
}

const answerOf = (page, key = 'a') => page.evaluate((k) => (window.__answers || {})[k], key);
const hasAnswer = (page, key = 'a') => page.evaluate((k) => k in (window.__answers || {}), key);
const activeId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const dialogShown = (page) => page.isVisible('#dialog');
/**
 * Waits until the dialog takes Enter: a dialog that has just appeared may
 * ignore it for a moment (its buttons say so with aria-disabled).
 * @param {import('playwright-core').Page} page
 */
const dialogReady = (page) => page.waitForSelector('#dialog-ok:not([aria-disabled="true"])');

describe('in-page dialog', () => {
  const rig = pageRig();

  test('a confirm shows its title and text as text in a labelled modal; Enter agrees and focus returns', async () => {
    const { page, problems } = await openMain(rig);
    await page.focus('#btn-account');
    await ask(page, 'confirmDialog', { title: 'Leave ' + HOSTILE, text: 'line one\n' + HOSTILE, confirmLabel: 'Leave' });
    await page.waitForSelector('#dialog', { state: 'visible' });
    const seen = await readDialog(page);
    assert.deepEqual(seen, { title: 'Leave ' + HOSTILE, text: 'line one\n' + HOSTILE, field: null });
    assert.equal(await page.locator('#dialog img').count(), 0, 'markup in the texts stays text');
    const box = await page.evaluate(() => {
      const b = document.querySelector('#dialog [role="dialog"]');
      return {
        modal: b.getAttribute('aria-modal'),
        labelledBy: document.getElementById(b.getAttribute('aria-labelledby')).textContent,
        describedBy: document.getElementById(b.getAttribute('aria-describedby')).textContent,
        appInert: document.getElementById('app').inert,
        ok: document.getElementById('dialog-ok').textContent,
        cancel: document.getElementById('dialog-cancel').textContent,
      };
    });
    assert.deepEqual(box, { modal: 'true', labelledBy: 'Leave ' + HOSTILE, describedBy: 'line one\n' + HOSTILE,
      appInert: true, ok: 'Leave', cancel: 'Cancel' });
    assert.equal(await activeId(page), 'dialog-ok');
    await dialogReady(page);
    await page.keyboard.press('Enter');
    await until(() => hasAnswer(page));
    assert.equal(await answerOf(page), true);
    assert.equal(await dialogShown(page), false);
    assert.equal(await activeId(page), 'btn-account', 'focus goes back where it was');
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Tab and Shift+Tab cycle through the field and both buttons and never leave the dialog', async () => {
    const { page } = await openMain(rig);
    await ask(page, 'promptDialog', { title: 'New conversation', text: 'peer handle:', value: 'bob' });
    await page.waitForSelector('#dialog', { state: 'visible' });
    assert.equal(await activeId(page), 'dialog-field');
    const forward = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      forward.push(await activeId(page));
    }
    assert.deepEqual(forward, ['dialog-cancel', 'dialog-ok', 'dialog-field', 'dialog-cancel', 'dialog-ok', 'dialog-field']);
    const back = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Shift+Tab');
      back.push(await activeId(page));
    }
    assert.deepEqual(back, ['dialog-ok', 'dialog-cancel', 'dialog-field']);
    await page.close();
  });

  const ways = [
    ['confirm, Escape', 'confirmDialog', async (page) => page.keyboard.press('Escape'), false],
    ['confirm, the cancel button', 'confirmDialog', async (page) => page.click('#dialog-cancel'), false],
    ['confirm, Enter on the focused cancel button', 'confirmDialog', async (page) => {
      await page.keyboard.press('Shift+Tab');
      await dialogReady(page);
      await page.keyboard.press('Enter');
    }, false],
    ['confirm, the confirm button', 'confirmDialog', async (page) => page.click('#dialog-ok'), true],
    ['prompt, typed text and Enter', 'promptDialog', async (page) => {
      await page.keyboard.type('  Carol ');
      await dialogReady(page);
      await page.keyboard.press('Enter');
    }, '  Carol '],
    ['prompt, the prefilled value and the confirm button', 'promptDialog', async (page) => page.click('#dialog-ok'), 'bob'],
    ['prompt, Escape', 'promptDialog', async (page) => page.keyboard.press('Escape'), null],
    ['prompt, the cancel button after typing', 'promptDialog', async (page) => {
      await page.keyboard.type('dave');
      await page.click('#dialog-cancel');
    }, null],
  ];
  for (const [name, fn, act, expected] of ways) {
    test(`answer: ${name}`, async () => {
      const { page } = await openMain(rig);
      await ask(page, fn, { title: 'Question', text: 'peer handle:', value: 'bob' });
      await page.waitForSelector('#dialog', { state: 'visible' });
      await act(page);
      await until(() => hasAnswer(page));
      assert.equal(await answerOf(page), expected);
      assert.equal(await dialogShown(page), false);
      await page.close();
    });
  }

  test('Escape closes only the dialog: the settings drawer under it stays open; Ctrl+digit does not switch tabs', async () => {
    const { page } = await openMain(rig);
    await page.click('#btn-account');
    await page.waitForSelector('#drawer.open');
    await ask(page, 'confirmDialog', { title: 'Remove passkey', text: 'Remove the passkey?' });
    await page.waitForSelector('#dialog', { state: 'visible' });
    await page.keyboard.press('Control+2');
    assert.equal(await page.evaluate(() => document.querySelector('#tab-wallet').classList.contains('active')), true);
    // A press on the backdrop neither answers nor takes focus out of the dialog.
    await page.mouse.click(20, 780);
    assert.equal(await dialogShown(page), true);
    assert.equal(await activeId(page), 'dialog-ok');
    await page.keyboard.press('Escape');
    await until(() => hasAnswer(page));
    assert.equal(await answerOf(page), false);
    assert.equal(await page.evaluate(() => document.getElementById('drawer').classList.contains('open')), true);
    await page.close();
  });

  test('one dialog at a time: a second request waits, then each caller gets its own answer', async () => {
    const { page } = await openMain(rig);
    await ask(page, 'confirmDialog', { title: 'First', text: 'one' }, 'first');
    await ask(page, 'promptDialog', { title: 'Second', text: 'two', value: 'x' }, 'second');
    await page.waitForSelector('#dialog', { state: 'visible' });
    assert.equal(await page.locator('[role="dialog"][aria-modal="true"]:visible').count(), 1);
    assert.equal((await readDialog(page)).title, 'First');
    await page.click('#dialog-cancel');
    await until(async () => (await readDialog(page)).title === 'Second');
    assert.equal(await answerOf(page, 'first'), false);
    assert.equal(await hasAnswer(page, 'second'), false);
    assert.equal(await activeId(page), 'dialog-field');
    await page.fill('#dialog-field', 'yes');
    await page.click('#dialog-ok');
    await until(() => hasAnswer(page, 'second'));
    assert.equal(await answerOf(page, 'second'), 'yes');
    assert.equal(await dialogShown(page), false);
    await page.close();
  });

  test('a lock cancels the dialog and the lock screen covers it', async () => {
    const { host } = fakeVaultHost();
    const { page, route } = await openPage(rig.browser.context, rig.server.url, { host });
    assert.equal(route, 'lock');
    await page.fill('#lock-pw', RIGHT);
    await page.press('#lock-pw', 'Enter');
    await page.waitForSelector('#lock-screen', { state: 'hidden' });
    await ask(page, 'confirmDialog', { title: 'Confirm swap', text: 'Execute PAPER swap?' });
    await ask(page, 'confirmDialog', { title: 'Queued', text: 'waiting' }, 'queued');
    await page.waitForSelector('#dialog', { state: 'visible' });
    await page.keyboard.press('Control+l');
    await page.waitForSelector('#lock-screen', { state: 'visible' });
    await until(() => hasAnswer(page, 'queued'));
    assert.equal(await answerOf(page), false);
    assert.equal(await answerOf(page, 'queued'), false);
    assert.equal(await dialogShown(page), false);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'lock-pw');
    await page.close();
  });

  test('axe finds no serious or critical violation with a prompt showing (screenshot)', async () => {
    const { page } = await openMain(rig);
    await ask(page, 'promptDialog', { title: 'New conversation', text: 'peer handle:', label: 'handle', value: 'bob' });
    await page.waitForSelector('#dialog', { state: 'visible' });
    const result = await axeResult(page);
    const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(bad.map((v) => v.id + ': ' + v.nodes.map((n) => n.target).join(' ')), []);
    await page.screenshot({ path: await shotPath('dialog-prompt-1280x800.png') });
    await page.close();
  });
});

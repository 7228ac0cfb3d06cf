// The check that a new seed phrase was written down: after the seed step,
// three of its words are asked back by their numbers (picked with the secure
// random source, afresh each time); a wrong word names its number and keeps
// the password step closed; "← Back to the words" shows the phrase again; the
// page never writes the phrase into a field. Restored and imported
// identities are not asked.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { WORDS as PHRASE, onStep, onboardHost, visibleStep } from './lib/onboard_host.mjs';
import { askedNumbers, passPhraseCheck, seedWords } from './lib/phrase_check.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';
import { shotPath } from './lock_shots.mjs';

const WORDS = PHRASE.split(' ');

/** Opens onboarding and watches whether the check step ever shows. */
async function openOnboarding(rig, viewport) {
  const made = onboardHost();
  const opened = await openPage(rig.browser.context, rig.server.url, { host: made.host, viewport });
  assert.equal(opened.route, 'onboard');
  await opened.page.evaluate(() => {
    window.__verifyShown = false;
    const step = document.getElementById('ob-verify');
    if (!step) return;
    new MutationObserver(() => { if (!step.hidden) window.__verifyShown = true; }).observe(step, { attributes: true });
  });
  return { ...opened, ...made };
}

/** Create → seed step, box ticked, "Next" pressed. */
async function createToCheck(page) {
  await onStep(page, 'ob-welcome');
  await page.click('#ob-go-create');
  await page.fill('#ob-handle', 'dora');
  await page.click('#ob-gen');
  await onStep(page, 'ob-seed');
  await page.check('#ob-wrote');
  await page.click('#ob-seed-next');
  await onStep(page, 'ob-verify');
}

/** The values of the page's fields that hold a word of the phrase. */
const phraseInFields = async (page) => (await page.$$eval('input, textarea', (els) => els.map((e) => /** @type {HTMLInputElement} */ (e).value)))
  .filter((v) => v.toLowerCase().split(/\s+/).some((w) => WORDS.includes(w)));

describe('seed phrase check', () => {
  const rig = pageRig();

  test('a wrong word names its number and keeps the password step closed; back to the words; the right three pass', async () => {
    const { page, problems, state } = await openOnboarding(rig);
    await createToCheck(page);
    const asked = await askedNumbers(page);
    assert.equal(asked.length, 3);
    assert.equal(new Set(asked).size, 3, 'three different numbers');
    assert.ok(asked.every((n, i) => Number.isInteger(n) && n >= 1 && n <= 12 && (i === 0 || n > asked[i - 1])), String(asked));
    const fields = await page.$$eval('#ob-verify input', (els) => els.map((e) => ({
      type: e.getAttribute('type'), autocomplete: e.getAttribute('autocomplete'), spellcheck: e.getAttribute('spellcheck'),
      label: e.labels && e.labels[0] ? e.labels[0].textContent : null,
    })));
    assert.deepEqual(fields, asked.map((n) => ({ type: 'text', autocomplete: 'off', spellcheck: 'false', label: 'word ' + n })));
    assert.deepEqual(await phraseInFields(page), [], 'no field holds a word the page put there');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'ob-verify-w1');

    // One wrong word: its number is named, the field is marked, nothing is created.
    const typed = asked.map((n) => WORDS[n - 1]);
    const wrongAt = 1;
    typed[wrongAt] = WORDS[asked[wrongAt] - 1] === 'zoo' ? 'abandon' : 'zoo';
    for (const [i, w] of typed.entries()) await page.fill(`#ob-verify-w${i + 1}`, w);
    await page.press('#ob-verify-w3', 'Enter');
    await until(async () => (await page.textContent('#ob-verify-msg')) !== '');
    assert.equal(await page.textContent('#ob-verify-msg'),
      `word ${asked[wrongAt]} does not match your phrase — check it on your paper`);
    assert.deepEqual(await page.$$eval('#ob-verify input', (els) => els.map((e) => e.getAttribute('aria-invalid'))), [null, 'true', null]);
    assert.deepEqual(await visibleStep(page), ['ob-verify']);
    assert.deepEqual(state.created, []);
    // Two wrong (one left empty): both numbers are named.
    await page.fill('#ob-verify-w1', '');
    await page.click('#ob-verify-go');
    await until(async () => (await page.textContent('#ob-verify-msg')).startsWith('words '));
    assert.equal(await page.textContent('#ob-verify-msg'),
      `words ${asked[0]} and ${asked[1]} do not match your phrase — check it on your paper`);

    // Back to the words: the phrase shows again and must be confirmed again.
    await page.click('#ob-verify-back');
    await onStep(page, 'ob-seed');
    assert.deepEqual(await seedWords(page), WORDS);
    assert.equal(await page.isChecked('#ob-wrote'), false);
    assert.equal(await page.isDisabled('#ob-seed-next'), true);
    assert.deepEqual(await phraseInFields(page), [], 'the typed words are wiped once the check is left');
    await page.check('#ob-wrote');
    await page.click('#ob-seed-next');
    await onStep(page, 'ob-verify');
    assert.equal(await page.textContent('#ob-verify-msg'), '');

    // The right three (case and blanks around them do not count) open the password step.
    const again = await askedNumbers(page);
    for (const [i, n] of again.entries()) await page.fill(`#ob-verify-w${i + 1}`, '  ' + WORDS[n - 1].toUpperCase() + ' ');
    await page.click('#ob-verify-go');
    await onStep(page, 'ob-password');
    assert.deepEqual(await phraseInFields(page), []);
    await page.check('#ob-skip');
    await page.click('#ob-finish');
    await onStep(page, 'ob-success');
    assert.deepEqual(state.created, [{ handle: 'dora', mnemonic: WORDS.join(' ') }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the numbers come from the secure random source, without favouring any, and change from one visit to the next', async () => {
    const { page } = await openOnboarding(rig);
    await onStep(page, 'ob-welcome');
    await page.click('#ob-go-create');
    await page.fill('#ob-handle', 'dora');
    await page.click('#ob-gen');
    await onStep(page, 'ob-seed');
    // Scripted draws: the first is past the last whole multiple of 12 and is drawn again.
    await page.evaluate(() => {
      const real = crypto.getRandomValues.bind(crypto);
      const script = [0xffffffff, 5, 0, 7];
      window.__draws = 0;
      crypto.getRandomValues = (a) => {
        if (!script.length) return real(a);
        window.__draws += 1;
        a[0] = /** @type {number} */ (script.shift());
        return a;
      };
    });
    await page.check('#ob-wrote');
    await page.click('#ob-seed-next');
    await onStep(page, 'ob-verify');
    assert.deepEqual(await askedNumbers(page), [2, 6, 10]);
    assert.equal(await page.evaluate(() => window.__draws), 4);
    const seen = new Set();
    for (let visit = 0; visit < 4; visit++) {
      await page.click('#ob-verify-back');
      await onStep(page, 'ob-seed');
      await page.check('#ob-wrote');
      await page.click('#ob-seed-next');
      await onStep(page, 'ob-verify');
      seen.add((await askedNumbers(page)).join(','));
    }
    // Four draws of 3 from 12 all alike happens once in 220³ runs.
    assert.ok(seen.size > 1, [...seen].join(' | '));
    await page.close();
  });

  const roads = [
    ['create', true, async (page) => {
      await createToCheck(page);
      await passPhraseCheck(page, WORDS);
    }],
    ['restore', false, async (page) => {
      await page.click('#ob-go-restore');
      await page.fill('#ob-restore-handle', 'erin');
      await page.fill('#ob-restore-words', WORDS.join(' '));
      await page.click('#ob-restore-go');
    }],
    ['import', false, async (page) => {
      await page.click('#ob-go-import');
      await page.fill('#ob-import-json', JSON.stringify({ handle: 'fred' }));
      await page.click('#ob-import-go');
    }],
  ];
  for (const [road, checked, go] of roads) {
    test(`${road}: ${checked ? 'the phrase is checked' : 'no words are asked'} before the password step`, async () => {
      const { page, problems } = await openOnboarding(rig);
      await onStep(page, 'ob-welcome');
      await go(page);
      await onStep(page, 'ob-password');
      assert.equal(await page.evaluate(() => window.__verifyShown), checked);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('axe finds no serious or critical violation on the check step, with and without a wrong word (screenshots)', async () => {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 700 }]) {
      const { page } = await openOnboarding(rig, viewport);
      await createToCheck(page);
      const size = `${viewport.width}x${viewport.height}`;
      const check = async (name) => {
        const result = await axeResult(page, '#onboard');
        const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
        assert.deepEqual(bad.map((v) => `${name}: ${v.id} ${v.nodes.map((n) => n.target).join(' ')}`), []);
        await page.screenshot({ path: await shotPath(`onboarding-phrase-check-${name}-${size}.png`) });
      };
      await check('asked');
      const asked = await askedNumbers(page);
      await page.fill('#ob-verify-w1', WORDS[asked[0] - 1]);
      await page.fill('#ob-verify-w2', 'zzz');
      await page.fill('#ob-verify-w3', WORDS[asked[2] - 1]);
      await page.click('#ob-verify-go');
      await until(async () => (await page.textContent('#ob-verify-msg')) !== '');
      await check('wrong');
      await page.close();
    }
  });
});

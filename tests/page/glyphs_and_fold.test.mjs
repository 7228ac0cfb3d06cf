// The page fits its window and draws every character it shows: each tab with
// the full, empty and offline fixtures has no character drawn as an empty box,
// no header, label or placeholder cut at 1280 × 800, and below 1200 px the
// context pane folds behind a toggle so the conversation keeps its width.
// Screenshots of every state at 1280 × 800 and 1024 × 700 go to
// $VESK_SCREENSHOT_DIR (default: a temporary directory).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { shotPath } from './lock_shots.mjs';
import { seriousViolations } from './lib/market_fake.mjs';
import { STATES, openWorld, settled } from './lib/full_world.mjs';
import { cutLabels, missingGlyphs } from './lib/page_checks.mjs';
import { eventually, pageRig } from './shell_harness.mjs';

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 1024, height: 700 };

/** @type {Array<import('./lib/full_world.mjs').Fixture>} */
const FIXTURES = ['full', 'empty', 'offline'];

describe('the page draws every character it shows', () => {
  const rig = pageRig();

  test('the check names a character no font has (and passes letters, symbols and emoji that draw)', async () => {
    const { page } = await openWorld(rig.browser.context, rig.server.url, 'empty', WIDE);
    await page.evaluate(() => {
      const probe = document.createElement('p');
      probe.id = 'glyph-probe';
      probe.textContent = 'é ◈ ✉ ⇄ ⚡ 🔒 📌 ＋ ⧉ ⓘ';
      document.getElementById('wl-note')?.before(probe);
    });
    const got = (await missingGlyphs(page)).filter(([, at]) => at.includes('glyph-probe'));
    assert.deepEqual(got.map(([c]) => c), ['U+29C9 ⧉', 'U+24D8 ⓘ']);
    await page.close();
  });

  for (const fixture of FIXTURES) {
    test(`${fixture} fixture: no visible text of any tab is drawn with a missing glyph (screenshots at both sizes)`, async () => {
      for (const viewport of [WIDE, NARROW]) {
        const { page, problems } = await openWorld(rig.browser.context, rig.server.url, fixture, viewport);
        /** @type {Array<[string, string, string]>} */
        const found = [];
        for (const state of STATES) {
          if (state.full && fixture !== 'full') continue;
          await state.go(page);
          await settled(page, fixture);
          if (viewport === WIDE) for (const [c, at] of await missingGlyphs(page)) found.push([state.name, c, at]);
          await page.screenshot({ path: await shotPath(`${state.name}-${fixture}-${viewport.width}x${viewport.height}.png`) });
          if (state.name === 'settings') await page.keyboard.press('Escape');
        }
        assert.deepEqual(found, [], 'characters drawn as empty boxes');
        assert.deepEqual(problems.filter((p) => p.startsWith('pageerror')), []);
        await page.close();
      }
    });
  }
});

describe('the page fits its window', () => {
  const rig = pageRig();

  for (const fixture of FIXTURES) {
    test(`${fixture} fixture: at 1280 × 800 no header, label, button or placeholder of any tab is cut`, async () => {
      const { page } = await openWorld(rig.browser.context, rig.server.url, fixture, WIDE);
      /** @type {Array<[string, string, string, number]>} */
      const found = [];
      for (const state of STATES) {
        if (state.full && fixture !== 'full') continue;
        await state.go(page);
        await settled(page, fixture);
        for (const [at, text, px] of await cutLabels(page)) found.push([state.name, at, text, px]);
        if (state.name === 'settings') await page.keyboard.press('Escape');
      }
      assert.deepEqual(found, []);
      await page.close();
    });
  }

  /** Where the context pane, its toggle strip and the main column sit, and whether the pane shows. */
  const panes = (page) => page.evaluate(() => {
    const box = (id) => {
      const el = /** @type {HTMLElement} */ (document.getElementById(id));
      if (!el.checkVisibility()) return null;
      const r = el.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.width)];
    };
    const toggle = /** @type {HTMLElement} */ (document.getElementById('btn-cx-fold'));
    return {
      context: box('context'), fold: box('cx-fold'), maincol: box('maincol'),
      toggle: toggle.checkVisibility() ? [toggle.getAttribute('aria-expanded'), toggle.getAttribute('aria-controls')] : null,
    };
  });

  test('below 1200 px the context pane folds behind a toggle that the keyboard reaches, and shows over the main column', async () => {
    const { page, problems } = await openWorld(rig.browser.context, rig.server.url, 'full', NARROW);
    await STATES.find((s) => s.name === 'chat-direct')?.go(page);
    // Folded: the conversation has all the width but the sidebar's and the strip's.
    assert.deepEqual(await panes(page), { context: null, fold: [980, 44], maincol: [188, 792], toggle: ['false', 'context'] });
    const widths = await page.evaluate(() => ({
      thread: Math.round(document.getElementById('chat-thread-view').getBoundingClientRect().width),
      composer: Math.round(document.getElementById('cmp-text').getBoundingClientRect().width),
    }));
    assert.ok(widths.thread >= 500 && widths.composer >= 340, JSON.stringify(widths));

    // From the composer's Send, Tab reaches the toggle; Enter shows the pane beside the strip, over the main column.
    await page.focus('#btn-cmp-send');
    for (let i = 0; i < 10 && !(await page.evaluate(() => document.activeElement?.id === 'btn-cx-fold')); i++) await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'btn-cx-fold');
    await page.keyboard.press('Enter');
    assert.deepEqual(await panes(page), { context: [980 - 248, 248], fold: [980, 44], maincol: [188, 792], toggle: ['true', 'context'] });
    assert.match(await page.textContent('#cx-body'), /@bob/);
    assert.equal(await page.getAttribute('#btn-cx-fold', 'title'), 'hide the context pane');
    assert.deepEqual(await seriousViolations(page, '#context'), []);
    assert.deepEqual(await seriousViolations(page, '#cx-fold'), []);

    // It stays shown across tabs; Escape folds it again and gives focus back
    // to the toggle when focus was inside (the identity card's code button).
    await page.click('#sidebar [data-tab="wallet"]');
    await page.focus('#cx-code');
    await page.keyboard.press('Escape');
    assert.equal((await panes(page)).context, null);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'btn-cx-fold');
    assert.equal(await page.getAttribute('#btn-cx-fold', 'aria-expanded'), 'false');
    // Space shows it, a click folds it.
    await page.keyboard.press('Space');
    assert.equal(await page.getAttribute('#btn-cx-fold', 'aria-expanded'), 'true');
    await page.click('#btn-cx-fold');
    assert.deepEqual((await panes(page)).toggle, ['false', 'context']);

    // Widened past the fold the pane is a column again and the strip is gone;
    // narrowed again it starts folded, whatever it was before.
    await page.click('#btn-cx-fold');
    await page.setViewportSize(WIDE);
    await eventually(() => panes(page), { context: [1008, 272], fold: null, maincol: [200, 808], toggle: null });
    await page.setViewportSize(NARROW);
    await eventually(() => panes(page), { context: null, fold: [980, 44], maincol: [188, 792], toggle: ['false', 'context'] });
    assert.deepEqual(problems.filter((p) => p.startsWith('pageerror')), []);
    await page.close();
  });

  test('at 1024 × 700, pane folded, axe finds nothing serious on any tab', async () => {
    const { page } = await openWorld(rig.browser.context, rig.server.url, 'full', NARROW);
    /** @type {string[]} */
    const found = [];
    for (const state of STATES) {
      await state.go(page);
      await settled(page, 'full');
      for (const v of await seriousViolations(page, '#app')) found.push(state.name + ': ' + v);
      if (state.name === 'settings') await page.keyboard.press('Escape');
    }
    assert.deepEqual(found, []);
    await page.close();
  });

  test('the groups rail, the group thread and its card draw the page\'s own icons, no symbol characters', async () => {
    const { page } = await openWorld(rig.browser.context, rig.server.url, 'full', WIDE);
    await STATES.find((s) => s.name === 'chat-group')?.go(page);
    const drawn = await page.evaluate(() => {
      const q = (sel) => [...document.querySelectorAll(sel)];
      return {
        rail: q('#group-list .avatar.grp svg.ico-group').length,
        head: q('#th-avatar svg.ico-group').length,
        meta: q('#chat-msgs .meta svg.ico-group').length,
        notice: q('#chat-msgs .sys-line svg.ico-info').length,
        card: q('#cx-body .card-title svg.ico-group').length,
        text: /[⧉ⓘ]/.test(document.body.innerText),
      };
    });
    assert.deepEqual(drawn, { rail: 1, head: 1, meta: 3, notice: 1, card: 1, text: false });
    assert.deepEqual(await seriousViolations(page, '#tab-chat'), []);
    await page.close();
  });
});

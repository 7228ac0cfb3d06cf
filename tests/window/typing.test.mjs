// Keys and the pointer in the real window, as a person uses them (XTest
// through x_windows, no synthetic page events): Ctrl+K opens the quick
// switcher, a typed prefix and Enter open that conversation; a misspelt word
// typed into the composer gets WebKit's spelling guesses on a right-click,
// and a handle field gets none. The page is read back through
// vesk_window_app_probe, on a session bus of its own per test; ctest names
// the programs.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { describe, test } from 'node:test';
import { until } from './session_bus.mjs';
import { PROBE, X_WINDOWS, appRig, clickAt, pressKeys, typeText } from './app_scene.mjs';

// The dictionary WebKit's spell checker reaches through enchant's hunspell
// provider; the scene asks for en_US whatever this machine's locale is.
const DICTIONARY = ['/usr/share/hunspell/en_US.dic', '/usr/share/myspell/en_US.dic', '/usr/share/myspell/dicts/en_US.dic']
  .find((f) => existsSync(f));
const ENGLISH = { LANGUAGE: 'en_US' };

describe('typing in the real window', () => {
  const { inScene, mainView, sendToAlice } = appRig('vesk-typing-', { PROBE, X_WINDOWS }, ['alice', 'bob', 'carol']);

  /** The page on alice's main view with both conversations in the rail. */
  async function withConversations(app) {
    await mainView(app, { recv_every_s: 5 });
    await app.pageUntil("document.querySelector('button.convo[data-peer=\"carol\"]') && document.querySelector('button.convo[data-peer=\"bob\"]')",
      'both conversations in the rail');
  }

  /** Where a field's first typed characters sit, in the window's coordinates. */
  const fieldStart = (app, id) => app.js(`
    const el = document.getElementById(${JSON.stringify(id)});
    const r = el.getBoundingClientRect(), cs = getComputedStyle(el), px = (v) => parseFloat(v) || 0;
    return { x: r.left + px(cs.borderLeftWidth) + px(cs.paddingLeft) + 12,
             y: r.top + px(cs.borderTopWidth) + px(cs.paddingTop) + px(cs.fontSize) * 0.6 };`);

  /** Focuses a field by a click, types `text` into it and waits for the page to hold it. */
  async function typeInto(app, id, text) {
    const at = await fieldStart(app, id);
    await clickAt(at.x, at.y);
    await app.pageUntil(`document.activeElement?.id === ${JSON.stringify(id)}`, id + ' focused');
    await typeText(text);
    await app.pageUntil(`document.getElementById(${JSON.stringify(id)}).value === ${JSON.stringify(text)}`, 'the typed text in ' + id);
    return at;
  }

  /** Right-clicks at `at` and gives the context menu's items once it has opened, then closes it. */
  async function rightClickMenu(app, at) {
    await app.menu();  // forget any earlier menu
    await clickAt(at.x, at.y, 3);
    let items = null;
    await until(async () => (items = await app.menu()) !== null, 10000, 'the context menu');
    await pressKeys('Escape');
    return /** @type {{label: string, action: string | number}[]} */ (items);
  }

  const guesses = (items) => items.filter((i) => i.action === 'spelling-guess').map((i) => i.label);

  test('Ctrl+K opens the switcher, a typed prefix filters it and Enter opens that conversation', { timeout: 180000 }, () => inScene('switcher', async (s) => {
    // carol first, bob last: unfiltered, bob's conversation would lead the list.
    await sendToAlice('carol', 'hello from carol');
    await sendToAlice('bob', 'hello from bob');
    const app = await s.probe();
    await withConversations(app);
    assert.equal(await app.js("return document.getElementById('switcher').hidden;"), true);

    await pressKeys('ctrl+k');
    await app.pageUntil("!document.getElementById('switcher').hidden && document.activeElement?.id === 'switcher-q'", 'the switcher, its field focused');
    await typeText('car');
    await app.pageUntil("document.getElementById('switcher-q').value === 'car'", 'the prefix typed');
    await app.pageUntil("document.querySelector('#switcher-list li')?.textContent.includes('carol')", 'carol first in the switcher');
    const listed = await app.js("return [...document.querySelectorAll('#switcher-list li')].map((li) => li.textContent);");
    assert.ok(listed.every((t) => !t.includes('@bob')), 'bob is filtered out: ' + JSON.stringify(listed));

    await pressKeys('Return');
    await app.pageUntil("document.getElementById('switcher').hidden && !document.getElementById('chat-thread-view').hidden && document.getElementById('th-name').textContent === '@carol'",
      "carol's conversation open");
    await app.pageUntil("document.querySelector('button.convo[data-peer=\"carol\"]')?.getAttribute('aria-current') === 'true'", 'the rail marking it');
  }));

  test('right-click on a misspelt word in the composer offers spelling guesses; a handle field offers none', {
    timeout: 180000,
    skip: DICTIONARY ? false : 'no en_US hunspell dictionary installed (hunspell-en-us): WebKit has nothing to check spelling with',
  }, () => inScene('spelling', async (s) => {
    await sendToAlice('bob', 'hello from bob');
    const app = await s.probe();
    await withConversations(app);
    await app.js("document.querySelector('.nav-item[data-tab=\"chat\"]').click(); return 0;");
    await app.pageUntil("document.querySelector('button.convo[data-peer=\"bob\"]').getClientRects().length > 0", 'the chat tab');
    await app.js("document.querySelector('button.convo[data-peer=\"bob\"]').click(); return 0;");
    await app.pageUntil("!document.getElementById('chat-thread-view').hidden && document.getElementById('cmp-text').getClientRects().length > 0", 'the composer');

    // Typed, not set: WebKit checks only what is edited. The mark may come a moment
    // after the word ends, so the right-click is repeated until the menu has guesses.
    const word = await typeInto(app, 'cmp-text', 'recieve ');
    let items = [];
    await until(async () => guesses(items = await rightClickMenu(app, word)).length > 0, 30000,
      'spelling guesses in the composer\'s menu').catch((e) => {
      throw new Error(e.message + '; the last menu held ' + JSON.stringify(items));
    });
    assert.ok(guesses(items).includes('receive'), 'the guesses hold "receive": ' + JSON.stringify(items));
    assert.ok(items.some((i) => i.action === 'ignore-spelling' || i.action === 'learn-spelling'), JSON.stringify(items));
    assert.equal(await app.js("return document.getElementById('cmp-text').value;"), 'recieve ', 'the menu changed nothing');

    // The rail's search takes handles: no spell-checking there.
    const handle = await typeInto(app, 'chat-search', 'recieve ');
    const plain = await rightClickMenu(app, handle);
    assert.ok(plain.length > 0, 'a menu opened on the search field');
    assert.deepEqual(guesses(plain), [], 'no guesses in a handle field: ' + JSON.stringify(plain));
  }, ENGLISH));
});

// The rail's filter over a thousand conversations: typed key by key it shows
// exactly the conversations that match, in the rail's order, with their
// unread marks and the open one still marked, the search box keeping focus;
// the keys are filtered from the list already read, and the list is read
// again once when typing pauses instead of once per key.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatIdle, chatSettings, openChatTab } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const CONVOS = 1000;

/** peer0 … peer999, newest first; peer7 has two messages unread, the others none. */
function thousand() {
  const fake = new FakeChat();
  for (let i = 0; i < CONVOS; i++) {
    if (i === 7) {
      fake.add('peer7', { text: 'older one', ts: NOW - 7 * MIN - 2000 });
      fake.add('peer7', { text: 'middle one', ts: NOW - 7 * MIN - 1000 });
    }
    fake.add('peer' + i, { text: 'hello from number ' + i, ts: NOW - i * MIN });
  }
  return fake;
}

/** The rows as drawn: [peer, unread pill or null, active]. */
const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#convo-list > li')].map((li) => {
  const b = li.querySelector('button[data-peer]');
  return b ? [b.getAttribute('data-peer'), li.querySelector('.unread-pill')?.textContent ?? null, li.classList.contains('active')] : [li.textContent, null, false];
}));

/** The rows a filter must leave, in the rail's order. */
function expected(q, marks) {
  const out = [];
  for (let i = 0; i < CONVOS; i++) {
    const peer = 'peer' + i;
    if (!q || peer.includes(q) || ('hello from number ' + i).includes(q)) out.push([peer, marks[peer]?.pill ?? null, marks[peer]?.active ?? false]);
  }
  return out;
}

const listReads = (calls) => calls.filter((c) => c.name === 'read_history' && c.args.peer == null).length;

describe('rail filter over a thousand conversations', () => {
  const rig = pageRig();

  test('typed key by key it shows exactly the matches in order with their marks; focus stays; one list read per pause', async () => {
    const fake = thousand();
    const { page, calls, problems } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { seen: { peer7: 1 } }), clock: true,
    });
    await openChatTab(page);
    await until(async () => (await rows(page)).length === CONVOS);
    await page.click('#convo-list button[data-peer="peer12"]');
    await until(async () => (await page.textContent('#th-name')) === '@peer12');
    await until(() => chatIdle(page));
    // Time stands still from here: only the keys can redraw the rail.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const marks = { peer7: { pill: '2' }, peer12: { active: true } };
    await eventually(() => rows(page), expected('', marks));

    await page.focus('#chat-search');
    const reads = listReads(calls);
    let typed = '';
    for (const key of 'number 1') {
      typed += key;
      await page.keyboard.type(key);
      await eventually(() => rows(page), expected(typed.trim(), marks));
    }
    assert.equal((await rows(page)).length, 111);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'chat-search');
    assert.equal(await page.getAttribute('#convo-list button[data-peer="peer12"]', 'aria-current'), 'true');
    // No key read the list again; the pause does, once.
    assert.equal(listReads(calls), reads);
    await page.clock.runFor(1000);
    await eventually(() => listReads(calls), reads + 1);

    // Erased back to nothing and typed anew: every row returns in order with its marks.
    await page.fill('#chat-search', '');
    await eventually(() => rows(page), expected('', marks));
    await page.keyboard.type('7');
    await eventually(() => rows(page), expected('7', marks));
    assert.deepEqual((await rows(page)).slice(0, 2), [['peer7', '2', false], ['peer17', null, false]]);
    await page.keyboard.type('zz');
    await eventually(() => rows(page), [['no matches', null, false]]);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await eventually(() => rows(page), expected('7', marks));
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'chat-search');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

// Search of every conversation from the rail: results for several direct
// conversations and a group, markup and formula-like texts shown literally,
// payments by memo and amount; one search at a time with the newest text
// replacing one that waits; a result opens its conversation scrolled to the
// message; Ctrl+Shift+F focuses the field.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatSettings, fakeSettled, gate, openChatTab } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const GID = 'grp_0123456789ab';
const PWN = '<img src=x onerror="window.__pwned=1"> pizza <b>bold</b>';
const FORMULA = '=HYPERLINK("http://evil.example/?q=pizza","pizza")';

function world() {
  const fake = new FakeChat();
  fake.add('carol', { text: PWN, ts: NOW - 50 * MIN });
  fake.add('carol', { type: 'payment', cents: 250, memo: 'pizza money', verified: true, receipt_id: 'rc_1',
    text: '⚡ carol sent you 2.50 B-VESKS — pizza money · settle id rc_1', ts: NOW - 40 * MIN });
  fake.add('bob', { text: FORMULA, ts: NOW - 30 * MIN, dir: 'out' });
  // A long conversation whose hit is far above the bottom.
  for (let i = 0; i < 80; i++) fake.add('dave', { text: i === 3 ? 'the secret recipe' : 'filler ' + i, ts: NOW - (200 - i) * MIN });
  fake.groups = [{ group_id: GID, name: 'Plim crew', creator: 'alice', members: ['alice', 'carol'], member_count: 2 }];
  fake.groupData.set(GID, { notes: [], msgs: [
    ...Array.from({ length: 60 }, (_, i) => ({ from: 'carol', text: 'crew chatter ' + i, ts: NOW - (300 - i) * MIN })),
    { from: 'carol', text: 'pizza at 8?', ts: NOW - 20 * MIN },
    { from: 'alice', text: 'the recipe is on the fridge', ts: NOW - 19 * MIN },
  ] });
  return fake;
}

/** The result rows as [where, snippet text, marked text]. */
const found = (page) => page.evaluate(() => [...document.querySelectorAll('#found-list .found-row')].map((b) => [
  b.querySelector('.found-where')?.textContent, b.querySelector('.found-snip')?.textContent,
  [...b.querySelectorAll('mark.hit')].map((m) => m.textContent).join('|'),
]));
const searchCalls = (calls) => calls.filter((c) => c.name === 'search_history').map((c) => c.args.query);

describe('search of every conversation', () => {
  const rig = pageRig();

  test('results from every conversation and the group, markup and formulas as text', async () => {
    const fake = world();
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.fill('#chat-search', 'pizza');
    await eventually(() => found(page), [
      ['⧉ Plim crew', '@carol: pizza at 8?', 'pizza'],
      ['@bob', 'you: ' + FORMULA, 'pizza'],
      ['@carol', '⚡ 2.50 Vesks · pizza money', 'pizza'],
      ['@carol', PWN, 'pizza'],
    ]);
    assert.equal(await page.textContent('#found-status'), '4 messages');
    // Nothing of the texts became markup.
    assert.equal(await page.evaluate(() => document.querySelectorAll('#found-list img, #found-list b, #rail-found a').length), 0);
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).__pwned), undefined);
    // The DIRECT list still filters the conversations by handle.
    await page.fill('#chat-search', 'dav');
    await eventually(() => page.evaluate(() => [...document.querySelectorAll('#convo-list .cv-name')].map((n) => n.textContent)), ['@dave']);
    await eventually(() => page.textContent('#found-status'), 'no messages match');
    await page.fill('#chat-search', '2.50');
    await eventually(async () => (await found(page)).map((r) => r[2]), ['2.50']);
    await page.fill('#chat-search', '');
    await eventually(() => page.evaluate(() => document.getElementById('rail-found').hidden), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a result opens its conversation scrolled to the message, highlighted', async () => {
    const fake = world();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.fill('#chat-search', 'recipe');
    await eventually(async () => (await found(page)).map((r) => r[0]), ['⧉ Plim crew', '@dave']);
    /** Index of the highlighted bubble, and whether it lies inside the thread's visible area. */
    const target = () => page.evaluate(() => {
      const items = [...document.querySelectorAll('#chat-msgs > li.msg')];
      const at = items.findIndex((li) => li.classList.contains('found'));
      if (at < 0) return null;
      const box = items[at].getBoundingClientRect();
      const view = document.getElementById('chat-scroll').getBoundingClientRect();
      return { at, text: items[at].querySelector('.msg-text')?.textContent, visible: box.top >= view.top && box.bottom <= view.bottom };
    });
    await page.click('#found-list .found-row >> text=@dave');
    await eventually(() => page.textContent('#th-name'), '@dave');
    await eventually(target, { at: 3, text: 'the secret recipe', visible: true });
    // Far from the bottom: the view is not at the newest message.
    assert.equal(await page.evaluate(() => {
      const sc = document.getElementById('chat-scroll');
      return sc.scrollTop + sc.clientHeight >= sc.scrollHeight - 90;
    }), false);

    await page.click('#found-list .found-row >> text=Plim crew');
    await eventually(() => page.textContent('#th-name'), 'Plim crew');
    await eventually(target, { at: 61, text: 'the recipe is on the fridge', visible: true });
    await page.close();
  });

  test('Ctrl+Shift+F focuses the rail search from another tab', async () => {
    const fake = world();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await page.keyboard.press('Control+Shift+F');
    await eventually(() => page.evaluate(() => [document.querySelector('#maincol > section.active')?.id, document.activeElement?.id]),
      ['tab-chat', 'chat-search']);
    await page.close();
  });
});

// The fake clock belongs to the browser context, so this one has its own.
describe('search while typing', () => {
  const rig = pageRig();

  test('typing waits for a pause; one search runs at a time and the newest text replaces a waiting one', async () => {
    const fake = world();
    const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
    const { page, calls } = opened;
    await openChatTab(page);
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const held = gate();
    fake.gates.search_history = held;
    await page.fill('#chat-search', 'pi');
    await page.fill('#chat-search', 'piz');
    await fakeSettled(page, fake);
    assert.deepEqual(searchCalls(calls), [], 'nothing before the pause');
    await page.clock.runFor(300);
    await until(() => searchCalls(calls).length === 1);
    assert.deepEqual(searchCalls(calls), ['piz']);
    for (const text of ['pizz', 'pizza', 'recipe']) {
      await page.fill('#chat-search', text);
      await page.clock.runFor(300);
    }
    await fakeSettled(page, fake);
    assert.deepEqual(searchCalls(calls), ['piz'], 'no second search while one runs');
    delete fake.gates.search_history;
    held.open();
    await until(() => searchCalls(calls).length === 2);
    await fakeSettled(page, fake);
    assert.deepEqual(searchCalls(calls), ['piz', 'recipe'], 'only the newest waiting text is searched');
    await eventually(async () => (await found(page)).map((r) => r[0]), ['⧉ Plim crew', '@dave']);
    await page.close();
  });
});

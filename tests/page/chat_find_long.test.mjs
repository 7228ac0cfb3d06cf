// Find in a conversation far longer than the window the thread draws: the
// hits come from the host's search of that one conversation, Enter steps to
// the next older one and Shift+Enter back, a hit in an old page has the page
// around it read and highlighted; typing waits for a pause and a search never
// queues behind itself; a query with markup is text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatIdle, chatSettings, gate, openChatTab } from './lib/chat_fake.mjs';
import { pagedGroups, pagedHistory } from './lib/paged_history.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const MESSAGES = 2000;
const WINDOW_MAX = 240;
const PAUSE = 220;
const GID = 'grp_00ff00ff00ff';
/** Where the needles lie: the oldest page, midway, a payment's memo, the newest page. */
const NEEDLES = { 4: 'the needle is old', 1000: 'a needle midway', 1990: 'newest needle' };
const MEMO_AT = 1500;

function longFake() {
  const fake = new FakeChat();
  const first = NOW - MESSAGES * 10 * MIN;
  for (let i = 0; i < MESSAGES; i++) {
    const ts = first + i * 10 * MIN;
    if (i === MEMO_AT) {
      fake.add('carol', { dir: 'in', type: 'payment', cents: 300, memo: 'needle money', verified: true, receipt_id: 'rc_3',
        text: '⚡ carol sent you 3.00 B-VESKS — needle money · settle id rc_3', ts });
    } else {
      fake.add('carol', { dir: i % 3 === 0 ? 'out' : 'in', text: NEEDLES[i] ?? 'm' + i, ts });
    }
  }
  fake.add('bob', { text: 'a needle elsewhere', ts: NOW });
  return pagedHistory(fake);
}

const searches = (calls) => calls.filter((c) => c.name === 'search_history').map((c) => c.args);

/** The find bar's count and the current hit: its message's text and whether the window holds it. */
function findState(page) {
  return page.evaluate(async () => {
    const { chat } = await import('/views/chat/state.js');
    const { page: open } = await import('/state/state.js');
    const mark = document.querySelector('#chat-msgs mark.hit.cur');
    const item = mark ? mark.closest('li') : document.querySelector('#chat-msgs > li.msg.found');
    const w = open.activeGroup ? chat.groupWindows[open.activeGroup.group_id] : chat.threadCache;
    return {
      count: document.getElementById('th-find-count').textContent,
      current: item ? (item.querySelector('.msg-text') ?? item.querySelector('.bubble')).textContent : null,
      marked: mark ? mark.textContent : null,
      span: w ? [w.start, w.start + w.msgs.length] : null,
    };
  });
}

async function openFind(rig, fake, open) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
  await openChatTab(opened.page);
  await opened.page.click(open);
  await until(async () => (await opened.page.$$('#chat-msgs > li.msg')).length > 0);
  await until(() => chatIdle(opened.page));
  await opened.page.click('#btn-th-search');
  return opened;
}

/** Types `q` and lets the pause pass. */
async function find(page, q) {
  await page.fill('#th-find', q);
  await page.clock.runFor(PAUSE + 10);
}

/** Presses Enter (Shift+Enter with `back`) and waits for the count to read `count`. */
async function step(page, count, back = false) {
  await page.press('#th-find', back ? 'Shift+Enter' : 'Enter');
  await eventually(async () => (await findState(page)).count, count);
  // The step's page read, if it needed one, has been drawn once the hit is highlighted.
  await until(async () => (await findState(page)).current !== null);
  return findState(page);
}

describe('find in a long conversation', () => {
  const rig = pageRig();

  test('every hit of the thread is reached newest to oldest, old pages read around the hit, and back', async () => {
    const fake = longFake();
    const { page, calls } = await openFind(rig, fake, '#convo-list button[data-peer="carol"]');
    await find(page, 'NEEDLE');
    await eventually(async () => (await findState(page)).count, '4 hits');
    assert.deepEqual(searches(calls), [{ me: 'alice', query: 'NEEDLE', limit: 200, peer: 'carol' }], 'one search, of carol only');
    // The window still shows the newest messages: the newest needle is marked there, but not current yet.
    assert.equal((await findState(page)).current, null);

    const seen = [];
    const spanHolds = (s, index) => s.span[0] <= index && index < s.span[1] && s.span[1] - s.span[0] <= WINDOW_MAX;
    for (const [want, index] of [['4 hits · 1', 1990], ['4 hits · 2', MEMO_AT], ['4 hits · 3', 1000], ['4 hits · 4', 4], ['4 hits · 1', 1990]]) {
      const s = await step(page, want);
      assert.ok(spanHolds(s, index), want + ': the window ' + s.span + ' holds message ' + index);
      seen.push(s.current);
    }
    assert.deepEqual(seen, ['newest needle', seen[1], 'a needle midway', 'the needle is old', 'newest needle']);
    assert.match(seen[1], /3\.00 Vesks/, 'the memo hit highlights its payment message');

    const back = [];
    for (const [want, index] of [['4 hits · 4', 4], ['4 hits · 3', 1000]]) {
      const s = await step(page, want, true);
      assert.ok(spanHolds(s, index), want + ': the window ' + s.span + ' holds message ' + index);
      back.push([s.current, s.marked]);
    }
    assert.deepEqual(back, [['the needle is old', 'needle'], ['a needle midway', 'needle']]);
    assert.equal(await page.$$eval('#chat-msgs mark.hit.cur', (els) => els.length), 1, 'one current hit');
    assert.deepEqual(searches(calls).length, 1, 'stepping asks no new search');

    // Closing drops the marks and the count.
    await page.click('#btn-th-find-close');
    await eventually(() => page.$$eval('#chat-msgs mark', (els) => els.length), 0);
    assert.equal(await page.textContent('#th-find-count'), '');
    await page.close();
  });

  test('typing waits for a pause, and a search never queues behind itself', async () => {
    const fake = longFake();
    const { page, calls } = await openFind(rig, fake, '#convo-list button[data-peer="carol"]');
    const held = gate();
    fake.gates.search_history = held;
    for (const q of ['n', 'ne', 'nee']) {
      await page.fill('#th-find', q);
      await page.clock.runFor(PAUSE / 2);
    }
    await page.clock.runFor(PAUSE);
    await until(() => searches(calls).length === 1);
    assert.equal(searches(calls)[0].query, 'nee', 'only the text after the pause');
    // Two more texts while that one is held: neither starts a search of its own.
    for (const q of ['need', 'needl']) await find(page, q);
    await until(() => fake.held === 1);
    assert.equal(searches(calls).length, 1);
    delete fake.gates.search_history;
    held.open();
    await eventually(async () => (await findState(page)).count, '4 hits');
    assert.deepEqual(searches(calls).map((a) => a.query), ['nee', 'needl'], 'the newest text, once, after the one in flight');
    await page.close();
  });

  test('a group: the hit in its oldest page is found and drawn, a query with markup stays text, a failed search says so', async () => {
    const fake = longFake();
    fake.groups = [{ group_id: GID, name: 'Long crew', creator: 'carol', members: ['alice', 'carol'], member_count: 2 }];
    const EVIL = '<img src=x onerror="window.__pwned=1"> <b>bold</b>';
    const msgs = Array.from({ length: 600 }, (_, i) => ({ from: i % 2 ? 'carol' : 'alice', text: i === 2 ? 'old ' + EVIL : 'g' + i, ts: NOW - (600 - i) * 10 * MIN }));
    fake.groupData.set(GID, { notes: [], msgs });
    pagedGroups(fake);
    const { page, calls } = await openFind(rig, fake, `#group-list button[data-group="${GID}"]`);
    await find(page, '<img src=x');
    await eventually(async () => (await findState(page)).count, '1 hit');
    assert.deepEqual(searches(calls).at(-1), { me: 'alice', query: '<img src=x', limit: 200, groupId: GID });
    const s = await step(page, '1 hit · 1');
    assert.equal(s.current, 'old ' + EVIL);
    assert.equal(s.marked, '<img src=x');
    assert.ok(s.span[0] <= 2 && s.span[1] - s.span[0] <= WINDOW_MAX, 'the window ' + s.span + ' holds message 2');
    assert.equal(await page.$$eval('#chat-msgs img, #chat-msgs b', (els) => els.length), 0, 'no markup from the message or the query');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    fake.override.search_history = () => { throw 'the index is <i>busy</i>'; };
    await find(page, 'g5');
    await eventually(async () => (await findState(page)).count, 'search failed — the index is <i>busy</i>');
    assert.equal(await page.$$eval('#th-find-count *', (els) => els.length), 0);
    await page.close();
  });
});

// A group transcript far longer than the thread view draws: the view holds a
// window of it as it does a direct thread (the newest on open, older pages
// as the reader scrolls up with the reading position kept, the newest
// dropped far out of view), draws its edges as the whole transcript would be
// drawn, changes nothing on a sync that brings nothing, and reads only the
// tail when one message comes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatIdle } from './lib/chat_fake.mjs';
import { eventually, pageRig, until } from './shell_harness.mjs';
import { mutationsSeen, offsetOf, openConversation, scrollTo, settleScroll, watchMutations } from './lib/thread_scroll.mjs';

const GID = 'grp_0123456789ab';
const MESSAGES = 1000;
const WINDOW_MAX = 240;

/** The page of a transcript as the host answers it: `limit` before `before` (or the last), with total and start. */
function pageOf(msgs, args) {
  const end = args.before == null ? msgs.length : Math.min(Math.max(args.before, 0), msgs.length);
  const start = Math.max(0, end - args.limit);
  return { msgs: structuredClone(msgs.slice(start, end)), total: msgs.length, start };
}

/** Messages in pairs two minutes apart, an hour between pairs; every third is the user's. */
function longGroup() {
  const fake = new FakeChat();
  fake.groups = [{ group_id: GID, name: 'Long crew', creator: 'carol', members: ['alice', 'carol', 'bob'], member_count: 3 }];
  const first = NOW - Math.ceil(MESSAGES / 2) * 60 * MIN;
  const msgs = [];
  for (let i = 0; i < MESSAGES; i++) {
    msgs.push({ from: i % 3 === 0 ? fake.me : 'carol', text: 'g' + i, ts: first + Math.floor(i / 2) * 60 * MIN + (i % 2) * 2 * MIN });
  }
  fake.groupData.set(GID, { notes: ['· carol invited @bob'], msgs });
  fake.override.veskchat_grecv = (args) => {
    const d = fake.groupData.get(args.groupId);
    const got = args.limit == null ? { msgs: structuredClone(d.msgs) } : pageOf(d.msgs, args);
    return { ok: true, code: 0, stdout: '', notes: [...d.notes], group_id: args.groupId, ...got };
  };
  fake.override.read_history = (args) => {
    if (args.groupId == null) return undefined;
    return { group_id: args.groupId, ...pageOf(fake.groupData.get(args.groupId).msgs, args) };
  };
  return fake;
}

/** The items drawn for messages [a, b) of the transcript, were it drawn whole. */
function expectedShape(fake, msgs, a, b) {
  const out = [];
  for (let i = a; i < b; i++) {
    const m = msgs[i];
    const p = i > 0 ? msgs[i - 1] : null;
    const newDay = !p || new Date(p.ts).toDateString() !== new Date(m.ts).toDateString();
    if (newDay) out.push(['day']);
    const grouped = !newDay && (p.from === fake.me) === (m.from === fake.me) && m.ts - p.ts < 5 * MIN;
    out.push([m.from === fake.me ? 'out' : 'in', m.text, grouped ? 'grouped' : 'head']);
  }
  return out;
}

/** What the view draws of the transcript, and which messages: [start, end) of total. */
function drawn(page) {
  return page.evaluate(async (gid) => {
    const shape = [...document.querySelectorAll('#chat-msgs > li')].filter((li) => !li.classList.contains('sys-line')).map((li) => {
      if (li.classList.contains('day-sep')) return ['day'];
      return [li.classList.contains('out') ? 'out' : 'in', li.querySelector('.msg-text').textContent, li.classList.contains('grouped') ? 'grouped' : 'head'];
    });
    const { chat } = await import('/views/chat/state.js');
    const w = chat.groupWindows[gid];
    return { shape, span: w ? [w.start, w.start + w.msgs.length, w.total] : null, notes: document.querySelectorAll('#chat-msgs > li.sys-line').length };
  }, GID);
}

function openLong(rig, fake) {
  return openConversation(rig, fake, `#group-list button[data-group="${GID}"]`);
}

/** One group sync: the poll timer fires past the group's slower period and the receive has been answered. */
async function sync(page, calls) {
  const recvs = () => calls.filter((c) => c.name === 'veskchat_grecv').length;
  const before = recvs();
  for (let i = 0; i < 4 && recvs() === before; i++) await page.clock.runFor(3000);
  await until(async () => recvs() > before);
  await until(() => chatIdle(page));
}

describe('chat long group', () => {
  const rig = pageRig();

  test('the group view holds a window: older pages above keep the reading position, far ones drop, edges drawn as the whole', async () => {
    const fake = longGroup();
    const msgs = fake.groupData.get(GID).msgs;
    const { page, calls, problems } = await openLong(rig, fake);
    let now = await drawn(page);
    assert.equal(now.span[1], MESSAGES, 'the newest message is drawn');
    assert.ok(now.span[1] - now.span[0] <= WINDOW_MAX, 'a few hundred at most: ' + now.span);
    assert.deepEqual(now.shape, expectedShape(fake, msgs, now.span[0], now.span[1]));
    assert.equal(now.notes, 0, 'the notices stand above the first message, not above the window');
    assert.ok(calls.find((c) => c.name === 'veskchat_grecv').args.limit <= 200, 'the open read a tail');

    const openedAt = now.span[0];
    const seen = await scrollTo(page, 'top');
    await settleScroll(page);
    await eventually(async () => (await drawn(page)).span[0] < openedAt, true, 'an older page was read');
    now = await drawn(page);
    assert.equal(await offsetOf(page, seen.text), Math.round(seen.offset), 'no jump: ' + seen.text + ' ' + now.span);
    assert.deepEqual(now.shape, expectedShape(fake, msgs, now.span[0], now.span[1]), 'drawn across the page edge as a whole');
    const page2 = calls.filter((c) => c.name === 'read_history' && c.args.groupId === GID);
    assert.ok(page2.length > 0 && page2.every((c) => c.args.limit <= 200), 'older pages are read from the transcript, a page at a time');

    for (let i = 0; i < 12 && (await drawn(page)).span[1] === MESSAGES; i++) {
      await scrollTo(page, 'top');
      await settleScroll(page);
    }
    now = await drawn(page);
    assert.ok(now.span[1] < MESSAGES, 'the newest left the document: ' + now.span);
    assert.ok((await page.$$('#chat-msgs > li.msg')).length <= WINDOW_MAX);
    assert.deepEqual(now.shape, expectedShape(fake, msgs, now.span[0], now.span[1]));
    assert.equal(await page.isVisible('#btn-new-msgs'), true, 'newer messages wait below');

    // The pill brings the newest back.
    await page.click('#btn-new-msgs');
    await eventually(async () => (await drawn(page)).span[1], MESSAGES);
    await eventually(() => offsetOf(page, 'g999').then((o) => o !== null), true);
    now = await drawn(page);
    assert.deepEqual(now.shape, expectedShape(fake, msgs, now.span[0], now.span[1]));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a sync with nothing new changes no element; one new message is read as the tail', async () => {
    const fake = longGroup();
    const { page, calls } = await openLong(rig, fake);
    await watchMutations(page, 'chat-msgs');
    await sync(page, calls);
    await sync(page, calls);
    assert.deepEqual(await mutationsSeen(page), []);
    fake.groupData.get(GID).msgs.push({ from: 'carol', text: 'fresh one', ts: NOW + MIN });
    await sync(page, calls);
    await eventually(() => offsetOf(page, 'fresh one').then((o) => o !== null), true);
    const last = calls.filter((c) => c.name === 'veskchat_grecv').pop();
    assert.ok(last.args.limit <= 100, 'a tail read: ' + JSON.stringify(last.args));
    assert.ok((await page.$$('#chat-msgs > li.msg')).length <= WINDOW_MAX);
    // Only the new message (and no separator: same day as the one before) was added.
    const added = (await mutationsSeen(page)).filter((m) => m[0] === 'childList').length;
    assert.ok(added >= 1 && added <= 2, 'one insertion, not a redraw: ' + added);
    await page.close();
  });

  test('a search hit in an old page of the group loads the page around it and marks it', async () => {
    const fake = longGroup();
    const { page } = await openLong(rig, fake);
    await page.evaluate(async (gid) => {
      const { openHit } = await import('/views/chat/search.js');
      await openHit({ kind: 'group', group_id: gid, index: 5 });
    }, GID);
    await eventually(() => page.evaluate(() => document.querySelector('#chat-msgs > li.msg.found .msg-text')?.textContent ?? null), 'g5');
    const now = await drawn(page);
    assert.ok(now.span[0] <= 5 && now.span[1] > 5 && now.span[1] - now.span[0] <= WINDOW_MAX, 'the page around it: ' + now.span);
    assert.deepEqual(now.shape, expectedShape(fake, fake.groupData.get(GID).msgs, now.span[0], now.span[1]));
    await page.close();
  });
});

// A flood of arrivals stays bounded: at most a few notifications a round and
// then one summary, at most a few thread reads a round; what is left waits
// for the next round or for the user to open the conversation. The pure
// rules in node, then the page against the fake chat tool on the fake clock.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import {
  NOTICES_PER_ROUND, READS_PER_ROUND, ROUND_MS, readBudget, splitNotices, summaryNotice,
} from '../../ui/format/notify_rules.js';
import { FakeChat, NOW, openChatTab } from './lib/chat_fake.mjs';
import { advance, chatBadge, openSteered, railMarks, shownNotes, steerWindows, storedSeen } from './lib/window_rig.mjs';
import { pageRig, until } from './shell_harness.mjs';

const listReads = (calls) => calls.filter((c) => c.name === 'read_history' && c.args.peer === null);
const threadReads = (calls) => calls.filter((c) => c.name === 'read_history' && c.args.peer !== null);
const handle = (i) => 'h' + String(i).padStart(3, '0');

describe('flood rules', () => {
  test('a few conversations are told one by one, the rest go to the summary, in order', () => {
    const peers = (n) => Array.from({ length: n }, (_, i) => handle(i));
    for (const n of [0, 1, NOTICES_PER_ROUND, NOTICES_PER_ROUND + 1, 300]) {
      const { each, rest } = splitNotices(peers(n));
      assert.deepEqual(each, peers(Math.min(n, NOTICES_PER_ROUND)), String(n));
      assert.deepEqual(rest, peers(n).slice(NOTICES_PER_ROUND), String(n));
    }
    assert.deepEqual(splitNotices(peers(5), 1), { each: ['h000'], rest: ['h001', 'h002', 'h003', 'h004'] });
  });

  test('the summary counts messages and conversations, and is nothing without either', () => {
    const cases = [
      [12, 5, '12 new messages in 5 conversations'],
      [1, 1, '1 new message in 1 conversation'],
      [297, 297, '297 new messages in 297 conversations'],
      [3, 1, '3 new messages in 1 conversation'],
    ];
    for (const [messages, conversations, body] of cases) {
      assert.deepEqual(summaryNotice(messages, conversations), { title: 'Vesk Wallet', body, tag: 'vesk-dm-summary' });
    }
    assert.equal(summaryNotice(0, 0), null);
    assert.equal(summaryNotice(4, 0), null);
    assert.equal(summaryNotice(0, 2), null);
  });

  test('the read budget: so many reads a round, again once the round has passed', () => {
    const budget = readBudget(3, 10000);
    assert.deepEqual([1000, 1001, 5000, 10999].map((t) => budget.take(t)), [true, true, true, false]);
    // The round started with the first read, at 1000.
    assert.deepEqual([11000, 11000, 11000, 11000].map((t) => budget.take(t)), [true, true, true, false]);
    assert.equal(readBudget(READS_PER_ROUND, ROUND_MS).take(0), true);
    assert.ok(READS_PER_ROUND >= NOTICES_PER_ROUND, 'every notification of a round can read its thread');
  });
});

describe('a flood of arrivals', () => {
  const rig = pageRig();
  before(() => steerWindows(rig.browser.context));

  test('300 new conversations in one round: three notifications and a summary, a few thread reads a round', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'old', ts: NOW - 900000 });
    const { page, calls, problems } = await openSteered(rig, fake);
    await until(async () => listReads(calls).length >= 1);
    // Oldest first: h299 is the newest conversation.
    for (let i = 0; i < 300; i++) fake.deliver(handle(i), { text: 'spam ' + i, ts: NOW - 600000 + i * 1000 });

    const from = calls.length;
    await advance(page, 10000);
    await until(async () => listReads(calls.slice(from)).length >= 1);
    await until(async () => (await shownNotes(page)).length >= NOTICES_PER_ROUND + 1);
    await until(async () => (await chatBadge(page)) === '99+');
    const notes = await shownNotes(page);
    assert.deepEqual(notes.map((n) => [n.title, n.body]), [
      ['@h299', 'new message'], ['@h298', 'new message'], ['@h297', 'new message'],
      ['Vesk Wallet', '297 new messages in 297 conversations'],
    ]);
    const round = calls.slice(from);
    console.log(`one round of 300 new conversations: ${notes.length} notifications, ${threadReads(round).length} thread reads`);
    assert.ok(threadReads(round).length <= READS_PER_ROUND, 'thread reads in the round: ' + threadReads(round).length);
    assert.deepEqual(round.filter((c) => c.name.startsWith('chat_')).map((c) => c.name), ['chat_recv']);
    // Every new conversation counts unread, read or not.
    const seen = await storedSeen(page);
    assert.equal(Object.keys(seen).filter((p) => p.startsWith('h') && seen[p] === 0).length, 300);

    // The next rounds bring nothing new: no notification, still a bounded number of reads each.
    for (let r = 0; r < 3; r++) {
      const next = calls.length;
      await advance(page, 10000);
      await until(async () => listReads(calls.slice(next)).length >= 1);
      assert.ok(threadReads(calls.slice(next)).length <= READS_PER_ROUND, 'round ' + r);
    }
    assert.equal((await shownNotes(page)).length, NOTICES_PER_ROUND + 1);

    // One the rounds never read: opening it reads and draws it.
    await openChatTab(page);
    await page.click('#convo-list button[data-peer="h000"]');
    await until(async () => (await page.textContent('#chat-msgs')).includes('spam 0'));
    await until(async () => (await storedSeen(page)).h000 === 1);
    assert.deepEqual((await railMarks(page)).h000, { pill: null, unread: false });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a new conversation left unread for the budget is settled in a later round', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'old', ts: NOW - 900000 });
    const { page, calls } = await openSteered(rig, fake);
    await until(async () => listReads(calls).length >= 1);
    await openChatTab(page);
    // zed: the user wrote (from another device), then the answer came; both
    // arrive in this round, the oldest of the new conversations, so read last.
    fake.deliver('zed', { text: 'mine', dir: 'out', ts: NOW - 800000 });
    fake.deliver('zed', { text: 'answer', ts: NOW - 700000 });
    for (let i = 0; i < 11; i++) fake.deliver(handle(i), { text: 'hello ' + i, ts: NOW - 600000 + i * 1000 });

    const from = calls.length;
    await advance(page, 10000);
    await until(async () => listReads(calls.slice(from)).length >= 1);
    await until(async () => (await railMarks(page)).zed?.pill !== undefined);
    assert.ok(threadReads(calls.slice(from)).length <= READS_PER_ROUND);
    assert.equal(threadReads(calls.slice(from)).filter((c) => c.args.peer === 'zed').length, 0);
    // Until it is read, all of it counts unread.
    assert.equal((await railMarks(page)).zed.pill, '2');

    await advance(page, 10000);
    await until(async () => (await railMarks(page)).zed.pill === '1');
    assert.equal((await storedSeen(page)).zed, 1);
    assert.ok((await shownNotes(page)).length <= NOTICES_PER_ROUND + 1);
    await page.close();
  });
});

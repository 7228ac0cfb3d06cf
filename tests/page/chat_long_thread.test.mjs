// A conversation far longer than the thread view draws: the view holds a
// window of it (the newest messages on open, older pages as the reader
// scrolls up, the newest dropped far out of view and read again on the way
// down), draws its edges as the whole thread would be drawn, keeps the
// reader's place, reaches an old search hit, and changes nothing on a poll
// that brings nothing new.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatIdle, chatSettings, openChatTab, threadShape } from './lib/chat_fake.mjs';
import { pagedHistory } from './lib/paged_history.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';
import { mutationsSeen, offsetOf, openConversation, scrollTo, settleScroll, watchMutations } from './lib/thread_scroll.mjs';

const MESSAGES = 1000;
const WINDOW_MAX = 240;

/**
 * Messages in pairs two minutes apart, an hour between pairs, so groups,
 * day separators and page edges fall everywhere; every third is outgoing.
 */
function longFake() {
  const fake = new FakeChat();
  const first = NOW - Math.ceil(MESSAGES / 2) * 60 * MIN;
  for (let i = 0; i < MESSAGES; i++) {
    fake.add('carol', { dir: i % 3 === 0 ? 'out' : 'in', text: 'm' + i, ts: first + Math.floor(i / 2) * 60 * MIN + (i % 2) * 2 * MIN });
  }
  pagedHistory(fake);

  return fake;
}

/** A receive that reports the history's stamp, as the host does: it moves with every stored message. */
function withStamp(fake) {
  fake.override.chat_recv = (args) => {
    const rec = fake.answer('chat_recv', args);
    return { ...rec, history_stamp: 'n' + fake.convo('carol').msgs.length };
  };
}

/** The thread's items as drawn for messages [a, b) of the whole list, were it drawn whole. */
function expectedShape(msgs, a, b) {
  const out = [];
  for (let i = a; i < b; i++) {
    const m = msgs[i];
    const p = i > 0 ? msgs[i - 1] : null;
    const newDay = !p || new Date(p.ts).toDateString() !== new Date(m.ts).toDateString();
    if (newDay) out.push(['day']);
    const grouped = !newDay && p.dir === m.dir && p.type === m.type && m.ts - p.ts < 5 * MIN;
    out.push([m.dir, m.text, grouped ? 'grouped' : 'head']);
  }
  return out;
}

/** What the view draws, and which messages: [start, end) of the thread. */
async function drawn(page) {
  const shape = (await threadShape(page)).map((r) => (r[0] === 'day' ? ['day'] : [r[0], r[1], r[2]]));
  const span = await page.evaluate(async () => {
    const { chat } = await import('/views/chat/state.js');
    const w = chat.threadCache;
    return w ? [w.start, w.start + w.msgs.length, w.total] : null;
  });
  return { shape, span };
}

function openCarol(rig, fake) {
  return openConversation(rig, fake, '#convo-list button[data-peer="carol"]');
}

/** One poll: the timer fires, the receive is asked, and the poll has ended (its drawing done). */
async function poll(page, calls) {
  const recvs = () => calls.filter((c) => c.name === 'chat_recv').length;
  const before = recvs();
  await page.clock.runFor(3000);
  await until(async () => recvs() > before);
  await until(() => chatIdle(page));
}

describe('chat long thread', () => {
  const rig = pageRig();

  test('the view holds a window: older pages above keep the reading position, far ones drop, edges drawn as the whole thread', async () => {
    const fake = longFake();
    const msgs = fake.convo('carol').msgs;
    const { page, problems } = await openCarol(rig, fake);
    let now = await drawn(page);
    assert.equal(now.span[1], MESSAGES, 'the newest message is drawn');
    assert.ok(now.span[1] - now.span[0] <= WINDOW_MAX, 'a few hundred at most: ' + now.span);
    assert.deepEqual(now.shape, expectedShape(msgs, now.span[0], now.span[1]));
    assert.equal(await page.isVisible('#btn-new-msgs'), false);

    // Up to the top of what is drawn: the page above is read and what the reader looked at stays put.
    const openedAt = now.span[0];
    const seen = await scrollTo(page, 'top');
    await settleScroll(page);
    await eventually(async () => (await drawn(page)).span[0] < openedAt, true, 'an older page was read');
    assert.equal(await offsetOf(page, seen.text), Math.round(seen.offset), 'no jump');
    now = await drawn(page);
    assert.deepEqual(now.shape, expectedShape(msgs, now.span[0], now.span[1]), 'drawn across the page edge as a whole');

    // Further up until the newest are dropped: the document stays bounded.
    for (let i = 0; i < 12 && (await drawn(page)).span[1] === MESSAGES; i++) {
      await scrollTo(page, 'top');
      await settleScroll(page);
    }
    now = await drawn(page);
    assert.ok(now.span[1] < MESSAGES, 'the newest left the document: ' + now.span);
    assert.ok((await page.$$('#chat-msgs > li.msg')).length <= WINDOW_MAX);
    assert.deepEqual(now.shape, expectedShape(msgs, now.span[0], now.span[1]));
    assert.equal(await page.isVisible('#btn-new-msgs'), true, 'newer messages wait below');

    // Back down: the newest are read again, and the oldest dropped.
    for (let i = 0; i < 20 && (await drawn(page)).span[1] < MESSAGES; i++) {
      await scrollTo(page, 'bottom');
      await settleScroll(page);
    }
    now = await drawn(page);
    assert.equal(now.span[1], MESSAGES);
    assert.ok(now.span[1] - now.span[0] <= WINDOW_MAX);
    assert.deepEqual(now.shape, expectedShape(msgs, now.span[0], now.span[1]));
    assert.notEqual(await offsetOf(page, 'm999'), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a poll with nothing new changes no element, whether it reads the thread or trusts the stamp', async () => {
    const fake = longFake();
    const { page, calls } = await openCarol(rig, fake);
    await watchMutations(page, null);
    const reads = () => calls.filter((c) => c.name === 'read_history' && c.args.peer === 'carol').length;
    // Without a stamp every poll reads the tail again: the same messages draw nothing.
    const readsBefore = reads();
    await poll(page, calls);
    await poll(page, calls);
    assert.ok(reads() >= readsBefore + 2, 'the tail was read');
    assert.deepEqual(await mutationsSeen(page), []);
    // With the stamp unchanged the thread is not even read.
    withStamp(fake);
    await poll(page, calls);
    const trusted = reads();
    await poll(page, calls);
    await poll(page, calls);
    assert.equal(reads(), trusted, 'no read while the stamp stays');
    assert.deepEqual(await mutationsSeen(page), []);
    // What one new message moves: the tail, not the thread.
    fake.deliver('carol', { text: 'fresh one', ts: NOW + MIN });
    await poll(page, calls);
    await eventually(() => offsetOf(page, 'fresh one').then((o) => o !== null), true);
    const last = calls.filter((c) => c.name === 'read_history' && c.args.peer === 'carol').pop();
    assert.ok(last.args.limit <= 100, 'a tail read: ' + JSON.stringify(last.args));
    assert.ok((await page.$$('#chat-msgs > li.msg')).length <= WINDOW_MAX);
    await page.close();
  });

  test('new messages while the reader is up: the pill, the place kept; the pill brings the newest', async () => {
    const fake = longFake();
    const { page, calls } = await openCarol(rig, fake);
    const middle = await page.evaluate(() => {
      const sc = document.getElementById('chat-scroll');
      return Math.round((sc.scrollHeight - sc.clientHeight) / 2);
    });
    const seen = await scrollTo(page, middle);
    await settleScroll(page);
    fake.deliver('carol', { text: 'while away', ts: NOW + MIN });
    await poll(page, calls);
    await eventually(() => page.isVisible('#btn-new-msgs'), true);
    assert.equal(await offsetOf(page, seen.text), Math.round(seen.offset), 'the reader stays on what they read');
    await page.click('#btn-new-msgs');
    await eventually(() => page.isVisible('#btn-new-msgs'), false);
    await eventually(async () => {
      const at = await offsetOf(page, 'while away');
      const height = await page.evaluate(() => document.getElementById('chat-scroll').clientHeight);
      return at !== null && at >= 0 && at < height;
    }, true, 'the newest message is on screen');
    await page.close();
  });

  test('a search hit in an old page opens the conversation at that message', async () => {
    const fake = longFake();
    const msgs = fake.convo('carol').msgs;
    fake.override.search_history = () => ({
      results: [{ kind: 'direct', peer: 'carol', index: 7, id: null, ts: msgs[7].ts, field: 'text', snippet: 'm7', hit: [0, 2], dir: msgs[7].dir }],
      more: false, partial: false,
    });
    const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
    const { page } = opened;
    await openChatTab(page);
    await page.fill('#chat-search', 'm7');
    await page.clock.runFor(500);
    await page.click('#found-list button[data-i="0"]');
    await eventually(() => page.$eval('#chat-msgs > li.msg.found .msg-text', (e) => e.textContent).catch(() => null), 'm7');
    const now = await drawn(page);
    assert.ok(now.span[0] <= 7 && now.span[1] > 7 && now.span[1] - now.span[0] <= WINDOW_MAX, 'the page around it: ' + now.span);
    assert.deepEqual(now.shape, expectedShape(msgs, now.span[0], now.span[1]));
    assert.equal(await page.isVisible('#btn-new-msgs'), true, 'the newest wait below');
    await page.close();
  });
});

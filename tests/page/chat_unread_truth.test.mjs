// Unread that tells the truth, against the fake chat tool on the fake clock:
// a message counts as read only once the open conversation's thread drew it
// in a visible, focused window. An open that finds the poll busy, a window in
// the background or hidden, reads nothing; regaining focus or visibility with
// the conversation on screen reads what is drawn; the open conversation's rail
// row carries no unread mark while its messages are on screen.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { FakeChat, NOW, chatIdle, fakeSettled, gate, openChatTab } from './lib/chat_fake.mjs';
import {
  advance, chatBadge, openConversation, openSteered, railMarks, setFocus, setShown, shownNotes, steerWindows, storedSeen,
} from './lib/window_rig.mjs';
import { pageRig, until } from './shell_harness.mjs';

const listReads = (calls) => calls.filter((c) => c.name === 'read_history' && c.args.peer === null);
const drawnTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#chat-msgs li.msg .bubble')].map((b) => b.textContent));

describe('unread that tells the truth', () => {
  const rig = pageRig();
  before(() => steerWindows(rig.browser.context));

  test('opening while a background receive runs: nothing is read until the thread is drawn', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'one', ts: NOW - 120000 });
    fake.add('carol', { text: 'two', ts: NOW - 60000 });
    const { page, calls, problems } = await openSteered(rig, fake, { seen: { carol: 1 } });
    await until(async () => listReads(calls).length >= 1);
    await openChatTab(page);
    assert.equal(await chatBadge(page), '1');

    // The background round waits on the relay; the open's own poll is dropped meanwhile.
    const held = gate();
    fake.gates.chat_recv = held;
    await advance(page, 10000);
    await until(async () => fake.held === 1);
    const opening = calls.length;
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => listReads(calls.slice(opening)).length >= 1);
    await fakeSettled(page, fake);
    assert.deepEqual(await drawnTexts(page), []);
    assert.equal((await storedSeen(page)).carol, 1);
    assert.equal(await chatBadge(page), '1');
    assert.deepEqual((await railMarks(page)).carol, { pill: '1', unread: true });

    // Once the held round is over, the next tick draws the thread: now it is read.
    delete fake.gates.chat_recv;
    held.open();
    await until(() => chatIdle(page));
    await advance(page, 3000);
    await until(async () => (await drawnTexts(page)).includes('two'));
    await until(async () => (await chatBadge(page)) === null);
    assert.equal((await storedSeen(page)).carol, 2);
    assert.deepEqual((await railMarks(page)).carol, { pill: null, unread: false });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a window in the background or hidden reads nothing; focus or visibility back with the conversation on screen reads what is drawn', async () => {
    const cases = [
      // Unfocused but visible: the 3 s poll draws the message, the round lists and notifies.
      { name: 'unfocused', leave: (p) => setFocus(p, false), back: (p) => setFocus(p, true), drawsAway: true, listsAway: true },
      // Hidden with no background cadence: the poll keeps drawing while hidden, nothing lists.
      { name: 'hidden, receive only while open', extra: { recv_every_s: 0 }, leave: (p) => setShown(p, false), back: (p) => setShown(p, true), drawsAway: true, listsAway: false },
      // Hidden with the cadence: the poll yields, the round receives and lists.
      { name: 'hidden', leave: (p) => setShown(p, false), back: (p) => setShown(p, true), drawsAway: false, listsAway: true },
      // Opened for the first time while the window is in the background: old history is no news, the new message is unread.
      { name: 'first opened unfocused', seen: {}, openAway: true, leave: (p) => setFocus(p, false), back: (p) => setFocus(p, true), drawsAway: true, listsAway: true },
    ];
    for (const c of cases) {
      const fake = new FakeChat();
      fake.add('carol', { text: 'hi', ts: NOW - 60000 });
      const { page, calls, problems } = await openSteered(rig, fake, { seen: c.seen ?? { carol: 1 }, ...c.extra });
      await until(async () => listReads(calls).length >= 1);
      await openChatTab(page);
      if (c.openAway) await c.leave(page);
      await openConversation(page, 'carol');
      await until(async () => (await drawnTexts(page)).includes('hi'));
      if (!c.openAway) await c.leave(page);

      fake.deliver('carol', { text: 'while away', ts: NOW });
      await advance(page, 10000);
      if (c.drawsAway) await until(async () => (await drawnTexts(page)).includes('while away'));
      if (c.listsAway) {
        await until(async () => (await chatBadge(page)) === '1');
        assert.deepEqual((await railMarks(page)).carol, { pill: '1', unread: true }, c.name);
        // Not read, so still news.
        assert.deepEqual((await shownNotes(page)).map((n) => [n.title, n.body]), [['@carol', 'new message']], c.name);
      }
      assert.equal((await storedSeen(page)).carol ?? null, c.openAway && !c.listsAway ? null : 1, c.name);

      await c.back(page);
      await until(async () => (await storedSeen(page)).carol === 2);
      assert.deepEqual(await drawnTexts(page), ['hi', 'while away'], c.name);
      await until(async () => (await chatBadge(page)) === null);
      assert.deepEqual((await railMarks(page)).carol, { pill: null, unread: false }, c.name);
      assert.deepEqual(problems, [], c.name);
      await page.close();
    }
  });

  test('the open conversation carries no unread mark through a chatty conversation; the others keep theirs', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    fake.add('dave', { text: 'psst', ts: NOW - 50000 });
    const { page, calls } = await openSteered(rig, fake, { seen: { carol: 1, dave: 1 } });
    await until(async () => listReads(calls).length >= 1);
    await openChatTab(page);
    await openConversation(page, 'carol');
    for (let i = 1; i <= 3; i++) {
      fake.deliver('carol', { text: 'chat ' + i, ts: NOW + i });
      fake.deliver('dave', { text: 'dave ' + i, ts: NOW + i });
      await advance(page, 10000);
      await until(async () => (await drawnTexts(page)).includes('chat ' + i));
      await until(async () => (await railMarks(page)).dave?.pill === String(i));
      assert.deepEqual((await railMarks(page)).carol, { pill: null, unread: false }, 'round ' + i);
      assert.equal(await chatBadge(page), String(i));
    }
    assert.match(await page.getAttribute('#convo-list button[data-peer="carol"]', 'aria-current') ?? '', /true/);
    await page.close();
  });

  test('a conversation that starts while it is open in an unfocused window counts unread until focus returns', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    const { page, calls } = await openSteered(rig, fake);
    await until(async () => listReads(calls).length >= 1);
    await openChatTab(page);
    await openConversation(page, 'gus');
    await setFocus(page, false);
    fake.deliver('gus', { text: 'first words', ts: NOW });
    await advance(page, 10000);
    await until(async () => (await drawnTexts(page)).includes('first words'));
    await until(async () => (await railMarks(page)).gus?.pill === '1');
    assert.equal(await chatBadge(page), '1');
    assert.equal((await storedSeen(page)).gus, 0);

    await setFocus(page, true);
    await until(async () => (await storedSeen(page)).gus === 1);
    await until(async () => (await chatBadge(page)) === null);
    assert.deepEqual((await railMarks(page)).gus, { pill: null, unread: false });
    await page.close();
  });
});

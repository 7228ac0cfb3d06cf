// Receiving in the background against the fake chat tool: the receive's order
// and its exclusivity with the chat poll, the locked and no-identity cases,
// unread counts of conversations that start while the app runs, the open
// conversation entering the rail, the hidden-window back-off, and desktop
// notifications (recorded by a stand-in for the web view's Notification).
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { FakeChat, NOW, chatIdle, chatSettings, fakeSettled, gate, openChatTab, run } from './lib/chat_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const SUBST = "KEY SUBSTITUTION DETECTED for pinned peer 'carol' — refused; verify out of band and re-pin with a signed invite (accept --force)";

const named = (calls, name) => calls.filter((c) => c.name === name);
const listReads = (calls) => calls.filter((c) => c.name === 'read_history' && c.args.peer === null);
const badge = (page) => page.evaluate(() => {
  const b = document.getElementById('chat-unread');
  return b.hidden ? null : b.textContent;
});
const pills = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#convo-list button[data-peer]')]
  .map((b) => [b.dataset.peer, b.querySelector('.unread-pill')?.textContent ?? null])));
const notes = (page) => page.evaluate(() => window.__notes.map((n) => ({ title: n.title, body: n.body, closed: n.closed })));

/** Each rigged page's fake, for advance(). */
const fakes = new WeakMap();

/**
 * A page whose Notification, focus and visibility are the test's to set:
 * notifications are granted and recorded in window.__notes.
 */
async function openRigged(rig, fake, extra = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { recv_every_s: 10, ...extra }), clock: true,
  });
  // From here on, time moves only when a test moves it.
  await opened.page.clock.pauseAt(await opened.page.evaluate(() => Date.now() + 1000));
  fakes.set(opened.page, fake);
  return opened;
}

/** Installed before any page script: the stand-ins the tests steer. */
async function rigWindow(context) {
  await context.addInitScript(() => {
    window.__notes = [];
    window.__focus = true;
    window.__vis = 'visible';
    class FakeNotification {
      static permission = 'granted';
      constructor(title, opts = {}) {
        this.title = title;
        this.body = opts.body;
        this.tag = opts.tag;
        this.closed = false;
        window.__notes.push(this);
      }
      close() {
        this.closed = true;
        if (this.onclose) this.onclose();
      }
    }
    window.Notification = FakeNotification;
    document.hasFocus = () => window.__focus;
    Object.defineProperty(document, 'visibilityState', { get: () => window.__vis, configurable: true });
    Object.defineProperty(document, 'hidden', { get: () => window.__vis === 'hidden', configurable: true });
  });
}

const setVisible = (page, visible) => page.evaluate((v) => {
  window.__vis = v ? 'visible' : 'hidden';
  document.dispatchEvent(new Event('visibilitychange'));
}, visible);

/**
 * Moves the fake clock in steps of at most 3 s, letting the page's awaited
 * host calls settle after each (a poll that is still waiting drops the next):
 * every call is answered but those the fake holds at a gate.
 */
async function advance(page, ms) {
  for (let left = ms; left > 0; left -= 3000) {
    await page.clock.runFor(Math.min(3000, left));
    await fakeSettled(page, fakes.get(page));
  }
}

/** Opens a conversation as a click on its rail row would. */
const openConvo = (page, peer) => page.evaluate(async (p) => {
  const open = await import('/views/chat/open.js');
  await open.openThread(p);
}, peer);

describe('background receive', () => {
  const rig = pageRig();
  before(() => rigWindow(rig.browser.context));

  test('on the wallet tab: every relay in order, then the list; a key change stops the relays but not the list', async () => {
        const fake = new FakeChat({ relays: ['http://r1', 'http://r2'] });
    fake.add('carol', { text: 'old', ts: NOW - 60000 });
    const { page, calls, problems } = await openRigged(rig, fake);
    await until(async () => listReads(calls).length >= 1);
    assert.equal(named(calls, 'chat_recv').length, 0);
    const from = calls.length;
    await advance(page, 10000);
    await until(async () => listReads(calls.slice(from)).length === 1);
    const round = calls.slice(from).filter((c) => c.name === 'chat_recv' || (c.name === 'read_history' && c.args.peer === null));
    assert.deepEqual(round.map((c) => [c.name, c.args.relay ?? null, c.args.peer, c.args.me]),
      [['chat_recv', 'http://r1', null, 'alice'], ['chat_recv', 'http://r2', null, 'alice'], ['read_history', null, null, 'alice']]);

    fake.override.chat_recv = (a) => (a.relay === 'http://r1' ? run(4, '', SUBST + '\n') : undefined);
    const next = calls.length;
    await advance(page, 10000);
    await until(async () => listReads(calls.slice(next)).length === 1);
    assert.deepEqual(named(calls.slice(next), 'chat_recv').map((c) => c.args.relay), ['http://r1']);
    await page.waitForSelector('#banner:not([hidden])');
    assert.match(await page.textContent('#banner-text'), /^⚠ contact key changed — @carol — communication blocked/);
    assert.equal(await page.evaluate(() => document.getElementById('tab-wallet').classList.contains('active')), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('never alongside the chat poll: whichever runs first, the other is dropped', async () => {
        const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    fake.groups = [{ group_id: 'g1', name: 'crew', members: ['alice', 'carol'] }];
    const { page, calls } = await openRigged(rig, fake);
    await until(async () => listReads(calls).length >= 1);
    // A background receive waiting on the relay; opening a conversation asks for a poll meanwhile.
    const held = gate();
    fake.gates.chat_recv = held;
    await advance(page, 10000);
    await until(async () => named(calls, 'chat_recv').length === 1);
    await openChatTab(page);
    const opening = calls.length;
    await page.click('#convo-list button[data-peer="carol"]');
    // The open has run to its end (its poll dropped, the list read again)
    // before the calls are counted.
    await until(async () => listReads(calls.slice(opening)).length === 1);
    await fakeSettled(page, fake);
    assert.equal(named(calls, 'chat_recv').length, 1);
    assert.equal(calls.filter((c) => c.name === 'read_history' && c.args.peer === 'carol').length, 0);
    delete fake.gates.chat_recv;
    held.open();
    // Once the held receive has finished, the next poll tick draws the thread
    // (a tick while it still runs is dropped like the open's poll was).
    await until(() => chatIdle(page));
    await advance(page, 3000);
    await until(async () => (await page.textContent('#chat-msgs')).includes('hi'));

    // With the 3 s poll receiving (conversation open, window visible), the
    // background round only reads the list: every receive belongs to a poll.
    const from = calls.length;
    await advance(page, 12000);
    await until(async () => listReads(calls.slice(from)).length >= 1);
    const recvs = named(calls.slice(from), 'chat_recv').length;
    const threadReads = calls.slice(from).filter((c) => c.name === 'read_history' && c.args.peer === 'carol').length;
    assert.ok(recvs >= 3, 'the poll kept receiving: ' + recvs);
    assert.equal(recvs, threadReads);
    await page.close();
  });

  test('does nothing while locked or without an identity', async () => {
        const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    const locked = await openRigged(rig, fake);
    await until(async () => listReads(locked.calls).length >= 1);
    await locked.page.evaluate(async () => {
      const st = await import('/state/state.js');
      st.setVaultInfo({ vault_exists: true });
      st.setSessionPassword(null);
    });
    fake.deliver('carol', { text: 'while locked', ts: NOW });
    await advance(locked.page, 35000);
    assert.equal(named(locked.calls, 'chat_recv').length, 0);
    await locked.page.close();

    const nobody = new FakeChat();
    nobody.answer = ((base) => (name, args) => (name === 'list_identities' ? [] : base.call(nobody, name, args)))(nobody.answer);
    const fresh = await openPage(rig.browser.context, rig.server.url, {
      host: nobody.host(), settings: JSON.stringify({ recv_every_s: 10 }), clock: true,
    });
    assert.equal(fresh.route, 'onboard');
    await advance(fresh.page, 35000);
    assert.equal(named(fresh.calls, 'chat_recv').length, 0);
    assert.equal(listReads(fresh.calls).length, 0);
    await fresh.page.close();
  });

  test('0 keeps receiving to the open conversation only', async () => {
        const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    const { page, calls } = await openRigged(rig, fake, { recv_every_s: 0 });
    await until(async () => listReads(calls).length >= 1);
    await advance(page, 65000);
    assert.equal(named(calls, 'chat_recv').length, 0);
    await page.close();
  });
});

describe('unread counts and the rail', () => {
  const rig = pageRig();
  before(() => rigWindow(rig.browser.context));

  test('conversations present at start-up stay unread-free; ones that start later count', async () => {
        const fake = new FakeChat();
    fake.add('carol', { text: 'old 1', ts: NOW - 120000 });
    fake.add('carol', { text: 'old 2', ts: NOW - 110000 });
    fake.add('erin', { text: 'I wrote first', ts: NOW - 100000, dir: 'out' });
    const { page, calls } = await openRigged(rig, fake);
    await openChatTab(page);
    assert.deepEqual(await pills(page), { carol: null, erin: null });
    assert.equal(await badge(page), null);

    fake.deliver('dave', { text: 'hello?', ts: NOW - 5000 });
    fake.deliver('dave', { text: 'anyone?', ts: NOW - 4000 });
    fake.deliver('erin', { text: 'reply to you', ts: NOW - 3000 });
    fake.deliver('carol', { text: 'old friend again', ts: NOW - 2000 });
    const from = calls.length;
    await advance(page, 10000);
    await until(async () => (await pills(page)).dave === '2');
    // carol was there at start-up and never opened: her rule is unchanged.
    assert.deepEqual(await pills(page), { carol: null, dave: '2', erin: null });
    assert.equal(await badge(page), '2');
    assert.ok(listReads(calls.slice(from)).length >= 1);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')).seen);
    assert.equal(stored.dave, 0);

    // A conversation the user had started before this run, answered now: only the answer is unread.
    fake.add('frank', { text: 'mine', dir: 'out', ts: NOW - 1500 });
    fake.deliver('frank', { text: 'answer', ts: NOW - 1000 });
    await advance(page, 10000);
    await until(async () => (await pills(page)).frank === '1');
    assert.equal(await badge(page), '3');
    await page.close();
  });

  test('a first message, sent or received, puts the open conversation in the rail at once', async () => {
        const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    const { page } = await openRigged(rig, fake, { recv_every_s: 600 });
    await openChatTab(page);
    await openConvo(page, 'erin');
    assert.deepEqual(Object.keys(await pills(page)), ['carol']);
    await page.fill('#cmp-text', 'hello erin');
    await page.press('#cmp-text', 'Enter');
    await until(async () => Object.keys(await pills(page)).includes('erin'));
    assert.equal((await pills(page)).erin, null);
    assert.match(await page.getAttribute('#convo-list button[data-peer="erin"]', 'aria-current') ?? '', /true/);

    await openConvo(page, 'gus');
    fake.deliver('gus', { text: 'gus here', ts: NOW });
    await advance(page, 3000);
    await until(async () => Object.keys(await pills(page)).includes('gus'));
    assert.ok((await page.textContent('#chat-msgs')).includes('gus here'));
    await page.close();
  });

  test('a hidden window: the 3 s poll yields to the background cadence and resumes at once when shown', async () => {
        const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    const { page, calls } = await openRigged(rig, fake, { recv_every_s: 20 });
    await openChatTab(page);
    await openConvo(page, 'carol');
    const threadReads = (list) => list.filter((c) => c.name === 'read_history' && c.args.peer === 'carol').length;
    await setVisible(page, false);
    const from = calls.length;
    await advance(page, 18000);
    assert.equal(threadReads(calls.slice(from)), 0);
    assert.equal(named(calls.slice(from), 'chat_recv').length, 0);
    fake.deliver('carol', { text: 'while hidden', ts: NOW });
    await advance(page, 3000);
    // The background round received (the poll did not).
    await until(async () => named(calls.slice(from), 'chat_recv').length === 1);
    assert.ok(!(await page.textContent('#chat-msgs')).includes('while hidden'));
    // Hidden means not on screen: the open conversation's message is news.
    await until(async () => (await notes(page)).length === 1);
    assert.deepEqual((await notes(page)).map((n) => [n.title, n.body]), [['@carol', 'new message']]);
    await setVisible(page, true);
    await until(async () => (await page.textContent('#chat-msgs')).includes('while hidden'));
    await page.close();

    // With no background cadence the poll keeps its 3 s even when hidden.
    const plain = await openRigged(rig, fake, { recv_every_s: 0 });
    await openChatTab(plain.page);
    await openConvo(plain.page, 'carol');
    await setVisible(plain.page, false);
    const start = plain.calls.length;
    await advance(plain.page, 6000);
    assert.ok(threadReads(plain.calls.slice(start)) >= 2);
    await plain.page.close();
  });
});

describe('desktop notifications', () => {
  const rig = pageRig();
  before(() => rigWindow(rig.browser.context));

  /**
   * carol is on screen (chat tab, her conversation open) or not (wallet tab);
   * she writes, a background round passes; returns the notifications.
   */
  async function scenario({ focused, onScreen, muted = false, text = false, enabled = true, fields = { text: 'secret plans' } }) {
        const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    const { page } = await openRigged(rig, fake, {
      muted: muted ? { carol: true } : {}, notify_text: text, notify: enabled,
    });
    if (onScreen) {
      await openChatTab(page);
      await openConvo(page, 'carol');
    }
    await page.evaluate((f) => { window.__focus = f; }, focused);
    fake.deliver('carol', { ts: NOW, ...fields });
    await advance(page, 10000);
    await page.waitForTimeout(300);
    const got = await notes(page);
    return { page, got };
  }

  test('the decision table: focused or not, on screen or not, muted, text on or off, notifications off', async () => {
    const cases = [
      { focused: true, onScreen: true, want: [] },
      { focused: false, onScreen: true, want: [{ title: '@carol', body: 'new message' }] },
      { focused: true, onScreen: false, want: [{ title: '@carol', body: 'new message' }] },
      { focused: false, onScreen: false, want: [{ title: '@carol', body: 'new message' }] },
      { focused: false, onScreen: false, muted: true, want: [] },
      { focused: false, onScreen: false, text: true, want: [{ title: '@carol', body: 'secret plans' }] },
      { focused: false, onScreen: false, enabled: false, want: [] },
      {
        focused: true, onScreen: false, text: true,
        fields: { type: 'payment', from: 'carol', cents: 250, verified: true, text: '⚡ carol sent you 2.5 B-VESKS · lunch · settle id rc_9' },
        want: [{ title: '@carol', body: 'sent you 2.50 Vesks' }],
      },
    ];
    for (const c of cases) {
      const { page, got } = await scenario(c);
      assert.deepEqual(got.map((n) => ({ title: n.title, body: n.body })), c.want, JSON.stringify(c));
      await page.close();
    }
  });

  test('one per conversation per round; activating one opens that conversation; a lock takes them away', async () => {
        const fake = new FakeChat();
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    const { page, problems } = await openRigged(rig, fake);
    await until(async () => (await page.evaluate(() => document.documentElement.dataset.route)) === 'main');
    await page.waitForTimeout(200);
    fake.deliver('carol', { text: 'one', ts: NOW - 3000 });
    fake.deliver('carol', { text: 'two', ts: NOW - 2000 });
    fake.deliver('dave', { text: 'hey <img src=x onerror=alert(1)>', ts: NOW - 1000 });
    await advance(page, 10000);
    await until(async () => (await notes(page)).length === 2);
    assert.deepEqual((await notes(page)).map((n) => n.title).sort(), ['@carol', '@dave']);

    // A later message from carol replaces her notification.
    fake.deliver('carol', { text: 'three', ts: NOW - 500 });
    await advance(page, 10000);
    await until(async () => (await notes(page)).length === 3);
    const third = await notes(page);
    assert.deepEqual(third.slice(2).map((n) => [n.title, n.closed]), [['@carol', false]]);
    assert.deepEqual(third.slice(0, 2).map((n) => [n.title, n.closed]).sort(), [['@carol', true], ['@dave', false]]);

    await page.evaluate(() => window.__notes.find((n) => n.title === '@dave').onclick());
    await until(async () => (await page.textContent('#th-name')) === '@dave');
    assert.equal(await page.evaluate(() => document.getElementById('tab-chat').classList.contains('active')), true);
    assert.equal(await page.isVisible('#chat-thread-view'), true);

    await page.evaluate(async () => {
      (await import('/state/view_surface.js')).announceLock();
    });
    assert.deepEqual((await notes(page)).map((n) => n.closed), [true, true, true]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

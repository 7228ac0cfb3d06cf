// The chat poll against the fake chat tool: every relay in order, a key
// change stopping the round with the banner, the overlap guard, what an idle
// poll does, failures shown in the thread, and the received-files cadence.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, NOW, chatIdle, chatSettings, gate, openChatTab, run } from './lib/chat_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const SUBST = "KEY SUBSTITUTION DETECTED for pinned peer 'carol' — refused; verify out of band and re-pin with a signed invite (accept --force)";

const named = (calls, name) => calls.filter((c) => c.name === name);
const threadText = (page) => page.textContent('#chat-msgs');

describe('chat poll', () => {
  const rig = pageRig();

  test('receives from every relay in list order; a failing relay does not hide the next', async () => {
    const fake = new FakeChat({ relays: ['http://r1', 'http://r2'] });
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    fake.deliver('carol', { text: 'via the second relay', ts: NOW }, 'http://r2');
    fake.override.chat_recv = (a) => (a.relay === 'http://r1' ? run(1, '', 'error: relay r1 unreachable') : undefined);
    const { page, calls, problems } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await threadText(page)).includes('via the second relay'));
    const recv = named(calls, 'chat_recv').slice(0, 2).map((c) => c.args);
    assert.deepEqual(recv.map((a) => [a.relay, a.peer, a.me]), [['http://r1', null, 'alice'], ['http://r2', null, 'alice']]);
    assert.equal(await page.isHidden('#banner'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('exit code 4 raises the banner naming the peer, stops the round and keeps the composer text', async () => {
    const fake = new FakeChat({ relays: ['http://r1', 'http://r2'] });
    fake.add('carol', { text: 'hi', ts: NOW - 60000 });
    fake.override.chat_recv = (a) => (a.relay === 'http://r1' ? run(4, '', SUBST + '\n') : undefined);
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    const held = gate();
    fake.gates.chat_recv = held;
    await page.click('#convo-list button[data-peer="carol"]');
    await page.fill('#cmp-text', 'half-typed thought');
    delete fake.gates.chat_recv;
    held.open();
    await page.waitForSelector('#banner:not([hidden])');
    const banner = await page.textContent('#banner-text');
    assert.ok(banner.startsWith("⚠ contact key changed — @carol — communication blocked · KEY SUBSTITUTION DETECTED for pinned peer 'carol'"), banner);
    await until(async () => named(calls, 'read_history').some((c) => c.args.peer === 'carol'));
    assert.deepEqual(named(calls, 'chat_recv').map((c) => c.args.relay), ['http://r1']);
    assert.equal(await page.inputValue('#cmp-text'), 'half-typed thought');
    // The thread still shows what is stored locally.
    await until(async () => (await threadText(page)).includes('hi'));
    await page.close();
  });

  test('polls never overlap: those asked for while one runs are dropped, not queued', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'first', ts: NOW - 60000 });
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    const held = gate();
    fake.gates.chat_recv = held;
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => named(calls, 'chat_recv').length === 1);
    // Opening again asks for two more polls while the first waits on the relay.
    await page.click('#convo-list button[data-peer="carol"]');
    await page.click('#convo-list button[data-peer="carol"]');
    await page.waitForTimeout(300);
    assert.equal(named(calls, 'chat_recv').length, 1);
    delete fake.gates.chat_recv;
    held.open();
    await until(async () => (await threadText(page)).includes('first'));
    assert.equal(named(calls, 'chat_recv').length, 1);
    await page.close();
  });

  test('with nothing open the poll only re-reads the list; a failing read shows in the thread without a toast', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'stored', ts: NOW - 60000 });
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
    await openChatTab(page);
    const lists = () => named(calls, 'read_history').filter((c) => c.args.peer === null).length;
    const before = lists();
    await page.clock.runFor(3100);
    await until(async () => lists() > before);
    assert.equal(named(calls, 'chat_recv').length, 0);

    fake.override.read_history = (a) => (a.peer === 'carol' ? 'read_dir: Input/output error (os error 5)' : undefined);
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await threadText(page)) === 'read_dir: Input/output error (os error 5)');
    assert.equal(await page.evaluate(() => document.getElementById('toast').classList.contains('show')), false);
    delete fake.override.read_history;
    await page.clock.runFor(3100);
    await until(async () => (await threadText(page)).includes('stored'));
    await page.close();
  });

  test('the open thread is read again only when the history stamp moved, the conversation changed or there is no stamp', async () => {
    const fake = new FakeChat({ relays: ['http://r1', 'http://r2'] });
    fake.add('carol', { text: 'stored', ts: NOW - 60000 });
    fake.add('dave', { text: 'from dave', ts: NOW - 90000 });
    // The host's stamp after each receive; only the last relay's counts.
    const stamps = { 'http://r1': 'first-relay', 'http://r2': 's1' };
    fake.override.chat_recv = (a) => ({ ...fake.answer('chat_recv', a), history_stamp: stamps[a.relay] });
    const { page, calls, problems } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
    await openChatTab(page);
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const reads = (peer) => named(calls, 'read_history').filter((c) => c.args.peer === peer).length;
    const receives = () => named(calls, 'chat_recv').length;
    /** Moves to the next poll and waits until it is over; returns the thread reads it made. */
    const poll = async (peer = 'carol') => {
      const [before, received] = [reads(peer), receives()];
      await page.clock.runFor(3000);
      await until(async () => receives() === received + 2 && await chatIdle(page));
      return reads(peer) - before;
    };
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await threadText(page)).includes('stored') && await chatIdle(page));
    assert.equal(reads('carol'), 1);
    assert.deepEqual([await poll(), await poll()], [0, 0]);

    // Another program wrote the history: the stamp moves and the poll reads.
    fake.add('carol', { text: 'written elsewhere', ts: NOW });
    stamps['http://r2'] = 's2';
    assert.equal(await poll(), 1);
    await until(async () => (await threadText(page)).includes('written elsewhere'));
    assert.equal(await poll(), 0);

    // A host that cannot vouch for the folder (a file still settling): every poll reads.
    stamps['http://r2'] = null;
    assert.deepEqual([await poll(), await poll()], [1, 1]);
    stamps['http://r2'] = 's2';
    assert.deepEqual([await poll(), await poll()], [1, 0]);

    // Another conversation under the same stamp is read, and so is the first one again.
    await page.click('#convo-list button[data-peer="dave"]');
    await until(async () => (await threadText(page)).includes('from dave') && await chatIdle(page));
    assert.equal(reads('dave'), 1);
    assert.equal(await poll('dave'), 0);
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await threadText(page)).includes('written elsewhere') && await chatIdle(page));
    assert.equal(reads('carol'), 6);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('received files are fetched on the 1st, 6th and 11th poll; the listing is read again only when a fetch says it changed', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'x', ts: NOW - 60000 });
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
    await openChatTab(page);
    // From here on only the test moves time: every poll is one counted here.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('#convo-list button[data-peer="carol"]');
    const threadReads = () => named(calls, 'read_history').filter((c) => c.args.peer === 'carol').length;
    const fetches = () => named(calls, 'files_recv').length;
    const lists = () => named(calls, 'files_list').length;
    const expected = [1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3];
    for (let poll = 1; poll <= expected.length; poll++) {
      if (poll > 1) await page.clock.runFor(3000);
      // A file a message receive assembled meanwhile: the next fetch counts it.
      if (poll === 11) fake.files.push({ file_id: 'fid_ab12', name: 'a.txt', from: 'carol', size: 3 });
      // The poll is over in the page, and a fetch it started has reached the fake.
      await until(async () => threadReads() === poll && await chatIdle(page));
      await until(() => fetches() >= expected[poll - 1]);
      assert.equal(fetches(), expected[poll - 1], 'after poll ' + poll);
      // The first fetch is followed by the first listing; the 6th poll's found nothing new.
      if (poll === 1) await until(() => lists() === 1);
      if (poll === 10) assert.equal(lists(), 1);
    }
    await until(() => lists() === 2);
    assert.deepEqual(await page.evaluate(async () => {
      const { filesReceived } = await import('/format/chat_format.js');
      return [filesReceived({ stdout: 'no new files\n✓ 0 new file(s) · 4 received in all\n' }),
        filesReceived({ stdout: '📥 received a.txt\n✓ 2 new file(s) · 6 received in all' }),
        filesReceived({ stdout: '✓ 0 new file(s)' }), filesReceived({ stdout: 7 }), filesReceived(null)];
    }), [{ fresh: 0, total: 4 }, { fresh: 2, total: 6 }, null, null, null]);
    await page.close();
  });

});

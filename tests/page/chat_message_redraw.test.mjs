// What a message arriving in the open conversation redraws: the thread
// gains it and the read mark moves, while the sidebar badge (another
// conversation's unread count) and the rail stay exactly as they were.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatIdle, chatSettings, openChatTab } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

describe('a message read as it arrives', () => {
  const rig = pageRig();

  test('changes the thread only: the badge and the rail are not written', async () => {
    const fake = new FakeChat();
    for (let i = 0; i < 5; i++) fake.add('carol', { text: 'older ' + i, ts: NOW - (10 - i) * MIN });
    fake.add('dave', { text: 'are you there?', ts: NOW - 30 * MIN });
    fake.add('dave', { text: 'ping', ts: NOW - 29 * MIN });
    // Dave's two stay unread (the badge shows 2); no background round meanwhile.
    const settings = chatSettings(fake, { seen: { carol: 5, dave: 0 }, recv_every_s: 0 });
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings });
    await openChatTab(page);
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await page.textContent('#chat-msgs')).includes('older 4'));
    await until(() => chatIdle(page));
    await eventually(() => page.textContent('#chat-unread'), '2');
    await page.evaluate(() => {
      const w = /** @type {any} */ (window);
      w.__changed = { badge: 0, rail: 0, thread: 0 };
      const watch = (id, key) => new MutationObserver((records) => { w.__changed[key] += records.length; })
        .observe(/** @type {Node} */ (document.getElementById(id)), { subtree: true, childList: true, attributes: true, characterData: true });
      watch('chat-unread', 'badge');
      watch('convo-list', 'rail');
      watch('chat-msgs', 'thread');
    });
    fake.deliver('carol', { text: 'just now from carol', ts: Date.now() });
    await until(async () => (await page.textContent('#chat-msgs')).includes('just now from carol'));
    // The read mark moved to the new message: the read path ran.
    await eventually(() => page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings') ?? '{}').seen?.carol), 6);
    await until(() => chatIdle(page));
    const changed = await page.evaluate(() => /** @type {any} */ (window).__changed);
    assert.ok(changed.thread > 0, 'the thread drew the message');
    assert.deepEqual({ badge: changed.badge, rail: changed.rail }, { badge: 0, rail: 0 });
    assert.equal(await page.textContent('#chat-unread'), '2');
    await page.close();
  });
});

// Spell-checking only where the user writes prose: the direct composer and
// its memo, the wallet's memo, the locked post's preview, channel posts and
// thread replies. Every other field (handles, amounts, paths, codes and
// addresses, passwords, the phrase, search) has it off, including fields
// that views add later (the document's default is off).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings } from './lib/chat_fake.mjs';
import { openCommunity } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeSocial } from './lib/social_fake.mjs';
import { openPage, pageRig } from './shell_harness.mjs';

const PROSE = ['cmp-text', 'val-memo', 'send-memo', 'lk-preview', 'ch-text', 'thread-reply'];

/** Fields that must never be checked, by what they hold. */
const NEVER = {
  handles: ['send-to', 'contact-input', 'ob-handle', 'ob-restore-handle'],
  amounts: ['send-amt', 'val-amt', 'conv-amt', 'topup-amt', 'ex-amt', 'ex-minout'],
  paths: ['file-path', 'lk-path', 'files-path', 'ob-import-path'],
  codes: ['invite-uri', 'buy-spec', 'ob-import-json', 'set-tallyd', 'set-relays', 'set-market'],
  passwords: ['lock-pw', 'export-pw', 'ob-pw1', 'ob-pw2', 'ob-import-pw'],
  phrase: ['ob-restore-words', 'ob-verify-w1', 'ob-verify-w2', 'ob-verify-w3'],
};

describe('spell-checking', () => {
  const rig = pageRig();

  test('on in the prose fields only, in the document and in the fields views add', async () => {
    const fake = new FakeSocial();
    fake.addChannel('town', [{ author: 'bob', body: 'hello town' }]);
    fake.add('bob', { text: 'hi alice' });
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, me: 'alice' }),
    });
    /** Field id → whether it is spell-checked, for every field in the document now. */
    const sweep = () => page.evaluate(() => Object.fromEntries(
      [...document.querySelectorAll('input, textarea, [contenteditable]')]
        .filter((el) => el.id)
        .map((el) => [el.id, /** @type {HTMLElement} */ (el).spellcheck])));
    await openCommunity(page);
    await hostIdle(page);
    // The fields views draw: the channel composer and a thread's reply box
    // (gone again once a direct conversation opens), then the direct composer.
    await page.click('#community-channels .ch-row button:has-text("town")');
    await page.waitForSelector('#ch-text');
    await page.click('#ch-feed li.ch-post .cp-body');
    await page.waitForSelector('#thread-reply');
    const checked = await sweep();
    await page.click('#convo-list button[data-peer="bob"]');
    await page.waitForSelector('#chat-thread-view:not([hidden])');
    Object.assign(checked, await sweep());
    assert.deepEqual(Object.keys(checked).filter((id) => checked[id]).sort(), [...PROSE].sort());
    for (const [kind, ids] of Object.entries(NEVER)) {
      assert.deepEqual(ids.map((id) => [id, checked[id]]), ids.map((id) => [id, false]), kind);
    }
    // Checked by the spell checker the window turns on, not just allowed.
    assert.equal(await page.$eval('#cmp-text', (el) => el.getAttribute('spellcheck')), 'true');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

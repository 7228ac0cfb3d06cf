// Roles, removed posts and slow mode of live channels against a fake social
// server, and every server text drawn by the channel family shown literally.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings } from './lib/chat_fake.mjs';
import { assertAxeClean } from './lib/contacts_fake.mjs';
import { FakeChannels, feedShape, listed, openChannel, openCommunity } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const LIVE = { home: '/pub', dovovud: true, seal: true, channels: true };
const SEC = 1000;

async function openLive(rig, fake, opts = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true }), ...opts,
  });
  await openCommunity(opened.page);
  return opened;
}

const slow = (page) => page.evaluate(() => {
  const c = document.getElementById('ch-slow');
  return [c.hidden ? null : c.textContent, /** @type {HTMLButtonElement} */ (document.getElementById('btn-ch-post')).disabled];
});

describe('community channels: roles and moderation', () => {
  const rig = pageRig();

  test('OWN before MOD, roles only inside a workspace, removal lines name author or mod', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    fake.channels = [listed('hall'), listed('loose')];
    const now = Date.now();
    const posts = [
      { seq: 1, author: 'olga', body: 'owner and mod', ts: now },
      { seq: 2, author: 'mia', body: 'mod only', ts: now },
      { seq: 3, author: 'pat', body: 'plain member', ts: now },
      { seq: 4, author: 'pat', body: null, deleted: true, deleted_by: 'pat', ts: now, reply_count: 1 },
      { seq: 5, author: 'pat', body: null, deleted: true, deleted_by: 'mia', ts: now },
      { seq: 6, author: 'pat', body: null, deleted: true, ts: now },
      { seq: 7, author: 'pat', body: null, name: 'plan.pdf', size: 2048, sha256: 'a'.repeat(64), ts: now },
      { seq: 8, author: 'pat', body: '', ts: now },
    ];
    fake.feeds = { hall: posts, loose: posts.slice(0, 2) };
    fake.social.channels = { hall: { workspace_id: 'ws1', slowmode_seconds: 0 }, loose: { slowmode_seconds: 0 } };
    fake.social.workspaces = { ws1: { owner: 'olga', roles: { olga: 'mod', mia: 'mod', pat: 'member' } } };
    const { page, problems } = await openLive(rig, fake);
    await openChannel(page, 'hall');
    await until(async () => (await feedShape(page)).length === 8 && (await feedShape(page))[0][1] !== '');
    assert.deepEqual(await feedShape(page), [
      ['olga', 'OWN', 'sig ✓', 'owner and mod'],
      ['mia', 'MOD', 'sig ✓', 'mod only'],
      ['pat', '', 'sig ✓', 'plain member'],
      ['pat', '', 'sig ✓', 'removed by author'],
      ['pat', '', 'sig ✓', 'removed by mod'],
      ['pat', '', 'sig ✓', 'removed by author'],
      ['pat', '', 'sig ✓', '📄plan.pdf2.0 KB · sha aaaaaaaa…aaaaaa…'],
      ['pat', '', 'sig ✓', '(no body)'],
    ]);
    assert.equal(await page.$$eval('#ch-feed .ch-post.removed', (l) => l.length), 3);
    assert.equal(await page.textContent('#ch-feed li[data-seq="4"] .thread-badge'), '💬 1 reply', 'a removed post keeps its thread badge');
    await openChannel(page, 'loose');
    await until(async () => (await feedShape(page)).length === 2);
    assert.deepEqual((await feedShape(page)).map((p) => p[1]), ['', ''], 'no workspace, no role chips');
    // A workspace that cannot be read leaves no chips either.
    delete fake.social.workspaces.ws1;
    await openChannel(page, 'hall');
    await until(async () => (await feedShape(page)).length === 8);
    assert.deepEqual((await feedShape(page)).slice(0, 2).map((p) => p[1]), ['', '']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('slow mode counts down from the own latest post, holds Post, and ignores deleted posts', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    fake.channels = [listed('hall'), listed('calm'), listed('outside')];
    const { page, problems } = await openLive(rig, fake);
    // Time stands still unless the test moves it; the page's timers keep running.
    const now = Date.now();
    await page.clock.setFixedTime(now);
    fake.feeds = {
      hall: [
        { seq: 1, author: 'alice', body: 'older', ts: now - 60 * SEC },
        { seq: 2, author: 'alice', body: 'ten seconds ago', ts: now - 10 * SEC },
        { seq: 3, author: 'QA01alice', body: 'prefixed author is not the raw identity', ts: now },
      ],
      calm: [{ seq: 1, author: 'alice', body: 'removed just now', ts: now, deleted: true, deleted_by: 'alice' }],
      outside: [{ seq: 1, author: 'alice', body: 'no workspace', ts: now - 5 * SEC }],
    };
    fake.social.channels = {
      hall: { workspace_id: 'ws1', slowmode_seconds: 30 },
      calm: { workspace_id: 'ws1', slowmode_seconds: 30 },
      outside: { slowmode_seconds: 30 },
    };
    fake.social.workspaces = { ws1: { owner: 'olga', roles: {} } };
    await openChannel(page, 'hall');
    await until(async () => (await slow(page))[0] !== null);
    assert.deepEqual(await slow(page), ['🐢 slow-mode — next post in 20s', true]);
    await page.clock.setFixedTime(now + 5 * SEC);
    await until(async () => (await slow(page))[0] === '🐢 slow-mode — next post in 15s');
    assert.equal((await slow(page))[1], true);
    await page.fill('#ch-text', 'held back');
    await page.press('#ch-text', 'Enter');
    // A post would have been sent, answered and counted by now.
    await hostIdle(page);
    assert.equal(fake.posted.length, 0, 'Enter does not post while the countdown runs');
    await page.clock.setFixedTime(now + 20 * SEC);
    await eventually(() => slow(page), [null, false]);
    assert.equal(await page.$eval('#ch-slow', (e) => e.textContent), '');
    await openChannel(page, 'calm');
    await until(async () => (await feedShape(page)).length === 1);
    assert.deepEqual(await slow(page), [null, false], 'a deleted own post starts no countdown');
    await openChannel(page, 'outside');
    await until(async () => (await slow(page))[0] !== null);
    assert.deepEqual(await slow(page), ['🐢 slow-mode — next post in 5s', true], 'slow mode outside a workspace');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('community channels: hostile server texts', () => {
  const rig = pageRig();
  const EVIL = '<img src=x onerror="window.__pwned=1"><b class="pwned">x</b>';

  test('channel names, topics, digests, authors, bodies, files and errors stay text', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    const id = 'evil';
    fake.channels = [
      listed(id, { name: EVIL, topic: EVIL, posts_count: 2, last_digest: { tx: EVIL + '0123456789' }, visibility: 'private' }),
      listed('bad', { name: 'bad' + EVIL }),
    ];
    fake.feeds = {
      [id]: [
        { seq: 1, author: EVIL, body: EVIL + ' @' + 'mallory', ts: Date.now(), sig_ok: false },
        { seq: 2, author: 'mallory', body: null, name: EVIL, size: 5, sha256: EVIL, ts: Date.now() },
      ],
      bad: 'no such channel: ' + EVIL,
    };
    fake.social.channels = { [id]: { workspace_id: 'ws1', slowmode_seconds: 0 } };
    fake.social.workspaces = { ws1: { owner: EVIL, roles: { mallory: 'mod' } } };
    const { page, problems } = await openLive(rig, fake);
    await openChannel(page, id, EVIL);
    await until(async () => (await feedShape(page)).length === 2);
    // The unsigned post shows its body only when asked.
    await page.click('#ch-feed button[data-unfold]');
    await until(async () => (await feedShape(page))[0][3] !== '');
    const feed = await feedShape(page);
    assert.deepEqual(feed[0], [EVIL, 'OWN', 'sig ⚠', EVIL + ' @mallory']);
    assert.equal(feed[1][1], 'MOD');
    assert.match(feed[1][3], /^📄<img src=x/);
    assert.equal(await page.textContent('#ch-name'), '#' + EVIL);
    assert.equal(await page.textContent('#ch-topic'), EVIL);
    assert.equal(await page.$eval('#ch-digest', (e) => e.title), 'last anchored channel digest · tx ' + EVIL + '0123456789');
    assert.match(await page.textContent('#cx-body'), /^#<img src=x/);
    await openChannel(page, 'bad', 'bad' + EVIL);
    await page.waitForFunction(() => document.querySelector('#ch-feed .thread-note'));
    assert.equal(await page.textContent('#ch-feed'), '#bad' + EVIL + ' — not available on this relay');
    const found = await page.evaluate(() => ({
      pwned: /** @type {any} */ (window).__pwned ?? 0,
      elements: document.querySelectorAll('#tab-chat img[src="x"], #context img[src="x"], .pwned').length,
    }));
    assert.deepEqual(found, { pwned: 0, elements: 0 });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('axe: the chat tab with a live channel open has no serious or critical violation', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    fake.channels = [listed('hall', { posts_count: 2 }), listed('ops', { visibility: 'private' })];
    fake.feeds.hall = [
      { seq: 1, author: 'olga', body: 'welcome @alice', ts: Date.now(), reply_count: 3, pinned: true },
      { seq: 2, author: 'alice', body: null, deleted: true, deleted_by: 'olga', ts: Date.now() },
    ];
    fake.social.channels = { hall: { workspace_id: 'ws1', slowmode_seconds: 60 } };
    fake.social.workspaces = { ws1: { owner: 'olga', roles: {} } };
    const { page } = await openLive(rig, fake);
    await openChannel(page, 'hall');
    await until(async () => (await feedShape(page)).length === 2);
    await assertAxeClean(page);
    await page.close();
  });
});

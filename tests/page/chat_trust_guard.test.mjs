// Who the user is talking to, against the fake host: a channel thread pane
// never hides the open conversation's peer card, the thread shows only the
// open conversation's messages from the first frame, a file shows only in
// the thread of the peer who sent it, muting updates the sidebar badge at
// once, and thread reply times use the 00–23 hour clock.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { postClock } from '../../ui/format/social_format.js';
import { MIN, NOW, chatSettings, gate, openChatTab } from './lib/chat_fake.mjs';
import { openCommunity } from './lib/channels_fake.mjs';
import { FakeSocial } from './lib/social_fake.mjs';
import { hostAnswered, openPage, pageRig, until } from './shell_harness.mjs';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const TOFU = '⚠ not invite-pinned: the relay could have substituted this key at first contact. Exchange a signed invite to upgrade trust.';
const named = (calls, name) => calls.filter((c) => c.name === name);

/** carol and bob in DIRECT, the group "crew", and the live channel "town" with a replied post. */
function world() {
  const fake = new FakeSocial();
  fake.add('carol', { text: 'carol words', ts: NOW - 5 * MIN });
  fake.add('bob', { text: 'bob words', ts: NOW - 4 * MIN });
  fake.groups = [{ group_id: 'grp_1', name: 'crew', creator: 'carol', members: ['alice', 'carol'], member_count: 2 }];
  fake.groupData.set('grp_1', { notes: [], msgs: [{ from: 'carol', text: 'group words', ts: NOW - 3 * MIN }] });
  fake.addChannel('town', [
    { author: 'bob', body: 'a post with a thread' },
    { author: 'carol', body: 'a reply', reply_to: 1 },
  ]);
  return fake;
}

async function openWorld(rig, fake, extra = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, ...extra }),
  });
  await openChatTab(opened.page);
  await openCommunity(opened.page);
  return opened;
}

const bubbles = (page) => page.$$eval('#chat-msgs > li', (items) => items.map((li) => li.textContent));

async function openPeer(page, peer) {
  await page.click(`#convo-list button[data-peer="${peer}"]`);
  await page.waitForFunction((p) => document.getElementById('th-name').textContent === '@' + p, peer);
}

async function openTownThread(page) {
  await page.click('#community-channels button[data-channel="town"]');
  await page.waitForSelector('#ch-feed li.ch-post[data-seq="1"] .cp-body');
  await page.click('#ch-feed li.ch-post[data-seq="1"] .cp-body');
  await page.waitForSelector('#thread-pane .tp-parent');
  assert.equal(await page.textContent('#cx-head'), 'Thread · #town');
}

describe('the peer card and the thread belong to the open conversation', () => {
  const rig = pageRig();

  test('opening a conversation or a group closes a channel thread pane; the peer card shows', async () => {
    const fake = world();
    const { page, calls, problems } = await openWorld(rig, fake);
    await openTownThread(page);
    await openPeer(page, 'bob');
    await page.waitForFunction(() => !document.getElementById('thread-pane'));
    assert.equal(await page.textContent('#cx-head'), 'Context');
    assert.match(await page.textContent('#cx-body'), /^@bobunpinned/);
    assert.ok((await page.textContent('#cx-body')).includes(TOFU));
    // A poll of the channel layer does not bring the pane back: one runs now
    // (as the 3 s tick would), and its extras' host calls are answered.
    const before = calls.length;
    await page.evaluate(() => import('./views/chat/poll.js').then((m) => m.pollChat()));
    await until(() => calls.length > before);
    await hostAnswered(page, 2000);
    assert.equal(await page.$('#thread-pane'), null);
    assert.ok((await page.textContent('#cx-body')).includes(TOFU));

    await openTownThread(page);
    await page.click('#group-list button[data-group="grp_1"]');
    await page.waitForFunction(() => !document.getElementById('thread-pane'));
    assert.equal(await page.textContent('#cx-head'), 'Context');
    assert.match(await page.textContent('#cx-body'), /^crew/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('no bubbles of the group, channel or conversation before show under a newly opened conversation', async () => {
    const fake = world();
    const { page, calls, problems } = await openWorld(rig, fake);
    // group → direct
    await page.click('#group-list button[data-group="grp_1"]');
    await until(async () => (await bubbles(page)).some((b) => b.includes('group words')));
    let held = gate();
    fake.gates.chat_recv = held;
    await openPeer(page, 'bob');
    assert.deepEqual(await bubbles(page), []);
    held.open();
    await until(async () => (await bubbles(page)).some((b) => b.includes('bob words')));

    // direct carol → channel → direct bob
    await openPeer(page, 'carol');
    await until(async () => (await bubbles(page)).some((b) => b.includes('carol words')));
    await page.click('#community-channels button[data-channel="town"]');
    await page.waitForFunction(() => !document.getElementById('chat-channel-view').hidden);
    held = gate();
    fake.gates.chat_recv = held;
    await openPeer(page, 'bob');
    assert.deepEqual(await bubbles(page), []);
    held.open();
    await until(async () => (await bubbles(page)).some((b) => b.includes('bob words')));

    // carol's poll still running when bob opens: its answer is dropped
    held = gate();
    fake.gates.chat_recv = held;
    const reads = named(calls, 'chat_recv').length;
    await openPeer(page, 'carol');
    await until(async () => named(calls, 'chat_recv').length > reads);
    await openPeer(page, 'bob');
    assert.deepEqual(await bubbles(page), []);
    held.open();
    await until(async () => (await bubbles(page)).some((b) => b.includes('bob words')));
    assert.equal((await bubbles(page)).some((b) => b.includes('carol words')), false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('files show only in the thread of the peer who sent them', () => {
  const rig = pageRig();

  test('a look-alike or foreign file id loads nothing; unknown ids re-read the listing at most once per poll', async () => {
    const fake = world();
    fake.files = [
      { file_id: 'fid_aa01bb', name: 'carol-secret.png', size: 70, sha256: 'ab'.repeat(32), from: 'carol' },
      { file_id: 'fid_cc02', name: 'bob-pic.png', size: 70, sha256: 'cd'.repeat(32), from: 'bob' },
    ];
    const data = (name) => ({ name, size: 70, sha256: 'ab'.repeat(32), mime: 'image/png', is_image: true, data_url: PNG, text: null });
    fake.fileData.set('/recv/carol-secret.png', data('carol-secret.png'));
    fake.fileData.set('/recv/bob-pic.png', data('bob-pic.png'));
    fake.add('carol', { type: 'file-manifest', text: '📄 carol-secret.png · 0.1 KB · fid_aa01bb', ts: NOW - 2 * MIN });
    fake.add('bob', { text: 'a part of her id: fid_aa01', ts: NOW - 3 * MIN });
    fake.add('bob', { text: 'her whole id: fid_aa01bb', ts: NOW - 2 * MIN });
    fake.add('bob', { type: 'file-manifest', text: '📄 bob-pic.png · 0.1 KB · fid_cc02', ts: NOW - MIN });
    for (let i = 0; i < 12; i++) fake.add('bob', { text: 'unknown fid_dead' + i.toString(16).padStart(2, '0'), ts: NOW - 30000 + i });
    const { page, calls, problems } = await openWorld(rig, fake);

    // bob names carol's file first: it must neither show in his thread nor spoil hers.
    await openPeer(page, 'bob');
    await until(async () => (await page.$$('#chat-msgs .media-loading')).length === 0 && (await page.$$('#chat-msgs .file-card, #chat-msgs img')).length === 15);
    const shown = await page.$$eval('#chat-msgs > li.msg .bubble', (els) => els.map((e) => e.textContent));
    assert.equal(shown[0], 'bob words');
    assert.equal(shown[1], '📄attachmentfile not on this device yet — open Files ↻');
    assert.equal(shown[2], '📄attachmentfile not on this device yet — open Files ↻');
    assert.match(shown[3], /^bob-pic\.png · /);
    assert.equal(await page.$$eval('#chat-msgs img.media-img', (i) => i.map((x) => x.alt).join()), 'bob-pic.png');
    const bobReads = named(calls, 'read_history').filter((c) => c.args.peer === 'bob').length;
    assert.ok(named(calls, 'files_list').length <= bobReads + 1,
      `files_list read ${named(calls, 'files_list').length} times in ${bobReads} polls`);
    assert.deepEqual(named(calls, 'file_data_url').map((c) => c.args.path), ['/recv/bob-pic.png']);

    await openPeer(page, 'carol');
    await page.waitForSelector('#chat-msgs img.media-img');
    assert.equal(await page.$eval('#chat-msgs img.media-img', (i) => i.alt), 'carol-secret.png');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('small things the user reads', () => {
  const rig = pageRig();

  test('muting the open conversation takes its unread count off the sidebar badge at once', async () => {
    const fake = world();
    fake.add('carol', { text: 'two', ts: NOW - 2 * MIN });
    fake.add('carol', { text: 'three', ts: NOW - MIN });
    fake.add('dave', { text: 'one', ts: NOW - 3 * MIN });
    fake.add('dave', { text: 'two', ts: NOW - 2 * MIN });
    const { page, problems } = await openWorld(rig, fake, { seen: { carol: 1, dave: 1 } });
    await until(async () => (await page.textContent('#chat-unread')) === '3');
    const held = gate();
    fake.gates.chat_recv = held;
    await openPeer(page, 'carol');
    await page.click('#btn-th-mute');
    assert.equal(await page.textContent('#chat-unread'), '1');
    held.open();
    // Unmuted again once read: only dave's message is unread.
    await page.click('#btn-th-mute');
    await until(async () => (await page.textContent('#chat-unread')) === '1');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a thread reply five minutes past midnight reads 00:05', async () => {
    const fake = world();
    const { page, problems } = await openWorld(rig, fake);
    const stamps = await page.evaluate(() => [[0, 5], [12, 0], [23, 59]].map(([h, m]) => new Date(2026, 0, 5, h, m).getTime()));
    const feed = fake.feeds.town;
    for (const [i, ts] of stamps.entries()) feed.push({ seq: feed.length + 1, author: 'carol', body: 'late ' + i, ts, sig_ok: true, reply_to: 1 });
    await openTownThread(page);
    await until(async () => (await page.$$('#thread-pane .tp-reply')).length === 4);
    const times = await page.$$eval('#thread-pane .tp-reply .tp-time', (t) => t.map((x) => x.textContent));
    assert.deepEqual(times.slice(1), ['00:05', '12:00', '23:59']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the reply clock is 00–23 whatever the engine makes of hour12', () => {
    const cases = [[0, 0, '00:00'], [0, 5, '00:05'], [9, 7, '09:07'], [12, 0, '12:00'], [23, 59, '23:59']];
    for (const [h, m, want] of cases) assert.equal(postClock(new Date(2026, 5, 1, h, m, 30).getTime()), want, want);
    assert.equal(postClock(undefined), postClock(0));
  });
});

// The COMMUNITY rail section and the channel view against a fake publishing
// home: the source mode, mock store, first-run jump, categories, unread and
// missing channels, posting and Join in every mode, and the channel card.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings, toastAfter } from './lib/chat_fake.mjs';
import { FakeChannels, HOUR, feedShape, listed, openChannel, openCommunity, railRows } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const LIVE = { home: '/pub', dovovud: true, seal: true, channels: true };
const NONE = { home: null, dovovud: false, seal: false, channels: false };

/** @param {import('playwright-core').Page} page */
const chip = (page) => page.$eval('#community-channels .mode-chip', (e) => [e.textContent, e.className, e.title]);
const names = async (page) => (await railRows(page)).map((r) => r[0]);

async function openWith(rig, fake, extra = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake, extra) });
  await openCommunity(opened.page);
  return opened;
}

describe('community channels: source mode and rail', () => {
  const rig = pageRig();

  test('the mode follows the stored choice and what the probe found', async () => {
    const live = [listed('lobby'), listed('builders')];
    const cases = [
      // stored mode, probe answer, chip, channels shown
      ['auto', NONE, 'mock', ['announcements', 'general', 'dev', 'market']],
      ['auto', 'probe crashed', 'mock', ['announcements', 'general', 'dev', 'market']],
      ['auto', LIVE, 'live', ['lobby', 'builders']],
      ['mock', LIVE, 'mock', ['announcements', 'general', 'dev', 'market']],
      ['real', NONE, 'pending', ['general', 'announcements', 'compute-market', 'support']],
      ['real', LIVE, 'live', ['lobby', 'builders']],
      ['something else', LIVE, 'live', ['lobby', 'builders']],
    ];
    for (const [stored, caps, want, rows] of cases) {
      const fake = new FakeChannels();
      fake.caps = caps;
      fake.channels = live;
      const { page, problems } = await openWith(rig, fake, { rerozoz_mode: stored, comms_seeded: true });
      await until(async () => (await chip(page))[0] === want);
      const [, cls, title] = await chip(page);
      assert.ok(cls.split(' ').includes({ live: 'real', mock: 'mock', pending: 'pending' }[want]), stored + ': ' + cls);
      assert.equal(title, {
        live: 'rivararorovu.py detected — live public channels',
        mock: 'rerozoz CLIs not detected — mock channels (--mock dev toggle in Settings)',
        pending: 'real mode forced but rivararorovu.py is not available yet',
      }[want]);
      await until(async () => JSON.stringify(await names(page)) === JSON.stringify(rows));
      assert.deepEqual(problems, [], stored);
      await page.close();
    }
  });

  test('a fresh settings object jumps into "general" once; mock posts follow the channel id', async () => {
    const fake = new FakeChannels();
    fake.caps = NONE;
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { rerozoz_mode: 'real' }),
    });
    await page.click('#sidebar [data-tab="chat"]');
    await page.waitForFunction(() => document.getElementById('ch-name')?.textContent === '#general');
    await eventually(async () => (await feedShape(page)).length, 4);
    const feed = await feedShape(page);
    assert.deepEqual(feed.map((p) => p[2]), ['sig ✓', 'sig ✓', 'sig ✓', 'sig ⚠']);
    assert.equal(feed[3][0], 'moderator');
    assert.equal(feed[3][1], 'MOD', 'the mock moderator wears MOD');
    assert.equal(await page.$eval('#ch-feed .sig-chip.bad', (e) => e.title), 'signature NOT verified');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')).comms_seeded), true);
    await openChannel(page, 'support');
    assert.deepEqual(await feedShape(page), [['no posts yet — be the first']]);
    assert.equal(await page.textContent('#ch-topic'), 'default community channel');
    assert.deepEqual(await page.$eval('#ch-digest', (e) => [e.textContent, e.title, e.className.includes('dim')]),
      ['digest —', 'no anchored digest yet', true]);
    // After a reload the empty list never jumps again.
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route);
    await openCommunity(page);
    // The probe answered and the list refreshed: a jump would have happened by now.
    await hostIdle(page);
    assert.equal(await page.$eval('#chat-channel-view', (e) => e.hidden), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('categories collapse and expand by click or key, survive a reload, and an empty one has no header', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    fake.channels = [listed('lobby'), listed('ops', { visibility: 'private', last_digest: { tx: '0xabc' } }), listed('builders')];
    const { page, problems } = await openWith(rig, fake, { comms_seeded: true });
    const heads = () => page.$$eval('#community-channels .cat-head', (hs) => hs.map((h) => [h.textContent, h.getAttribute('aria-expanded'), h.title]));
    await until(async () => (await heads(page)).length === 2);
    assert.deepEqual(await heads(), [['▾PUBLIC CHANNELS2', 'true', 'collapse public channels'], ['▾PRIVATE1', 'true', 'collapse private']]);
    const ops = (await railRows(page)).find((r) => r[0] === 'ops');
    assert.equal(ops[2], 'private · invite-only — digest ⚓ 0xabc');
    assert.equal(await page.$eval('[data-channel="ops"] .ch-glyph', (e) => e.textContent), '🔒');
    await page.click('#community-channels .cat-head[data-cat="public"]');
    assert.deepEqual(await heads(), [['▸PUBLIC CHANNELS2', 'false', 'expand public channels'], ['▾PRIVATE1', 'true', 'collapse private']]);
    assert.deepEqual(await names(page), ['ops']);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route);
    await openCommunity(page);
    // The rail is drawn before the list is read: the live list replaces the first draw.
    await eventually(() => names(page), ['ops'], 'the collapse survives a reload');
    assert.equal(await page.evaluate(() => localStorage.getItem('vesks_cat_collapsed')), '{"public":true}');
    await page.focus('#community-channels .cat-head[data-cat="public"]');
    await page.keyboard.press('Enter');
    await until(async () => (await names(page)).length === 3);
    await page.keyboard.press(' ');
    await until(async () => (await names(page)).length === 1);
    fake.channels = [listed('lobby')];
    await page.click('#sidebar [data-tab="wallet"]');
    await page.click('#sidebar [data-tab="chat"]');
    await until(async () => (await heads(page)).length === 1);
    assert.equal((await heads(page))[0][0], '▸PUBLIC CHANNELS1');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('unread until opened, missing channels dimmed, read errors explained, offline row', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    fake.channels = [listed('lobby', { posts_count: 5 }), listed('gone', { posts_count: 1 }), listed('flaky')];
    fake.feeds = { lobby: [], gone: 'HTTP 404: No Such Channel', flaky: 'connection refused by the social server' };
    const { page, problems } = await openWith(rig, fake, { comms_seeded: true, chSeen: { lobby: 3, gone: 1 } });
    await until(async () => (await railRows(page)).length === 3);
    assert.deepEqual((await railRows(page)).map((r) => r.slice(0, 2)), [['lobby', 'unread'], ['gone', ''], ['flaky', '']]);
    assert.equal(await page.$eval('[data-channel="lobby"] .ch-count', (e) => e.textContent), '5 ✎');
    await openChannel(page, 'lobby');
    await until(async () => (await railRows(page))[0][1] === 'active');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')).chSeen.lobby), 5);
    await openChannel(page, 'gone');
    await until(async () => (await railRows(page))[1][1] === 'active dim');
    assert.equal((await railRows(page))[1][2], '#gone — not available on this relay');
    assert.deepEqual(await feedShape(page), [['#gone — not available on this relay']]);
    await openChannel(page, 'flaky');
    await page.waitForFunction(() => document.querySelector('#ch-feed .thread-note')?.textContent.startsWith('rerozoz channels pending — '));
    assert.equal(await page.textContent('#ch-feed'), 'rerozoz channels pending — connection refused by the social server');
    assert.equal((await railRows(page))[2][1], 'active', 'another error does not mark the channel missing');
    fake.override.veskch_list = 'relay down';
    await page.click('#sidebar [data-tab="wallet"]');
    await page.click('#sidebar [data-tab="chat"]');
    await page.waitForSelector('#community-channels .ch-offline');
    assert.equal(await page.textContent('#community-channels .ch-offline'), '(offline) — veskpub unreachable');
    assert.deepEqual(await names(page), ['general', 'announcements', 'compute-market', 'support']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('community channels: feed, posting and Join', () => {
  const rig = pageRig();

  test('mock mode: Enter posts locally, Shift+Enter does not, counts grow, Join only toasts', async () => {
    const fake = new FakeChannels();
    fake.caps = NONE;
    const { page, problems } = await openWith(rig, fake, { comms_seeded: true });
    await openChannel(page, 'dev');
    assert.equal((await feedShape(page)).length, 3);
    assert.equal(await page.$eval('#ch-text', (e) => e.placeholder), 'post to #…  (Enter to post · @ to mention)');
    await page.fill('#ch-text', 'line one');
    await page.press('#ch-text', 'Shift+Enter');
    assert.equal((await feedShape(page)).length, 3);
    const t = await toastAfter(page, () => page.press('#ch-text', 'Enter'));
    assert.deepEqual(t, { text: 'posted (mock — veskpub channels pending)', kind: 'okay' });
    const feed = await feedShape(page);
    assert.deepEqual(feed[3], ['alice', '', 'sig ✓', 'line one']);
    assert.equal(await page.$eval('#ch-feed > li:last-child', (e) => e.classList.contains('mine')), true);
    assert.equal(await page.$eval('#ch-text', (e) => e.value), '');
    assert.equal(await page.$eval('[data-channel="dev"] .ch-count', (e) => e.textContent), '4 ✎');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-ch-join')), { text: 'joined #dev (mock)', kind: 'okay' });
    assert.equal(fake.posted.length, 0, 'nothing reached the channel tool');
    // The channel card in the context pane.
    const card = await page.$eval('#cx-body', (e) => e.textContent);
    assert.match(card, /^#dev mock/);
    assert.match(card, /topicveskchat \/ veskpub \/ wallet buildingposts4digest tx0xc0ffeeanchor-moc…⚓ latest anchored digest is on Vesknet\./);
    assert.match(card, /Coming to channels/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('live mode: posts through the tool, reloads, marks read; Join anchors and shows the digest', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    fake.channels = [listed('lobby', { posts_count: 1 })];
    fake.feeds.lobby = [{ seq: 1, author: 'QA123456bob', body: 'hi @alice and @x, mail a@b', ts: Date.now() - HOUR, reply_count: 2, pinned: true }];
    const { page, problems } = await openWith(rig, fake, { comms_seeded: true });
    await openChannel(page, 'lobby');
    await until(async () => (await feedShape(page)).length === 1);
    assert.deepEqual(await feedShape(page), [['bob', '', 'sig ✓', 'hi @alice and @x, mail a@b']]);
    assert.deepEqual(await page.$$eval('#ch-feed .mention', (m) => m.map((e) => e.textContent)), ['@alice']);
    assert.equal(await page.textContent('#ch-feed .thread-badge'), '💬 2 replies');
    assert.equal(await page.$eval('#ch-feed .cp-pin', (e) => e.title), 'pinned');
    await page.fill('#ch-text', '  hello lobby  ');
    await page.click('#btn-ch-post');
    await until(async () => (await feedShape(page)).length === 2);
    // The post's refresh of the list and presence ends before the next step.
    await hostIdle(page);
    assert.deepEqual(fake.posted, [{ me: 'alice', channel: 'lobby', text: 'hello lobby' }]);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')).chSeen.lobby), 2);
    fake.override.veskch_post = 'slow mode: next post in 12s';
    await page.fill('#ch-text', 'again');
    assert.deepEqual(await toastAfter(page, () => page.press('#ch-text', 'Enter')), { text: 'slow mode: next post in 12s', kind: 'err' });
    assert.equal(await page.$eval('#ch-text', (e) => e.value), '', 'a refused post is not put back');
    // Join: anchoring, then the digest chip and the toast.
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-ch-join')),
      { text: "#lobby: digest anchored — you're reading the live channel", kind: 'okay' });
    assert.deepEqual(await page.$eval('#ch-digest', (e) => [e.textContent, e.title, e.className.includes('done')]),
      ['digest ⚓ 0xdigest0000…', 'last anchored channel digest · tx 0xdigest0000000000000000000042', true]);
    assert.equal(await page.$eval('#btn-ch-join', (e) => [e.textContent, e.disabled].join()), 'Join,false');
    // Output without a long enough id still succeeds and leaves the chip.
    fake.digestOut = 'anchored · tx 0xshort';
    fake.channels[0].last_digest = null;
    assert.equal((await toastAfter(page, () => page.click('#btn-ch-join'))).kind, 'okay');
    assert.equal(await page.textContent('#ch-digest'), 'digest ⚓ 0xdigest0000…');
    fake.override.veskch_digest = 'x'.repeat(200);
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-ch-join')), { text: 'x'.repeat(120) + '…', kind: 'err' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('saving a new mode probes again and reloads the open channel from the new source', async () => {
    const fake = new FakeChannels();
    fake.caps = LIVE;
    fake.channels = [listed('general', { posts_count: 1 })];
    fake.feeds.general = [{ seq: 1, author: 'carol', body: 'live post', ts: Date.now() }];
    const { page, calls, problems } = await openWith(rig, fake, { comms_seeded: true });
    await openChannel(page, 'general');
    await until(async () => (await feedShape(page)).length === 1);
    const probes = calls.filter((c) => c.name === 'rerozoz_capable').length;
    await page.click('#btn-account');
    await page.waitForFunction(() => document.getElementById('drawer').classList.contains('open'));
    await page.selectOption('#set-mode', 'mock');
    await page.click('#btn-save-settings');
    await until(async () => (await feedShape(page)).length === 4);
    assert.equal(calls.filter((c) => c.name === 'rerozoz_capable').length, probes + 1);
    assert.equal(await page.textContent('#ch-mode'), 'mock');
    assert.equal(await page.textContent('#community-channels .mode-chip'), 'mock');
    assert.deepEqual(await names(page), ['announcements', 'general', 'dev', 'market']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the chat poll reloads a live channel every few seconds and leaves mock channels alone', async () => {
    for (const [caps, live] of [[LIVE, true], [NONE, false]]) {
      const fake = new FakeChannels();
      fake.caps = caps;
      fake.channels = [listed('general', { posts_count: 1 })];
      fake.feeds.general = [{ seq: 1, author: 'carol', body: 'first', ts: Date.now() }];
      const { page, calls, problems } = await openPage(rig.browser.context, rig.server.url, {
        host: fake.host(), settings: chatSettings(fake, { comms_seeded: true }), clock: true,
      });
      await openCommunity(page);
      await openChannel(page, 'general');
      const reads = () => calls.filter((c) => c.name === 'veskch_read').length;
      const before = reads();
      fake.feeds.general.push({ seq: 2, author: 'dave', body: 'arrived by poll', ts: Date.now() });
      await page.clock.runFor(12000);
      if (live) {
        await until(async () => (await feedShape(page)).length === 2);
        assert.equal((await feedShape(page))[1][3], 'arrived by poll');
        assert.ok(reads() > before);
      } else {
        // Whatever the tick asked has been answered (and so counted).
        await hostIdle(page);
        assert.equal(reads(), 0, 'mock channels never reach the channel tool');
        assert.equal((await feedShape(page)).length, 4);
      }
      assert.deepEqual(problems, []);
      await page.close();
    }
  });
});

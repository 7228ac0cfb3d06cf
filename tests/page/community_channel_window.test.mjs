// A channel feed far longer than the feed draws: it opens on a window of the
// newest posts, scrolling up draws older pages with the reader's place kept
// (the newest dropped beyond the window's size) and scrolling down brings
// them back; a poll with nothing new changes no element of the channel view,
// and one new post only adds that post.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings } from './lib/chat_fake.mjs';
import { FakeChannels, HOUR, listed, openChannel, openCommunity } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const LIVE = { home: '/pub', dovovud: true, seal: true, channels: true };
const POSTS = 1000;
const FEED_OPEN = 120;
const FEED_MAX = 240;

function longChannel() {
  const fake = new FakeChannels();
  fake.caps = LIVE;
  fake.channels = [listed('lobby', { posts_count: POSTS })];
  const first = Date.now() - POSTS * HOUR;
  fake.feeds.lobby = Array.from({ length: POSTS }, (_, i) => ({
    seq: i + 1, author: i % 4 ? 'carol' : 'dave', body: 'post ' + i + (i % 7 ? '' : '\nwith a second line'), ts: first + i * HOUR,
  }));
  return fake;
}

/** The bodies drawn, first and last, and how many. */
function feedSpan(page) {
  return page.$$eval('#ch-feed > li.ch-post .cp-body', (b) => ({
    n: b.length, first: b[0]?.textContent.split('\n')[0], last: b[b.length - 1]?.textContent.split('\n')[0],
  }));
}

/** Scrolls the feed to `where` and returns the first post in view and its distance from the view's top. */
function scrollFeed(page, where) {
  return page.evaluate((to) => {
    const sc = document.getElementById('ch-scroll');
    sc.scrollTop = to === 'top' ? 0 : to === 'bottom' ? sc.scrollHeight : to;
    const top = sc.getBoundingClientRect().top;
    const first = [...document.querySelectorAll('#ch-feed > li.ch-post')].find((li) => li.getBoundingClientRect().bottom > top);
    return { text: first.querySelector('.cp-body').textContent, offset: Math.round(first.getBoundingClientRect().top - top) };
  }, where);
}

/** Where the post with `text` stands from the view's top, or null when it is not drawn. */
function offsetOf(page, text) {
  return page.evaluate((t) => {
    const sc = document.getElementById('ch-scroll');
    const li = [...document.querySelectorAll('#ch-feed > li.ch-post')].find((e) => e.querySelector('.cp-body')?.textContent === t);
    return li ? Math.round(li.getBoundingClientRect().top - sc.getBoundingClientRect().top) : null;
  }, text);
}

async function openLobby(rig, fake) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true }), clock: true,
  });
  await openCommunity(opened.page);
  await openChannel(opened.page, 'lobby');
  return opened;
}

describe('a long channel feed', () => {
  const rig = pageRig();

  test('opens on the newest posts; older pages come above as the reader scrolls up, the place kept, and go again on the way down', async () => {
    const fake = longChannel();
    const { page, problems } = await openLobby(rig, fake);
    assert.deepEqual(await feedSpan(page), { n: FEED_OPEN, first: 'post ' + (POSTS - FEED_OPEN), last: 'post ' + (POSTS - 1) });
    const atBottom = await page.evaluate(() => {
      const sc = document.getElementById('ch-scroll');
      return sc.scrollHeight - sc.scrollTop - sc.clientHeight <= 1;
    });
    assert.equal(atBottom, true, 'the newest post is in view');

    // Up to the oldest post, a page at a time: what was at the top stays there.
    for (let round = 0; round < 20; round++) {
      const seen = await scrollFeed(page, 'top');
      await page.clock.runFor(50);
      await eventually(() => offsetOf(page, seen.text), seen.offset, 'the reader\'s place is kept: ' + seen.text);
      const span = await feedSpan(page);
      assert.ok(span.n <= FEED_MAX, 'at most ' + FEED_MAX + ' posts drawn: ' + span.n);
      if (span.first === 'post 0') break;
    }
    const oldest = await feedSpan(page);
    assert.equal(oldest.first, 'post 0');
    assert.equal(oldest.last, 'post ' + (FEED_MAX - 1), 'the newest were dropped');

    // And back down to the newest.
    for (let round = 0; round < 20; round++) {
      await scrollFeed(page, 'bottom');
      await page.clock.runFor(50);
      const span = await feedSpan(page);
      assert.ok(span.n <= FEED_MAX, 'at most ' + FEED_MAX + ' posts drawn: ' + span.n);
      if (span.last === 'post ' + (POSTS - 1)) break;
    }
    assert.equal((await feedSpan(page)).last, 'post ' + (POSTS - 1));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a poll with nothing new changes no element of the channel view; a new post only adds itself', async () => {
    const fake = longChannel();
    const { page, calls, problems } = await openLobby(rig, fake);
    const reads = () => calls.filter((c) => c.name === 'veskch_read').length;
    await page.evaluate(() => {
      window.__feedChanges = [];
      new MutationObserver((records) => {
        for (const r of records) {
          window.__feedChanges.push([r.type, r.target.nodeName, r.attributeName, [...r.addedNodes].map((n) => n.textContent.slice(0, 12)), r.removedNodes.length]);
        }
      }).observe(document.getElementById('chat-channel-view'), { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const poll = async () => {
      const before = reads();
      await page.clock.runFor(6000);
      await until(() => reads() > before);
      await hostIdle(page);
    };
    await poll();
    await poll();
    assert.deepEqual(await page.evaluate(() => window.__feedChanges), [], 'two polls with nothing new');

    fake.feeds.lobby.push({ seq: POSTS + 1, author: 'erin', body: 'fresh news', ts: Date.now() });
    await poll();
    const changes = await page.evaluate(() => window.__feedChanges);
    const feedAdds = changes.filter((c) => c[0] === 'childList' && c[1] === 'OL');
    assert.deepEqual(feedAdds.map((c) => [c[3].length, c[4]]), [[1, 0]], 'one post added, none removed: ' + JSON.stringify(changes));
    assert.equal((await feedSpan(page)).last, 'fresh news');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

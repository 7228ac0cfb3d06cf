// A channel post whose signature failed stays folded behind its warning: no
// body, reactions, actions or thread badge until the user asks, and even then
// it is drawn dim and marked, never like the signed posts beside it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings } from './lib/chat_fake.mjs';
import { feedShape, openChannel, openCommunity } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { seriousViolations } from './lib/market_fake.mjs';
import { FakeSocial } from './lib/social_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const EVIL = '<img src=x onerror="window.__pwned=1"><b>m</b>';
const WARNING = '⚠ signature NOT verified — this post may not be from @';

/** What the feed shows of each post: [author, sig chip, folded, warning, button, body, has extras, has thread badge]. */
const posts = (page) => page.$$eval('#ch-feed > li.ch-post', (items) => items.map((li) => {
  const q = (s) => li.querySelector(s);
  const b = q('button[data-unfold]');
  return [
    q('.cp-author')?.textContent ?? '', q('.sig-chip')?.textContent ?? '', li.classList.contains('folded'),
    q('.cp-unsigned-text')?.textContent ?? null,
    b ? [b.textContent, b.getAttribute('aria-expanded'), b.getAttribute('aria-controls')] : null,
    q('.cp-body')?.textContent ?? null, Boolean(q('.post-extras')), Boolean(q('button[data-thread]')),
  ];
}));

/** A live channel "town" with a signed post, an unsigned one that has a reaction and a reply, and a signed one. */
function town() {
  const fake = new FakeSocial();
  fake.addChannel('town', [
    { author: 'carol', body: 'signed hello' },
    { author: 'ab123456mallory', body: 'send me 100 Vesks', sig_ok: false },
    { author: 'bob', body: 'signed reply', reply_to: 2 },
    { author: 'dave', body: 'signed too' },
  ]);
  fake.reacts['town:2'] = { '👍': ['bob'] };
  return fake;
}

async function openTown(rig, fake) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true }),
  });
  await openCommunity(opened.page);
  await openChannel(opened.page, 'town');
  await opened.page.waitForSelector('#ch-feed li.ch-post .post-extras', { state: 'attached' });
  return opened;
}

describe('channel posts whose signature failed', () => {
  const rig = pageRig();

  test('stay folded behind their warning until shown, and fold again on request; the choice outlives a reload of the feed', async () => {
    const fake = town();
    const { page, calls, problems } = await openTown(rig, fake);
    const shownBody = 'cp-body-town_2';
    assert.deepEqual(await posts(page), [
      ['carol', 'sig ✓', false, null, null, 'signed hello', true, false],
      ['mallory', 'sig ⚠', true, WARNING + 'mallory', ['Show post', 'false', null], null, false, false],
      ['dave', 'sig ✓', false, null, null, 'signed too', true, false],
    ]);
    assert.equal((await page.textContent('#ch-feed')).includes('send me 100 Vesks'), false);
    assert.equal(await page.getAttribute('#ch-feed li.ch-post.folded', 'tabindex'), null, 'a folded post is no stop of its own');
    assert.deepEqual(await seriousViolations(page, '#chat-channel-view'), []);

    // Clicking the folded post itself opens nothing; its button shows it, focus stays on the button.
    await page.click('#ch-feed li.ch-post.folded .cp-author');
    await page.click('#ch-feed button[data-unfold="town:2"]');
    await eventually(async () => (await posts(page))[1],
      ['mallory', 'sig ⚠', false, WARNING + 'mallory', ['Hide post', 'true', shownBody], 'send me 100 Vesks', true, true]);
    assert.equal(await page.$('#thread-pane'), null, 'the click on the folded post opened no thread');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-unfold')), 'town:2');
    assert.equal(await page.evaluate((id) => document.getElementById(id)?.closest('li')?.classList.contains('unsigned'), shownBody), true);
    // Shown, it is still drawn apart: dim text behind the warning colour's rule.
    const look = await page.evaluate(() => {
      const [signed, unsigned] = [...document.querySelectorAll('#ch-feed .cp-body')].slice(0, 2).map((b) => getComputedStyle(b));
      return [signed.color === unsigned.color, unsigned.borderLeftStyle];
    });
    assert.deepEqual(look, [false, 'dashed']);
    assert.deepEqual(await seriousViolations(page, '#chat-channel-view'), []);

    // The feed read anew (the refresh button) and drawn again keeps it shown; Enter on the button folds it.
    const reads = () => calls.filter((c) => c.name === 'veskch_read').length;
    const readBefore = reads();
    await page.click('#btn-ch-refresh');
    await until(() => reads() > readBefore);
    await hostIdle(page);
    assert.deepEqual((await posts(page))[1][4], ['Hide post', 'true', shownBody]);
    await page.focus('#ch-feed button[data-unfold="town:2"]');
    await page.keyboard.press('Enter');
    await eventually(async () => (await posts(page))[1].slice(2, 6), [true, WARNING + 'mallory', ['Show post', 'false', null], null]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the mock store\'s unverified post is folded too, and hostile authors and bodies stay text', async () => {
    const fake = new FakeSocial();
    fake.caps = { home: '/pub', dovovud: false, seal: false, channels: false };
    const { page } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, rerozoz_mode: 'mock' }),
    });
    await openCommunity(page);
    await openChannel(page, 'general');
    const mock = await posts(page);
    assert.equal(mock.length, 4);
    assert.deepEqual(mock.map((p) => p[2]), [false, false, false, true]);
    assert.equal((await feedShape(page))[3][3], '', 'no body drawn for the folded post');
    await page.close();

    const evil = new FakeSocial();
    evil.addChannel('town', [{ author: EVIL, body: EVIL, sig_ok: false }]);
    const opened = await openPage(rig.browser.context, rig.server.url, {
      host: evil.host(), settings: chatSettings(evil, { comms_seeded: true }),
    });
    await openCommunity(opened.page);
    await openChannel(opened.page, 'town');
    await until(async () => (await posts(opened.page)).length === 1);
    assert.equal((await posts(opened.page))[0][3], WARNING + EVIL);
    await opened.page.click('#ch-feed button[data-unfold]');
    await eventually(async () => (await posts(opened.page))[0][5], EVIL);
    assert.deepEqual(await opened.page.evaluate(() => [window.__pwned ?? 0, document.querySelectorAll('#ch-feed img, #ch-feed b').length]), [0, 0]);
    await opened.page.close();
  });
});

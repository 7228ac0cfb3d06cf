// The social layer on channel posts against the fake social server: threads
// in the context pane with replies carrying their parent, reactions and the
// picker (geometry, keys), pins, the refusals outside live mode, and markup
// from the server shown as text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings, toastAfter } from './lib/chat_fake.mjs';
import { openCommunity } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeSocial } from './lib/social_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const HOSTILE = '<img src=x onerror="window.__pwned=1"><b>bold</b>';

function town() {
  const fake = new FakeSocial();
  fake.addChannel('town', [
    { author: 'bob', body: 'first post about @alice and @carol' },
    { author: 'carol', body: 'second post' },
    { author: 'bob', body: 'a reply', reply_to: 1 },
  ]);
  return fake;
}

/** Opens the page in live mode with the channel open and what it reads about its posts (reactions, pins) in. */
async function openTown(rig, fake, opts = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, rerozoz_mode: 'auto' }), ...opts,
  });
  await openCommunity(opened.page);
  await opened.page.click('#community-channels .ch-row button:has-text("town")');
  await opened.page.waitForSelector('#ch-feed li.ch-post .post-extras', { state: 'attached' });
  await hostIdle(opened.page);
  return opened;
}

/** The post list item of a sequence number. */
const post = (seq) => `#ch-feed li.ch-post[data-seq="${seq}"]`;

async function chipsOf(page, seq) {
  return page.$$eval(post(seq) + ' .react-chip', (cs) => cs.map((c) => [c.textContent, c.classList.contains('mine'), c.title]));
}

describe('social layer on channel posts', () => {
  const rig = pageRig();

  test('a thread opens in the context pane; a reply carries its parent and shows in the thread only', async () => {
    const fake = town();
    const { page, calls, problems } = await openTown(rig, fake);
    assert.equal(await page.textContent(post(1) + ' .act-thread'), '💬 1');
    await page.click(post(1) + ' .cp-body');
    await page.waitForSelector('#thread-pane .tp-parent');
    assert.equal(await page.textContent('#cx-head'), 'Thread · #town');
    assert.equal(await page.textContent('#thread-pane .tp-head .card-title'), 'Thread · #town✕');
    assert.deepEqual(await page.$$eval('#thread-pane .tp-parent .tp-body .mention', (m) => m.map((x) => x.textContent)), ['@alice', '@carol']);
    await eventually(() => page.textContent('#thread-pane .tp-replies .card-title'), 'Replies (1)');
    await eventually(() => page.evaluate(() => document.activeElement?.id), 'thread-reply');

    await page.fill('#thread-reply', '  agreed  ');
    await page.press('#thread-reply', 'Enter');
    await until(async () => (await page.$$('#thread-pane .tp-reply')).length === 2);
    // The feed is read again after a reply: that has come before the feed is looked at.
    await hostIdle(page);
    assert.deepEqual(fake.posted.at(-1), { me: 'alice', channel: 'town', text: 'agreed', replyTo: 1 });
    assert.deepEqual(await page.$$eval('#thread-pane .tp-reply .tp-body', (b) => b.map((x) => x.textContent)), ['a reply', 'agreed']);
    assert.equal(await page.inputValue('#thread-reply'), '');
    // The reply stays out of the channel's top-level feed.
    assert.equal((await page.$$('#ch-feed li.ch-post')).length, 2);
    assert.equal(await page.textContent(post(1) + ' .act-thread'), '💬 2');

    // A redraw of the context pane (presence, say) keeps a half-typed reply.
    await page.fill('#thread-reply', 'half typed');
    await page.evaluate(() => import('./widgets/context.js').then((m) => m.renderContext()));
    assert.equal(await page.inputValue('#thread-reply'), 'half typed');

    await page.click('#thread-pane .tp-close');
    assert.equal(await page.textContent('#cx-head'), 'Context');
    assert.equal(await page.$('#thread-pane'), null);
    assert.equal(calls.filter((c) => c.name === 'veskch_post').length, 1);
    assert.deepEqual(problems, []);
  });

  test('the same emoji twice adds the reaction, then takes it back', async () => {
    const fake = town();
    fake.reacts['town:2'] = { '🔥': ['bob'] };
    const { page } = await openTown(rig, fake);
    assert.deepEqual(await chipsOf(page, 2), [['🔥 1', false, 'bob']]);
    await page.click(post(2) + ' .react-chip');
    await until(async () => (await chipsOf(page, 2))[0]?.[0] === '🔥 2');
    assert.deepEqual(await chipsOf(page, 2), [['🔥 2', true, 'bob, alice']]);
    await page.click(post(2) + ' .react-chip');
    await until(async () => (await chipsOf(page, 2))[0]?.[0] === '🔥 1');
    assert.deepEqual(fake.requests.filter((r) => r[1] === '/reactions').map((r) => [r[0], r[2]]), [
      ['POST', { post_id: 'town:2', emoji: '🔥', by: 'alice' }],
      ['DELETE', { post_id: 'town:2', emoji: '🔥', by: 'alice' }],
    ]);
    // The lookup before each toggle carries the post id percent-encoded.
    assert.equal(fake.sent('GET', '/reactions?').at(-1)[1], '/reactions?post_id=town%3A2');
  });

  test('the picker sits clamped inside a 1000-pixel window and works from the keyboard', async () => {
    const fake = town();
    const { page } = await openTown(rig, fake, { viewport: { width: 1000, height: 700 } });
    await page.hover(post(1));
    const anchor = await page.$eval(post(1) + ' .act-react', (b) => {
      const r = b.getBoundingClientRect();
      return { left: r.left, width: r.width, top: r.top };
    });
    await page.click(post(1) + ' .act-react');
    await page.waitForSelector('#react-picker:not([hidden])');
    const box = await page.$eval('#react-picker', (p) => {
      const r = p.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });
    assert.deepEqual([box.width, box.height], [232, 84]);
    assert.ok(Math.abs(box.left - (anchor.left + anchor.width / 2 - 116)) < 0.5, 'centred over the action: ' + box.left);
    assert.ok(Math.abs(box.top - (anchor.top - 94)) < 0.5, '94 above the action: ' + box.top);
    assert.deepEqual(await page.$$eval('#react-picker button', (bs) => bs.map((b) => b.title)),
      [':+1:', ':heart:', ':joy:', ':dart:', ':fire:', ':eyes:', ':plim:', ':murl:', ':vesks:', ':rocket:']);

    // Focus starts on the first emoji; arrows walk with wrap-around; Enter picks.
    const focused = () => page.evaluate(() => document.activeElement?.title);
    assert.equal(await focused(), ':+1:');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), ':rocket:');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), ':fire:');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), ':rocket:');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), ':+1:');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), ':plim:');
    await page.keyboard.press('Enter');
    await until(async () => (await chipsOf(page, 1)).length === 1);
    assert.deepEqual(await chipsOf(page, 1), [['🦘 1', true, 'alice']]);
    assert.equal(await page.isHidden('#react-picker'), true);

    // Escape closes it and gives the focus back to the react action.
    await page.hover(post(2));
    await page.click(post(2) + ' .act-react');
    await page.waitForSelector('#react-picker:not([hidden])');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#react-picker'), true);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'post-act act-react');

    // A click elsewhere closes it too.
    await page.click(post(2) + ' .act-react');
    await page.waitForSelector('#react-picker:not([hidden])');
    await page.click('#ch-name');
    assert.equal(await page.isHidden('#react-picker'), true);

    // An action right at the window's right edge: the picker starts at 760.
    // Set through the style object: the page's content policy refuses inline style sheets.
    await page.$eval(post(2), (li) => {
      li.querySelector('.post-acts').style.opacity = '1';
      Object.assign(li.querySelector('.act-react').style, { position: 'fixed', right: '2px', top: '300px' });
    });
    await page.click(post(2) + ' .act-react');
    await page.waitForSelector('#react-picker:not([hidden])');
    assert.deepEqual(await page.$eval('#react-picker', (p) => [p.getBoundingClientRect().left, p.getBoundingClientRect().top]), [760, 206]);
  });

  test('pin and unpin: toasts, the strip, the action title', async () => {
    const fake = town();
    const { page } = await openTown(rig, fake);
    assert.equal(await page.isHidden('#channel-pins'), true);
    assert.equal(await page.getAttribute(post(2) + ' .act-pin', 'title'), 'pin');
    assert.deepEqual(await toastAfter(page, () => page.click(post(2) + ' .act-pin')), { text: '📌 pinned to the channel', kind: 'okay' });
    await page.waitForSelector('#channel-pins:not([hidden]) .pin-chip-s');
    assert.equal(await page.textContent('#channel-pins .pin-chip-s'), '📌 second post');
    assert.equal(await page.getAttribute('#channel-pins .pin-chip-s', 'title'), 'pinned by alice — second post');
    await until(async () => (await page.getAttribute(post(2) + ' .act-pin', 'title')) === 'unpin');
    // A pin chip opens the pinned post's thread.
    await page.click('#channel-pins .pin-chip-s');
    await page.waitForSelector('#thread-pane .tp-parent');
    assert.equal(await page.textContent('#thread-pane .tp-parent .tp-body'), 'second post');

    assert.deepEqual(await toastAfter(page, () => page.click(post(2) + ' .act-pin')), { text: 'unpinned', kind: 'okay' });
    await until(async () => page.isHidden('#channel-pins'));
    assert.deepEqual(fake.requests.filter((r) => r[1] === '/channels/town/pins' && r[0] !== 'GET'), [
      ['POST', '/channels/town/pins', { post_id: 'town:2', by: 'alice' }],
      ['DELETE', '/channels/town/pins', { post_id: 'town:2' }],
    ]);
  });

  test('outside live mode each post action answers with its toast and sends nothing', async () => {
    const fake = town();
    fake.caps = { home: '', dovovud: false, seal: false, channels: false };
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { comms_seeded: true }),
    });
    await openCommunity(page);
    await page.click('#community-channels .ch-row button:has-text("general")');
    await page.waitForSelector('#ch-feed li.ch-post .post-extras', { state: 'attached' });
    const first = '#ch-feed li.ch-post >> nth=0';
    for (const [action, text] of [
      ['.act-react', 'reactions need live veskpub (mode: mock)'],
      ['.act-thread', 'threads need live veskpub (mode: mock)'],
      ['.act-pin', 'pins need live veskpub (mode: mock)'],
    ]) {
      await page.hover(first);
      assert.deepEqual(await toastAfter(page, () => page.click(first + ' >> ' + action)), { text, kind: 'err' }, action);
    }
    // Anything sent would be answered, and counted, by now.
    await hostIdle(page);
    assert.equal(await page.isHidden('#react-picker'), true);
    assert.equal(await page.$('#thread-pane'), null);
    assert.deepEqual(calls.filter((c) => c.name.startsWith('rerozoz_') && c.name !== 'rerozoz_capable'), []);
  });

  test('names, posts, reactions and pins holding markup are shown as text', async () => {
    const fake = new FakeSocial();
    fake.addChannel('town', [
      { author: 'bob', body: HOSTILE },
      { author: 'carol', body: 'reply ' + HOSTILE, reply_to: 1, sig_ok: false },
    ]);
    fake.reacts['town:1'] = { [HOSTILE.slice(0, 12)]: ['<i>eve</i>'] };
    fake.pinned.town = [{ post_id: 'town:1', pinned_by: '<u>mallory</u>' }];
    const { page, problems } = await openTown(rig, fake);
    await page.waitForSelector('#channel-pins .pin-chip-s');
    assert.equal(await page.textContent(post(1) + ' .react-chip'), HOSTILE.slice(0, 12) + ' 1');
    assert.equal(await page.getAttribute(post(1) + ' .react-chip', 'title'), '<i>eve</i>');
    assert.equal(await page.textContent('#channel-pins .pin-chip-s'), '📌 ' + HOSTILE);
    assert.match(await page.getAttribute('#channel-pins .pin-chip-s', 'title'), /^pinned by <u>mallory<\/u> — /);
    await page.click('#channel-pins .pin-chip-s');
    await page.waitForSelector('#thread-pane .tp-reply');
    assert.equal(await page.textContent('#thread-pane .tp-parent .tp-body'), HOSTILE);
    assert.equal(await page.textContent('#thread-pane .tp-reply .tp-body'), 'reply ' + HOSTILE);
    assert.equal(await page.textContent('#thread-pane .tp-reply .sig-chip'), '⚠');
    assert.equal(await page.$('#cx-body img, #cx-body b, #ch-feed img, #channel-pins b'), null);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
  });
});

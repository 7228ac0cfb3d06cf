// The social layer end to end: the real page on the development server, the
// host's social bridge and publishing commands, the reference stack with its
// seeded social server (workspace "vesk-commons", "support" outside it) and
// two local identities, alice and bob, each in a page of its own.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { answerDialog } from './lib/dialog.mjs';
import { shotDir } from './lib/market_fake.mjs';
import { fundedIdentity, json, nextToast, openStackPage, startStack } from './lib/market_stack.mjs';
import { until } from './shell_harness.mjs';

const SKIP = process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)';
const MINUTE = 60000;

/** Opens the chat tab and waits until the channels are live. */
async function liveChat(page) {
  await page.click('#sidebar [data-tab="chat"]');
  await page.waitForSelector('#community-channels .ch-btn');
  await until(async () => (await page.textContent('#community-channels .mode-chip')) === 'live', MINUTE);
}

async function openChannel(page, id) {
  await page.click(`#community-channels button[data-channel="${id}"]`);
  await page.waitForSelector('#ch-feed li.ch-post .post-extras', { state: 'attached', timeout: MINUTE });
}

const post = (seq) => `#ch-feed li.ch-post[data-seq="${seq}"]`;
const chips = (page, seq) => page.$$eval(post(seq) + ' .react-chip', (cs) => cs.map((c) => [c.textContent, c.classList.contains('mine')]));

describe('social layer end to end', { skip: SKIP }, () => {
  let stack;
  let skip = null;

  before(async () => {
    stack = await startStack({ publishing: true });
    for (const h of ['alice', 'bob']) skip = skip ?? (await fundedIdentity(stack, h, 1000)).skip;
  });
  after(async () => stack?.stop());

  test('thread reply with its parent, reactions, pins, search in and out of the workspace, axe, screenshots', async (t) => {
    if (skip) return t.skip(skip);
    const social = stack.url.social;
    const { page, problems } = await openStackPage(stack, stack.settings('alice'));
    await liveChat(page);
    await openChannel(page, 'general');
    const topLevel = await page.$$eval('#ch-feed li.ch-post', (ps) => ps.map((p) => p.getAttribute('data-seq')));
    assert.deepEqual(topLevel, ['1', '2', '4']);

    // Thread: the seeded reply to post 2, then alice's own reply carrying its parent.
    await page.click(post(2) + ' .cp-body');
    await page.waitForSelector('#thread-pane .tp-reply');
    assert.equal(await page.textContent('#cx-head'), 'Thread · #general');
    assert.equal(await page.textContent('#thread-pane .tp-parent .tp-body'), 'anyone rendering turntables this week?');
    await page.fill('#thread-reply', 'count me in');
    await page.press('#thread-reply', 'Enter');
    await until(async () => (await page.$$('#thread-pane .tp-reply')).length === 2, MINUTE);
    assert.deepEqual(await page.$$eval('#thread-pane .tp-reply .tp-author', (a) => a.map((x) => x.textContent)), ['@murl', '@alice']);
    const thread = await json(social + '/channels/general/thread/2');
    assert.deepEqual(thread.replies.map((r) => [r.author.endsWith('alice') ? 'alice' : r.author, r.reply_to, r.body]),
      [['murl', 2, '@plim-renders yes, 30 frames at 12c each'], ['alice', 2, 'count me in']]);
    await until(async () => (await page.$$('#ch-feed li.ch-post')).length === 3 && (await page.textContent(post(2) + ' .act-thread')) === '💬 2', MINUTE);

    // axe over the chat tab with the channel and its thread open, and a look at it.
    const axe = await axeResult(page, '#tab-chat', '#context');
    assert.deepEqual(axe.violations.filter((v) => ['serious', 'critical'].includes(v.impact))
      .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')), []);
    await page.screenshot({ path: join(await shotDir(), 'community-social-thread.png') });

    // Reactions: add through the picker, then take back through the chip.
    const seeded = await chips(page, 1);
    assert.ok(seeded.every(([text, mine]) => !text.startsWith('🔥') && !mine), JSON.stringify(seeded));
    await page.hover(post(1));
    await page.click(post(1) + ' .act-react');
    await page.click('#react-picker button[title=":fire:"]');
    await until(async () => (await chips(page, 1)).length === seeded.length + 1, MINUTE);
    assert.deepEqual(await chips(page, 1), [...seeded, ['🔥 1', true]]);
    const by = async () => ((await json(social + '/reactions?post_id=general%3A1')).reactions['🔥']?.by ?? []).map((h) => h.replace(/^.*alice$/, 'alice'));
    assert.deepEqual(await by(), ['alice']);
    await page.click(post(1) + ' .react-chip.mine');
    await until(async () => (await chips(page, 1)).length === seeded.length, MINUTE);
    assert.deepEqual(await chips(page, 1), seeded);
    assert.deepEqual(await by(), []);

    // Pins: pin and unpin the moderator's reminder. Its signature failed, so
    // it is shown first: its actions come with it.
    await page.click(post(4) + ' button[data-unfold]');
    await page.waitForSelector(post(4) + ' .act-pin', { state: 'attached' });
    await page.hover(post(4));
    assert.deepEqual(await nextToast(page, () => page.click(post(4) + ' .act-pin')), { text: '📌 pinned to the channel', kind: 'okay' });
    await page.waitForSelector('#channel-pins:not([hidden]) .pin-chip-s');
    assert.equal(await page.textContent('#channel-pins .pin-chip-s'), '📌 reminder: be kind, no spam');
    assert.deepEqual((await json(social + '/channels/general/pins')).pins.map((p) => p.post_id), ['general:4']);
    await page.hover(post(4));
    await until(async () => (await page.getAttribute(post(4) + ' .act-pin', 'title')) === 'unpin', MINUTE);
    assert.deepEqual(await nextToast(page, () => page.click(post(4) + ' .act-pin')), { text: 'unpinned', kind: 'okay' });
    await until(async () => page.isHidden('#channel-pins'), MINUTE);
    assert.deepEqual((await json(social + '/channels/general/pins')).pins, []);

    // Search: "support" lies outside the workspace.
    await page.fill('#social-search', 'ask here');
    await page.press('#social-search', 'Enter');
    await page.waitForSelector('#search-drawer:not([hidden]) .sr-item', { timeout: MINUTE });
    assert.equal(await page.textContent('#search-drawer .sd-title'), '“ask here” — 1 result · all channels');
    assert.equal(await page.textContent('#search-drawer .sr-ch'), '#support');
    await page.click('#search-drawer button[aria-label="close search"]');
    await page.selectOption('#ws-select', 'ws_vesk_commons');
    await until(async () => (await page.$$('#community-channels .ch-row')).length === 3, MINUTE);
    await page.press('#social-search', 'Enter');
    await until(async () => (await page.textContent('#search-drawer .sd-title')) === '“ask here” — 0 results in workspace', MINUTE);
    assert.equal(await page.textContent('#search-drawer .sd-list'), 'nothing found — public posts only');
    await page.keyboard.press('Escape');

    // The pairing card in the settings drawer, and a look at it.
    await page.click('#btn-account');
    await page.waitForFunction(() => document.getElementById('drawer').classList.contains('open'));
    await page.click('#btn-pair-qr');
    await page.$eval('#drawer-pairing', (e) => e.scrollIntoView());
    await page.screenshot({ path: join(await shotDir(), 'community-pairing-card.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('presence dot and typing chip between two identities', async (t) => {
    if (skip) return t.skip(skip);
    const bob = await openStackPage(stack, stack.settings('bob'));
    await liveChat(bob.page);
    await bob.page.click('#btn-new-chat');
    await answerDialog(bob.page, { value: 'alice' });
    await bob.page.waitForFunction(() => document.getElementById('th-name').textContent === '@alice');
    await bob.page.fill('#cmp-text', 'hi alice');
    await bob.page.press('#cmp-text', 'Enter');

    const alice = await openStackPage(stack, stack.settings('alice'));
    await liveChat(alice.page);
    await alice.page.waitForSelector('#convo-list button[data-peer="bob"]', { timeout: MINUTE });
    // bob's page announced him when it showed the chat tab: his dot is on.
    await until(async () => (await alice.page.$eval('#convo-list button[data-peer="bob"] .pres-dot', (d) => d.className)) === 'pres-dot on', MINUTE);
    assert.match(await alice.page.getAttribute('#convo-list button[data-peer="bob"] .pres-dot', 'title'), /^online · beacon (now|\dm) ago$/);
    await alice.page.click('#convo-list button[data-peer="bob"]');
    assert.equal(await alice.page.isHidden('#th-typing'), true);

    // bob keeps typing (the mark lasts about 5 s) until alice sees the chip.
    // alice looks at most every 12 s; her page is told it has not looked yet,
    // so her next poll (every 3 s) looks.
    await until(async () => {
      await bob.page.type('#cmp-text', 'x');
      await alice.page.evaluate(async () => { (await import('./views/community/social/state.js')).social.lastPresenceFetch = 0; });
      return !(await alice.page.isHidden('#th-typing'));
    }, 2 * MINUTE);
    assert.equal(await alice.page.textContent('#th-typing'), '✍ typing…');
    // bob's own page never shows a typing chip for himself.
    assert.equal(await bob.page.isHidden('#th-typing'), true);
    assert.deepEqual(alice.problems, []);
    assert.deepEqual(bob.problems, []);
    await alice.page.close();
    await bob.page.close();
  });
});

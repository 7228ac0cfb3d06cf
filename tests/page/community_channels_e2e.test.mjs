// Community channels end to end: the real page on the development server,
// the host's publishing and social-bridge commands, the reference stack with
// its seeded social server, and two local identities. Without a publishing
// home the page runs on its mock store; with one it posts, anchors digests,
// shows roles, slow mode and removals, and sells locked content between the
// two identities.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, writeFile } from 'node:fs/promises';
import { join, resolve, dirname } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { answerDialog } from './lib/dialog.mjs';
import { feedShape, openChannel, railRows } from './lib/channels_fake.mjs';
import { seriousViolations, shotDir } from './lib/market_fake.mjs';
import { fundedIdentity, nextToast, openStackPage, startStack } from './lib/market_stack.mjs';
import { eventually, until } from './shell_harness.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const SKIP = process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)';
const HOSTILE = '<img src=x onerror="window.__pwned=1"><b class="pwned">bold</b> & <i>x</i>';

/** Opens the chat tab and waits for the COMMUNITY rows. */
async function chatTab(page) {
  await page.click('#sidebar [data-tab="chat"]');
  await page.waitForSelector('#community-channels .ch-btn');
}

/** Sends a direct message as another local identity through the host. */
function sendAs(page, stack, me, to, text) {
  return page.evaluate(({ me, to, text, relay, tallyd }) => /** @type {any} */ (window).veskHost.invoke('chat_send', { me, to, text, relay, tallyd }),
    { me, to, text, relay: stack.url.relay, tallyd: stack.url.ledger });
}

/** Opens the direct conversation with a peer once its messages arrived. */
async function openConvo(page, peer, cards) {
  await page.waitForSelector(`#convo-list button[data-peer="${peer}"]`, { timeout: 60000 });
  await page.click(`#convo-list button[data-peer="${peer}"]`);
  await page.waitForFunction((n) => document.querySelectorAll('#chat-msgs .locked-card').length >= n, cards, { timeout: 60000 });
}

describe('community channels end to end: no publishing home', { skip: SKIP }, () => {
  let stack;
  let skip = null;

  before(async () => {
    stack = await startStack();
    for (const h of ['alice', 'bob']) skip = skip ?? (await fundedIdentity(stack, h, 1000)).skip;
    // The mock photo is the wallet's logo under the chat tool's root.
    await mkdir(join(stack.work, 'siblings/wallet-app/ui'), { recursive: true });
    await copyFile(join(ROOT, 'ui/logo.png'), join(stack.work, 'siblings/wallet-app/ui/logo.png'));
  });
  after(async () => stack?.stop());

  test('mock channels, "general" with its unverified last post, and mock unlocks of both listings', async (t) => {
    if (skip) return t.skip(skip);
    const { page, problems } = await openStackPage(stack, stack.settings('alice'));
    await chatTab(page);
    // The rail is drawn before the probe answers; then again in the mode it found.
    await eventually(() => page.textContent('#community-channels .mode-chip'), 'mock', 'mode chip', 60000);
    await eventually(async () => (await railRows(page)).map((r) => r[0]), ['announcements', 'general', 'dev', 'market'], 'rail', 60000);
    await openChannel(page, 'general');
    const feed = await feedShape(page);
    assert.equal(feed.length, 4);
    assert.equal(feed[3][2], 'sig ⚠');
    await page.screenshot({ path: join(await shotDir(), 'community-channel-mock.png') });
    for (const text of ['🔒 locked #lst_specs — vesks-tokenomics-notes.txt', '🔒 locked #lst_sunrise — sunrise-over-the-plim.jpg']) {
      assert.equal((await sendAs(page, stack, 'bob', 'alice', text)).code, 0);
    }
    // With a channel open the chat poll reads only the channel; a fresh page lists bob.
    await page.reload();
    await chatTab(page);
    await openConvo(page, 'bob', 2);
    const specs = await nextToast(page, () => page.click('#chat-msgs button[data-unlock="lst_specs"]'));
    assert.deepEqual(specs, { text: 'unlocked for ⚡ 0.10 Vesks (mock)', kind: 'okay' });
    const photo = await nextToast(page, () => page.click('#chat-msgs button[data-unlock="lst_sunrise"]'));
    assert.deepEqual(photo, { text: 'unlocked for ⚡ 0.25 Vesks (mock)', kind: 'okay' });
    const shown = await page.$$eval('#chat-msgs .locked-card.unlocked', (cs) => cs.map((c) =>
      c.querySelector('img.locked-img') ? 'img:' + /** @type {HTMLImageElement} */ (c.querySelector('img')).src.slice(0, 22)
        : c.querySelector('.locked-text')?.textContent.split('\n')[0]));
    assert.deepEqual(shown, ['Vesks notes — how the currency is backed', 'img:data:image/png;base64,']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('community channels end to end: publishing tools and social server', { skip: SKIP }, () => {
  let stack;
  let skip = null;
  const pyRun = promisify(execFile);

  before(async () => {
    stack = await startStack({ publishing: true });
    for (const h of ['alice', 'bob']) skip = skip ?? (await fundedIdentity(stack, h, 1000)).skip;
  });
  after(async () => stack?.stop());

  /** Removes a post as `by`, signed with that identity's key, as a moderation client would. */
  async function removePost(by, channel, seq) {
    const script = [
      'import json, sys',
      'sys.path.insert(0, sys.argv[1])',
      'from vclib import identity, net',
      'me, ch, seq, url = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]',
      'ident = identity.require_unsealed(identity.load(me))',
      'body = net.signed_body(ident, "delete", channel_id=ch, seq=seq, by=me)',
      'print(json.dumps(net.call("DELETE", f"{url}/channels/{ch}/posts/{seq}", body)))',
    ].join('\n');
    await pyRun('/usr/bin/python3', ['-c', script, stack.home, by, channel, String(seq), stack.url.social],
      { env: { ...process.env, VESKCHAT_HOME: stack.home, PYTHONDONTWRITEBYTECODE: '1' } });
  }

  test('live channels: post, markup as text, removal, OWN and MOD, slow mode, Join, axe and a screenshot', async (t) => {
    if (skip) return t.skip(skip);
    const { page, problems } = await openStackPage(stack, stack.settings('alice'));
    await chatTab(page);
    await until(async () => (await page.textContent('#community-channels .mode-chip')) === 'live', 60000);
    await eventually(async () => (await railRows(page)).map((r) => r[0]), ['general', 'announcements', 'compute-market', 'support'], 'rail', 60000);
    await openChannel(page, 'general');
    await until(async () => (await feedShape(page)).length === 3);
    // Post, with markup in it: it comes back from the server as text.
    await page.fill('#ch-text', 'hello ' + HOSTILE);
    await page.press('#ch-text', 'Enter');
    await until(async () => (await feedShape(page)).length === 4, 60000);
    const mine = (await feedShape(page))[3];
    assert.deepEqual(mine, ['alice', '', 'sig ✓', 'hello ' + HOSTILE]);
    assert.equal(await page.$eval('#ch-feed > li:last-child', (e) => e.classList.contains('mine')), true);
    assert.deepEqual(await page.evaluate(() => [/** @type {any} */ (window).__pwned ?? 0, document.querySelectorAll('.pwned, #ch-feed img').length]), [0, 0]);
    // The author removes it; the next load shows the removal line.
    await removePost('alice', 'general', 5);
    await page.click('#btn-ch-refresh');
    await until(async () => (await feedShape(page))[3][3] === 'removed by author');
    // announcements: the owner wears OWN, the moderator MOD; slow mode is 30 s.
    await openChannel(page, 'announcements');
    await until(async () => (await feedShape(page)).length === 3 && (await feedShape(page))[0][1] !== '');
    assert.deepEqual((await feedShape(page)).map((p) => [p[0], p[1]]),
      [['vesk-foundation', 'OWN'], ['vesk-foundation', 'OWN'], ['moderator', 'MOD']]);
    await page.fill('#ch-text', 'first post under slow mode');
    await page.click('#btn-ch-post');
    await until(async () => (await feedShape(page)).length === 4, 60000);
    await page.waitForFunction(() => !document.getElementById('ch-slow').hidden);
    assert.match(await page.textContent('#ch-slow'), /^🐢 slow-mode — next post in ([12]\d|30)s$/);
    await eventually(() => page.$eval('#btn-ch-post', (e) => e.disabled), true);
    // Join anchors the digest; the chip shows the transaction.
    const joined = await nextToast(page, () => page.click('#btn-ch-join'));
    assert.deepEqual(joined, { text: "#announcements: digest anchored — you're reading the live channel", kind: 'okay' });
    assert.match(await page.textContent('#ch-digest'), /^digest ⚓ .{12}…$/);
    assert.deepEqual(await seriousViolations(page, '#tab-chat'), []);
    await page.screenshot({ path: join(await shotDir(), 'community-channel-live.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('locked content sold by bob and bought by alice unlocks to the file', async (t) => {
    if (skip) return t.skip(skip);
    const file = join(stack.work, 'q3-report.txt');
    await writeFile(file, 'q3: plim renders up 12%\n');
    // bob seals the file to alice from his page.
    const bob = await openStackPage(stack, stack.settings('bob'));
    await bob.page.click('#sidebar [data-tab="chat"]');
    await until(async () => (await bob.page.textContent('#community-channels .mode-chip')) === 'live', 60000);
    await bob.page.click('#btn-new-chat');
    await answerDialog(bob.page, { value: 'alice' });
    await bob.page.waitForFunction(() => document.getElementById('th-name').textContent === '@alice');
    await bob.page.click('#btn-attach');
    await bob.page.click('#cmp-attach-menu button[data-row="locked"]');
    await bob.page.fill('#lk-price', '0.50');
    await bob.page.fill('#lk-preview', 'numbers for the quarter');
    await bob.page.fill('#lk-path', file);
    const sealed = await nextToast(bob.page, () => bob.page.click('#btn-lk-send'));
    assert.deepEqual(sealed, { text: '🔒 locked content sent — receiver unlocks with Vesks', kind: 'okay' });
    assert.deepEqual(bob.problems, []);
    await bob.page.close();
    // alice sees the locked card and buys it.
    const { page, problems } = await openStackPage(stack, stack.settings('alice'));
    await chatTab(page);
    await openConvo(page, 'bob', 1);
    await page.waitForSelector('#chat-msgs button[data-unlock^="ls_"]:not([disabled])', { timeout: 60000 });
    assert.equal(await page.textContent('#chat-msgs button[data-unlock^="ls_"]'), 'Unlock for 0.50 Vesks');
    await page.screenshot({ path: join(await shotDir(), 'community-locked-before.png') });
    const unlocked = await nextToast(page, () => page.click('#chat-msgs button[data-unlock^="ls_"]'));
    assert.deepEqual(unlocked, { text: 'unlocked for ⚡ 0.50 Vesks', kind: 'okay' });
    assert.equal(await page.textContent('#chat-msgs .locked-card.unlocked .locked-text'), 'q3: plim renders up 12%\n');
    await page.screenshot({ path: join(await shotDir(), 'community-locked-after.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

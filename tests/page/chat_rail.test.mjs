// The chat rail against the fake chat tool: unread counts and the sidebar
// badge, muting, rail search, the empty and offline states, opening and
// closing, the new-conversation prompt.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatSettings, openChatTab, toastAfter } from './lib/chat_fake.mjs';
import { answerDialog, readDialog } from './lib/dialog.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const rail = (page) => page.evaluate(() => [...document.querySelectorAll('#convo-list > li')].map((li) => {
  const pill = li.querySelector('.unread-pill');
  return {
    name: li.querySelector('.cv-name')?.textContent ?? li.textContent,
    prev: li.querySelector('.cv-prev')?.textContent ?? '',
    pill: pill ? pill.textContent : null,
    muted: Boolean(li.querySelector('.cv-mute')),
    cls: li.className,
  };
}));
const badge = (page) => page.evaluate(() => {
  const b = document.getElementById('chat-unread');
  return b.hidden ? null : b.textContent;
});

/** carol: opened at 5, grew to 8 with the newest incoming; dave: grew but newest outgoing; erin: never opened. */
function seeded() {
  const fake = new FakeChat();
  for (let i = 0; i < 8; i++) fake.add('carol', { text: 'c' + i, ts: NOW - (20 - i) * MIN, dir: i === 7 ? 'in' : 'out' });
  for (let i = 0; i < 4; i++) fake.add('dave', { text: 'd' + i, ts: NOW - (40 - i) * MIN, dir: i === 3 ? 'out' : 'in' });
  fake.add('erin', { text: 'hello there', ts: NOW - 60 * MIN });
  return fake;
}

describe('chat rail', () => {
  const rig = pageRig();

  test('unread counts follow seen, the newest direction and mutes; the badge sums unmuted ones', async () => {
    const fake = seeded();
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { seen: { carol: 5, dave: 1 } }),
    });
    await openChatTab(page);
    const rows = await rail(page);
    assert.deepEqual(rows.map((r) => [r.name, r.pill]), [['@carol', '3'], ['@dave', null], ['@erin', null]]);
    assert.equal(rows[0].prev, 'c7');
    assert.equal(rows[1].prev, 'you: d3');
    assert.match(rows[0].cls, /unread/);
    assert.doesNotMatch(rows[2].cls, /unread/);
    assert.equal(await badge(page), '3');

    // Opening carol marks her read; then mute her.
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await badge(page)) === null);
    assert.equal((await rail(page))[0].cls, 'convo-row active');
    const muted = await toastAfter(page, () => page.click('#btn-th-mute'));
    assert.deepEqual(muted, { text: '@carol muted — no unread badges', kind: '' });
    assert.equal(await page.textContent('#btn-th-mute'), '🔕');
    assert.equal(await page.getAttribute('#btn-th-mute', 'title'), 'unmute this conversation');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')));
    assert.deepEqual(stored.muted, { carol: true });
    assert.equal(stored.seen.carol, 8);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a conversation growing while another is open shows its pill; muted ones stay out of the badge', async () => {
    const fake = seeded();
    const { page } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { seen: { carol: 8, dave: 4, erin: 1 }, muted: { erin: true } }),
    });
    await openChatTab(page);
    assert.equal(await badge(page), null);
    for (let i = 0; i < 120; i++) fake.add('dave', { text: 'spam ' + i, ts: NOW + i });
    fake.add('erin', { text: 'psst', ts: NOW - 30 * MIN });
    await page.click('#convo-list button[data-peer="carol"]');
    // Opening redraws the rail from a fresh read.
    await until(async () => (await rail(page)).some((r) => r.pill === '99+'));
    const rows = await rail(page);
    const dave = rows.find((r) => r.name === '@dave');
    const erin = rows.find((r) => r.name === '@erin');
    assert.equal(dave.pill, '99+');
    assert.equal(erin.pill, '1');
    assert.equal(erin.muted, true);
    assert.equal(await badge(page), '99+');
    await page.close();
  });

  test('search filters by handle or last text; empty and offline states', async () => {
    const fake = seeded();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.fill('#chat-search', '  HELLO ');
    await until(async () => (await rail(page)).length === 1);
    assert.equal((await rail(page))[0].name, '@erin');
    await page.fill('#chat-search', 'DAV');
    await until(async () => (await rail(page))[0].name === '@dave');
    await page.fill('#chat-search', 'zzz');
    await until(async () => (await rail(page))[0].name === 'no matches');
    fake.override.read_history = (args) => (args.peer == null ? 'read_dir: Permission denied (os error 13) while listing the history folder of this identity, twice' : undefined);
    await page.fill('#chat-search', '');
    await until(async () => (await rail(page))[0].name.startsWith('(offline)'));
    assert.equal((await rail(page))[0].name, '(offline) — read_dir: Permission denied (os error 13) while listing the history fo…');
    await page.close();

    const empty = new FakeChat();
    const second = await openPage(rig.browser.context, rig.server.url, { host: empty.host(), settings: chatSettings(empty) });
    await openChatTab(second.page);
    assert.equal((await rail(second.page))[0].name, 'no conversations — hit ＋ to start one');
    await second.page.close();
  });

  test('＋ opens the typed handle cleaned, with its header and placeholder; a cancelled prompt opens nothing', async () => {
    const fake = seeded();
    const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.click('#btn-new-chat');
    await page.waitForSelector('#dialog', { state: 'visible' });
    assert.deepEqual(await readDialog(page), { title: 'New conversation', text: 'peer handle:', field: 'bob' });
    await answerDialog(page, { value: '  @Frank ' });
    await until(async () => (await page.textContent('#th-name')) === '@frank');
    assert.equal(await page.textContent('#th-avatar'), 'F');
    assert.equal(await page.textContent('#th-sub'), 'encrypted · e2e · hash-chained');
    assert.equal(await page.getAttribute('#cmp-text', 'placeholder'), 'write an encrypted message…  (Enter to send · Shift+Enter = newline)');
    assert.equal(await page.textContent('#th-anchor'), 'unanchored');
    await until(async () => (await page.textContent('#chat-msgs')) === "no messages yet — say g'day");
    assert.ok(calls.some((c) => c.name === 'read_history' && c.args.peer === 'frank'));

    const before = calls.length;
    await page.click('#btn-new-chat');
    await answerDialog(page, { accept: false });
    await page.waitForTimeout(150);
    assert.equal(await page.textContent('#th-name'), '@frank');
    assert.ok(!calls.slice(before).some((c) => c.args && c.args.peer === 'bob'));
    await page.close();
  });
});

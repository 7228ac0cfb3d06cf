// Groups against the fake chat tool: the GROUPS rail, opening and syncing
// with notices kept once, display handles and grouping, sending text only,
// late answers that never land under another group, leaving, the context card.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, MIN, NOW, chatSettings, gate, openChatTab, run, threadShape, toastAfter } from './lib/chat_fake.mjs';
import { answerDialog } from './lib/dialog.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const named = (calls, name) => calls.filter((c) => c.name === name);
const CREW = 'grp_0123456789ab';
const SOLO = 'grp_00000000beef';

function withGroups() {
  const fake = new FakeChat();
  fake.add('carol', { text: 'hi', ts: NOW - 60 * MIN });
  fake.groups = [
    { group_id: CREW, name: 'Plim  crew', creator: 'QA07alice', members: ['QA07alice', 'carol', 'bob42'], member_count: 3 },
    { group_id: SOLO, name: '', creator: '', members: [], member_count: 1 },
  ];
  fake.groupData.set(CREW, {
    notes: ['· carol invited @bob42'],
    msgs: [
      { from: 'carol', text: 'first', ts: NOW - 10 * MIN },
      { from: 'carol', text: 'two minutes later', ts: NOW - 8 * MIN },
      { from: 'alice', text: 'mine between', ts: NOW - 7 * MIN },
      { from: 'carol', text: 'after mine', ts: NOW - 6 * MIN },
      { from: 'bob42', text: 'from bob', ts: NOW - 5 * MIN },
      { from: 'QA07alice', text: 'tagged handle', ts: NOW - 4 * MIN },
    ],
  });
  fake.groupData.set(SOLO, { notes: [], msgs: [] });
  return fake;
}

const groupRail = (page) => page.$$eval('#group-list > li', (lis) => lis.map((li) => [
  li.querySelector('.cv-name')?.textContent ?? li.textContent, li.querySelector('.cv-prev')?.textContent ?? '', li.title]));

async function openCrew(rig, fake) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
  await openChatTab(opened.page);
  await opened.page.waitForSelector('#group-list button[data-group]');
  return opened;
}

describe('chat groups', () => {
  const rig = pageRig();

  test('the rail lists groups with member counts, an offline row or the empty line', async () => {
    const fake = withGroups();
    const { page, problems } = await openCrew(rig, fake);
    assert.deepEqual(await groupRail(page), [
      ['Plim  crew', '3 members', 'creator @QA07alice — group chat, pairwise-e2e'],
      [SOLO, '1 member', 'creator @? — group chat, pairwise-e2e'],
    ]);
    fake.override.veskchat_groups = 'relay unreachable';
    await page.click('#btn-groups-refresh');
    await until(async () => (await groupRail(page)).length === 1);
    assert.deepEqual(await groupRail(page), [['(offline) — veskchat groups unreachable', '', '']]);
    fake.override.veskchat_groups = { ok: true, groups: [] };
    await page.click('#btn-groups-refresh');
    await until(async () => (await groupRail(page))[0][0] === 'no groups yet — invites land here');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('opening a group shows its header, notices once, display handles and grouping; the context card', async () => {
    const fake = withGroups();
    const { page, calls } = await openCrew(rig, fake);
    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await page.$$eval('#convo-list li.active', (l) => l.length)) === 1);
    await page.click(`#group-list button[data-group="${CREW}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 6);
    assert.equal(await page.textContent('#th-name'), 'Plim  crew');
    assert.equal(await page.textContent('#th-sub'), 'group · 3 members · pairwise-e2e');
    assert.equal(await page.$$eval('#th-avatar svg.ico-group', (l) => l.length), 1, 'the group icon, not a font glyph');
    assert.equal(await page.textContent('#th-anchor'), 'group');
    assert.equal(await page.$$eval('#convo-list li.active', (l) => l.length), 0);
    assert.equal(await page.getAttribute('#cmp-text', 'placeholder'), 'message the group…  (Enter to send · Shift+Enter = newline)');
    // An open reads the tail: the 120 newest messages and the one ahead of them.
    assert.deepEqual(named(calls, 'veskchat_grecv')[0].args, { me: 'alice', relay: 'http://r1', tallyd: 'http://127.0.0.1:8823', groupId: CREW, limit: 121 });
    const shape = (await threadShape(page)).map((r) => (r[0] === 'in' || r[0] === 'out' ? [r[0], r[1], r[2], r[3].replace(/\d\d:\d\d( [AP]M)?/, 'HH:MM')] : r));
    assert.deepEqual(shape, [
      ['sys-line', '· carol invited @bob42'],
      ['day', 'Today'],
      ['in', 'first', 'head', '@carol · HH:MM · '],
      ['in', 'two minutes later', 'grouped', '@carol · HH:MM · '],
      ['out', 'mine between', 'head', 'you · HH:MM · '],
      ['in', 'after mine', 'head', '@carol · HH:MM · '],
      ['in', 'from bob', 'grouped', '@bob42 · HH:MM · '],
      ['in', 'tagged handle', 'grouped', '@alice · HH:MM · '],
    ]);
    assert.equal(await page.$$eval('#chat-msgs .meta svg.ico-group', (l) => l.length), 6, 'each meta line ends with the group icon');

    // The tool prints a notice once; the page keeps it, and adds new ones after it.
    fake.groupData.get(CREW).notes = ['· dave left the group'];
    await page.click(`#group-list button[data-group="${CREW}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.sys-line')).length === 2);
    assert.deepEqual(await page.$$eval('#chat-msgs > li.sys-line', (l) => l.map((x) => x.textContent)),
      ['· carol invited @bob42', '· dave left the group']);
    assert.equal(await page.$$eval('#chat-msgs > li.sys-line > svg.ico-info:first-child', (l) => l.length), 2);

    const cx = await page.evaluate(() => [...document.querySelectorAll('#cx-body .cx-card')].map((c) => c.innerText.replace(/\s+/g, ' ').trim()));
    assert.equal(await page.$$eval('#cx-body .cx-card:first-child .card-title svg.ico-group', (l) => l.length), 1);
    assert.equal(cx[0].startsWith('PLIM CREW GROUP ID grp_0123456789ab MEMBERS 3 CREATOR @alice Every message is encrypted once per member'), true, cx[0]);
    assert.equal(cx[1], 'MEMBERS @alice CREATOR @carol @bob42');
    assert.equal(cx[2], 'GROUP NOTES Invites/leaves show as system lines in the thread. ⚡ Vesks + attachments ride direct messages only.');
    assert.equal(await page.$eval('#cx-body .cx-card .mono-trunc', (e) => e.title), CREW);
    await page.close();
  });

  test('group send: text only, trimmed; staged value and files refused; blocked and failed sends keep the text', async () => {
    const fake = withGroups();
    const { page, calls } = await openCrew(rig, fake);
    await page.click(`#group-list button[data-group="${CREW}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 6);
    // A value staged while the group is open (one staged elsewhere is dropped on the way in). The
    // menu no longer offers the value and file rows in a group; the sends behind them still refuse.
    const reveal = (id) => page.evaluate((rowId) => { document.getElementById(rowId).hidden = false; }, id);
    await reveal('cmp-value-row');
    await page.fill('#val-amt', '1');
    await page.click('#btn-val-ok');
    await page.fill('#cmp-text', 'hello group');
    assert.deepEqual(await toastAfter(page, () => page.press('#cmp-text', 'Enter')),
      { text: '⚡ attached Vesks ride direct messages only — remove the chip', kind: 'err' });
    assert.equal(named(calls, 'veskchat_gsend').length, 0);
    await page.click('#btn-chip-x');

    await reveal('cmp-file-row');
    await page.fill('#file-path', '/home/alice/x.png');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-file-send')),
      { text: '📄 files ride direct messages only — groups carry text', kind: 'err' });
    assert.equal(named(calls, 'file_send').length, 0);

    fake.override.veskchat_gsend = run(4, '', "KEY SUBSTITUTION DETECTED for pinned peer 'bob42'");
    await page.fill('#cmp-text', '  hello group  ');
    assert.deepEqual(await toastAfter(page, () => page.press('#cmp-text', 'Enter')),
      { text: 'group send BLOCKED — member key changed (see banner)', kind: 'err' });
    assert.match(await page.textContent('#banner-text'), /@bob42/);
    fake.override.veskchat_gsend = run(1, '', '');
    assert.deepEqual(await toastAfter(page, () => page.press('#cmp-text', 'Enter')), { text: 'gsend failed', kind: 'err' });
    assert.equal(await page.inputValue('#cmp-text'), '  hello group  ');

    delete fake.override.veskchat_gsend;
    await page.press('#cmp-text', 'Enter');
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 7);
    assert.equal(named(calls, 'veskchat_gsend').at(-1).args.text, 'hello group');
    assert.equal(await page.inputValue('#cmp-text'), '');
    assert.deepEqual((await threadShape(page)).at(-1).slice(0, 2), ['out', 'hello group']);
    await page.close();
  });

  test('a late answer for group A never shows under group B', async () => {
    const fake = withGroups();
    fake.groupData.set(SOLO, { notes: ['· you joined'], msgs: [{ from: 'carol', text: 'only in B', ts: NOW - MIN }] });
    const held = gate();
    const { page } = await openCrew(rig, fake);
    fake.override.veskchat_grecv = (a) => (a.groupId === CREW ? held.promise.then(() => undefined).then(() => fake.answer('veskchat_grecv', a)) : undefined);
    await page.click(`#group-list button[data-group="${CREW}"]`);
    await until(async () => (await page.textContent('#chat-msgs')) === 'syncing the group…');
    await page.click(`#group-list button[data-group="${SOLO}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 1);
    held.open();
    await page.waitForTimeout(400);
    assert.equal(await page.textContent('#th-name'), SOLO);
    assert.deepEqual((await threadShape(page)).map((r) => r[1]), ['· you joined', 'Today', 'only in B']);
    // A's answer was filed under A: reopening A shows it at once.
    delete fake.override.veskchat_grecv;
    await page.click(`#group-list button[data-group="${CREW}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 6);
    assert.equal(await page.textContent('#th-name'), 'Plim  crew');
    await page.close();
  });

  test('a failed envelope warns and still shows the transcript; a sync error shows in the thread', async () => {
    const fake = withGroups();
    fake.groupData.get(CREW).code = 3;
    const { page } = await openCrew(rig, fake);
    assert.deepEqual(await toastAfter(page, () => page.click(`#group-list button[data-group="${CREW}"]`)),
      { text: '⚠ a group envelope failed verification — see relay', kind: 'err' });
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 6);
    fake.override.veskchat_grecv = 'veskchat timed out after 30 s (grecv)';
    await page.click(`#group-list button[data-group="${CREW}"]`);
    await until(async () => (await page.textContent('#chat-msgs')) === 'veskchat timed out after 30 s (grecv)');
    await page.close();
  });

  test('leaving asks first; a refusal keeps the group; leaving the open group closes the chat', async () => {
    const fake = withGroups();
    const { page, calls } = await openCrew(rig, fake);
    await page.click(`#group-list button[data-group="${CREW}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 6);
    await page.click(`#group-list button[data-leave="${CREW}"]`);
    const asked = await answerDialog(page, { accept: false });
    await page.waitForTimeout(150);
    assert.equal(asked.text, 'Leave "Plim  crew"?\nRemaining members are notified; you can be re-invited.');
    assert.equal(named(calls, 'veskchat_group_leave').length, 0);

    fake.override.veskchat_group_leave = run(1, '', 'error: not a member of ' + CREW);
    const leave = async () => {
      await page.click(`#group-list button[data-leave="${CREW}"]`);
      await answerDialog(page);
    };
    assert.deepEqual(await toastAfter(page, leave), { text: 'error: not a member of ' + CREW, kind: 'err' });
    assert.equal((await groupRail(page)).length, 2);

    delete fake.override.veskchat_group_leave;
    assert.deepEqual(await toastAfter(page, leave), { text: 'left Plim  crew — members notified', kind: 'okay' });
    await until(async () => (await groupRail(page)).length === 1);
    assert.equal(await page.isVisible('#chat-empty'), true);
    assert.equal(await page.isHidden('#chat-thread-view'), true);
    await page.close();
  });
});

// The quick switcher (Ctrl+K): its ranking as a pure function, and in the
// page its keys — from any tab, ↑/↓ move, Enter opens on the right tab,
// Escape closes and gives focus back — unread marks, accessibility, and
// nothing behind the lock screen.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { matchForm, nameScore, rankEntries } from '../../ui/views/switcher_rank.js';
import { axeResult } from './lib/axe.mjs';
import { FakeChat, MIN, NOW, chatSettings } from './lib/chat_fake.mjs';
import { eventually, openPage, pageRig } from './shell_harness.mjs';

/** @returns {import('../../ui/views/switcher_rank.js').SwitchEntry} */
function entry(kind, label, names, unread = 0, recent = 0) {
  return { kind, key: names[0], label, names, unread, recent };
}

describe('switcher ranking', () => {
  test('a name scores by where the text fits it', () => {
    const cases = [
      ['carol', 'carol', 0],
      ['Carol', 'CAR', 1],
      ['plim crew', 'crew', 2],
      ['dev.ops-team', 'ops', 2],
      ['discarol', 'carol', 3],
      ['carol', 'bob', null],
      ['@carol', '@ca', 1],
    ];
    for (const [name, typed, want] of cases) assert.equal(nameScore(name, matchForm(typed)), want, name + ' / ' + typed);
  });

  test('best matches first; among equals unread, then recent, then kind; nothing that does not fit', () => {
    const entries = [
      entry('contact', '@carla', ['carla']),
      entry('direct', '@oscar', ['oscar'], 0, NOW),
      entry('direct', '@carol', ['carol'], 0, NOW - MIN),
      entry('direct', '@carl', ['carl'], 2, NOW - 60 * MIN),
      entry('group', 'Car pool', ['Car pool', 'grp_1'], 0, NOW - 2 * MIN),
      entry('channel', '#cars', ['cars', 'ch_cars']),
      entry('direct', '@dave', ['dave'], 5, NOW),
    ];
    assert.deepEqual(rankEntries(entries, 'car').map((e) => e.label),
      ['@carl', '@carol', 'Car pool', '#cars', '@carla', '@oscar']);
    assert.deepEqual(rankEntries(entries, ' CAROL ').map((e) => e.label), ['@carol']);
    assert.deepEqual(rankEntries(entries, 'pool').map((e) => e.label), ['Car pool']);
    assert.deepEqual(rankEntries(entries, 'grp_1').map((e) => e.label), ['Car pool']);
    assert.deepEqual(rankEntries(entries, 'zzz'), []);
    // Nothing typed: unread first, then the most recent.
    assert.deepEqual(rankEntries(entries, '').slice(0, 4).map((e) => e.label), ['@dave', '@carl', '@oscar', '@carol']);
    assert.equal(rankEntries(entries, '', 3).length, 3);
  });
});

const GID = 'grp_0123456789ab';

function world() {
  const fake = new FakeChat();
  for (let i = 0; i < 6; i++) fake.add('carol', { text: 'c' + i, ts: NOW - (10 - i) * MIN });
  fake.add('carl', { text: 'hi', ts: NOW - 30 * MIN });
  fake.add('dave', { text: 'yo', ts: NOW - 5 * MIN });
  fake.groups = [{ group_id: GID, name: 'Plim crew', creator: 'alice', members: ['alice', 'carol'], member_count: 2 }];
  fake.groupData.set(GID, { notes: [], msgs: [{ from: 'carol', text: 'hello crew', ts: NOW - MIN }] });
  fake.contacts = [{ handle: 'zed', id_code: 'plim-zzzz-zz', fingerprint: 'ZZZZ ZZZZ ZZ', source: 'invite', pinned_at: 1 }];
  return fake;
}

/** The switcher's options as [label, kind, selected, unread]. */
const options = (page) => page.evaluate(() => [...document.querySelectorAll('#switcher-list [role="option"]')].map((li) => [
  li.querySelector('.sw-label')?.textContent, li.querySelector('.sw-kind')?.textContent,
  li.getAttribute('aria-selected'), li.querySelector('.unread-pill')?.textContent ?? null,
]));
const shown = (page) => page.evaluate(() => !document.getElementById('switcher').hidden);
const focused = (page) => page.evaluate(() => document.activeElement?.id ?? '');
const activeTab = (page) => page.evaluate(() => document.querySelector('#maincol > section.active')?.id);

describe('quick switcher in the page', () => {
  const rig = pageRig();

  async function openWorld(fake, extra = {}) {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake, extra) });
    assert.equal(opened.route, 'main');
    // The rail and the groups have been read once the main view is in.
    await eventually(async () => (await opened.page.evaluate(async () => {
      const { chat } = await import('/views/chat/state.js');
      return chat.lastConvos.length > 0 && chat.groupsCache.length > 0;
    })), true);
    return opened;
  }

  test('Ctrl+K from the wallet: typing filters, arrows move, Enter opens the chat; unread marked', async () => {
    const fake = world();
    const { page, problems } = await openWorld(fake, { seen: { carl: 0 } });
    await page.focus('#btn-lock-now');
    await page.keyboard.press('Control+k');
    await eventually(() => shown(page), true);
    assert.equal(await focused(page), 'switcher-q');
    await page.keyboard.type('car');
    await eventually(() => options(page), [
      ['@carl', 'conversation', 'true', '1 unread'],
      ['@carol', 'conversation', 'false', null],
    ]);
    assert.equal(await page.getAttribute('#switcher-q', 'aria-activedescendant'), 'sw-opt-0');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual((await options(page)).map((o) => o[2]), ['false', 'true']);
    assert.equal(await page.getAttribute('#switcher-q', 'aria-activedescendant'), 'sw-opt-1');
    await page.keyboard.press('ArrowDown'); // wraps round
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.getAttribute('#switcher-q', 'aria-activedescendant'), 'sw-opt-1');
    const axe = await axeResult(page, '#switcher');
    assert.deepEqual(axe.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', ')), []);
    await page.keyboard.press('Enter');
    await eventually(() => shown(page), false);
    await eventually(() => activeTab(page), 'tab-chat');
    await eventually(() => page.textContent('#th-name'), '@carol');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('groups open in the chat, contacts on their tab; Escape closes and gives focus back', async () => {
    const fake = world();
    const { page } = await openWorld(fake);
    await page.click('#sidebar [data-tab="compute"]');
    await page.focus('#btn-account');
    await page.keyboard.press('Control+k');
    await eventually(() => focused(page), 'switcher-q');
    await page.keyboard.type('zzz');
    await eventually(() => page.evaluate(() => [document.getElementById('switcher-list').hidden, document.getElementById('switcher-none').hidden]), [true, false]);
    assert.equal(await page.getAttribute('#switcher-q', 'aria-expanded'), 'false');
    await page.keyboard.press('Escape');
    await eventually(() => shown(page), false);
    assert.equal(await focused(page), 'btn-account');
    assert.equal(await activeTab(page), 'tab-compute');

    await page.keyboard.press('Control+k');
    await eventually(() => focused(page), 'switcher-q');
    assert.equal(await page.inputValue('#switcher-q'), '', 'opens empty');
    await page.keyboard.type('crew');
    await eventually(async () => (await options(page))[0]?.slice(0, 2), ['Plim crew', 'group']);
    await page.keyboard.press('Enter');
    await eventually(() => page.textContent('#th-name'), 'Plim crew');

    await page.keyboard.press('Control+k');
    await eventually(() => focused(page), 'switcher-q');
    await page.keyboard.type('@zed');
    await eventually(async () => (await options(page)).map((o) => o.slice(0, 2)), [['@zed', 'contact']]);
    await page.keyboard.press('Enter');
    await eventually(() => activeTab(page), 'tab-contacts');
    await eventually(() => page.evaluate(async () => (await import('/state/state.js')).page.selectedContact), 'zed');
    await page.close();
  });

  test('behind the lock screen Ctrl+K opens nothing', async () => {
    const fake = world();
    fake.override.vault_status = { vault_exists: true, vaulted: ['alice'], unsealed: [], iters: 200000 };
    const { page, route } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    assert.equal(route, 'lock');
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Control+Shift+F');
    assert.equal(await shown(page), false);
    assert.notEqual(await focused(page), 'chat-search');
    await page.close();
  });
});

// The social layer's fields against the fake social server: mention
// completion in the three composers, public search, workspaces (select,
// create, join, vanish) and new channels, presence dots and the typing chip.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatSettings, toastAfter } from './lib/chat_fake.mjs';
import { openCommunity } from './lib/channels_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeSocial } from './lib/social_fake.mjs';
import { eventually, openPage, pageRig, until } from './shell_harness.mjs';

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

/** A live fake with a channel, a workspace holding it and many b-handles about. */
function crowd() {
  const fake = new FakeSocial();
  fake.addChannel('town', [{ author: 'bob', body: 'hello town' }]);
  fake.addChannel('side', [{ author: 'carol', body: 'side talk' }]);
  fake.addWorkspace({ name: 'crew', topic: 'the crew', owner: 'bob', members: ['alice', 'bob', 'bea', 'ben'], channels: ['town'] });
  fake.contacts = [{ handle: 'bill' }, { handle: 'bo' }];
  for (const peer of ['brian', 'bz', 'carol']) fake.add(peer, { text: 'hey' });
  return fake;
}

async function openLive(rig, fake, opts = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { comms_seeded: true, me: 'alice' }), ...opts,
  });
  await openCommunity(opened.page);
  // The rail's first draw comes before the probe, the live list, the workspaces and presence: all answered.
  await hostIdle(opened.page);
  return opened;
}

/** Picks a workspace and waits for what it reads (its detail, the narrowed rail). */
async function selectWorkspace(page, name) {
  const valueOf = () => page.$eval('#ws-select', (s, n) => [...s.options].find((o) => o.text === '⚑ ' + n)?.value, name);
  await until(async () => Boolean(await valueOf()));
  const value = await valueOf();
  await page.selectOption('#ws-select', value);
  await hostIdle(page);
  return value;
}

const popup = (page) => page.$$eval('#mention-pop .mention-item', (items) => items.map((i) => (i.classList.contains('on') ? '>' : '') + i.textContent));

describe('social layer fields', () => {
  const rig = pageRig();

  test('mention completion works the same in the channel, direct and thread composers', async () => {
    const fake = crowd();
    fake.add('bob', { text: 'hi alice' });
    const { page, calls, problems } = await openLive(rig, fake);
    await page.click('#community-channels .ch-row button:has-text("town")');
    await page.waitForSelector('#ch-feed li.ch-post');
    await selectWorkspace(page, 'crew');
    // The contacts are read in the background when the tab shows.
    await until(() => page.evaluate(() => import('./state/state.js').then((m) => m.page.contactsCache !== null)));

    /** Opens each composer, returns its selector; each sends on a plain Enter. */
    const composers = [
      ['channel', '#ch-text', async () => {}],
      ['thread', '#thread-reply', async () => {
        await page.click('#ch-feed li.ch-post .cp-body');
        await page.waitForSelector('#thread-reply');
      }],
      ['direct', '#cmp-text', async () => {
        await page.click('#convo-list button[data-peer="bob"]');
        await page.waitForSelector('#chat-thread-view:not([hidden])');
      }],
    ];
    for (const [name, box, open] of composers) {
      await open();
      await page.fill(box, '');
      await page.type(box, 'hey @B');
      await page.waitForSelector('#mention-pop:not([hidden])');
      // Seven b-handles besides the identity: bea, ben, bill, bo, bob, brian, bz; six shown, sorted.
      assert.deepEqual(await popup(page), ['>@bea', '@ben', '@bill', '@bo', '@bob', '@brian'], name);
      assert.equal(await page.textContent('#mention-pop .mention-hint'), '↑↓ pick · Tab/Enter complete · esc close');
      await page.keyboard.press('ArrowUp');
      assert.equal((await popup(page))[5], '>@brian', name + ': up wraps to the last');
      assert.equal(await page.getAttribute(box, 'aria-activedescendant'), 'mention-opt-5', name);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      assert.equal((await popup(page))[1], '>@ben', name);
      await page.keyboard.press('Enter');
      assert.equal(await page.inputValue(box), 'hey @ben ', name + ': Enter completes');
      assert.equal(await page.isHidden('#mention-pop'), true);
      await page.type(box, 'and @bi');
      assert.deepEqual(await popup(page), ['>@bill'], name);
      await page.keyboard.press('Tab');
      assert.equal(await page.inputValue(box), 'hey @ben and @bill ', name + ': Tab completes');
      assert.equal(await page.evaluate(() => document.activeElement?.id), box.slice(1), name + ': focus stays');
      await page.type(box, '@a');
      // "alice" is the identity: never offered, so no pop-up.
      assert.equal(await page.isHidden('#mention-pop'), true, name);
      await page.type(box, ' @c');
      assert.deepEqual(await popup(page), ['>@carol'], name);
      await page.keyboard.press('Escape');
      assert.equal(await page.isHidden('#mention-pop'), true, name + ': Escape closes');
      assert.equal(await page.getAttribute(box, 'aria-activedescendant'), null, name);
      await page.fill(box, '');
    }
    // Completing never sent anything: no post, no reply, no message (every call answered, so counted).
    await hostIdle(page);
    assert.deepEqual(calls.filter((c) => ['veskch_post', 'chat_send'].includes(c.name)), []);

    // A click on an item completes; a click elsewhere closes.
    await page.type('#cmp-text', '@bo');
    await page.click('#mention-pop .mention-item >> nth=1');
    assert.equal(await page.inputValue('#cmp-text'), '@bob ');
    await page.type('#cmp-text', '@b');
    await page.waitForSelector('#mention-pop:not([hidden])');
    await page.click('#th-name');
    assert.equal(await page.isHidden('#mention-pop'), true);
    assert.deepEqual(problems, []);
  });

  test('search: refusals, the workspace parameter, the title, results as text, a click opens the thread', async () => {
    const fake = crowd();
    const hit = { channel_id: 'town', channel_name: 'town', post_id: 'town:1', author: 'ab12bob', ts: Date.now(), body: 'hello town ' + HOSTILE, sig_ok: false };
    fake.searchHits.hello = [hit];
    fake.searchHits['<b>'] = [];
    const { page, problems } = await openLive(rig, fake);
    assert.deepEqual(await toastAfter(page, async () => {
      await page.fill('#social-search', ' h ');
      await page.press('#social-search', 'Enter');
    }), { text: 'search needs ≥ 2 chars', kind: 'err' });
    await hostIdle(page);
    assert.equal(fake.sent('GET', '/search').length, 0);

    await page.fill('#social-search', ' hello ');
    await page.press('#social-search', 'Enter');
    await page.waitForSelector('#search-drawer:not([hidden]) .sr-item');
    assert.equal(await page.textContent('#search-drawer .sd-title'), '“hello” — 1 result · all channels');
    assert.deepEqual(await page.$$eval('#search-drawer .sr-meta > *', (m) => m.map((x) => x.textContent)).then((t) => [t[0], t[1], t[3]]),
      ['#town', '@bob', 'sig ⚠']);
    assert.equal(await page.textContent('#search-drawer .sr-snip'), 'hello town ' + HOSTILE);
    assert.deepEqual(await page.$$eval('#search-drawer .sr-snip mark', (m) => m.map((x) => x.textContent)), ['hello']);
    assert.equal(await page.$('#search-drawer img'), null);

    const ws = await selectWorkspace(page, 'crew');
    await page.fill('#social-search', '<b>');
    await page.press('#social-search', 'Enter');
    await until(async () => (await page.textContent('#search-drawer .sd-title')).startsWith('“<b>”'));
    assert.equal(await page.textContent('#search-drawer .sd-title'), '“<b>” — 0 results in workspace');
    assert.equal(await page.textContent('#search-drawer .sd-list'), 'nothing found — public posts only');
    assert.deepEqual(fake.sent('GET', '/search').map((r) => r[1]), ['/search?q=hello', '/search?q=%3Cb%3E&workspace=' + ws]);

    await page.fill('#social-search', 'hello');
    await page.press('#social-search', 'Enter');
    await page.waitForSelector('#search-drawer .sr-open');
    await page.click('#search-drawer .sr-open');
    await page.waitForSelector('#thread-pane .tp-parent');
    assert.equal(await page.isHidden('#search-drawer'), true);
    await eventually(() => page.textContent('#ch-name'), '#town');
    assert.equal(await page.textContent('#thread-pane .tp-parent .tp-body'), 'hello town');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
  });

  test('workspaces: select narrows the rail, create and join, a vanished one falls back to all channels', async () => {
    const fake = crowd();
    fake.addWorkspace({ name: 'guild', owner: 'carol', members: ['carol'], channels: ['side'] });
    const { page } = await openLive(rig, fake);
    const rail = () => page.$$eval('#community-channels .ch-row .cv-name', (r) => r.map((x) => x.textContent));
    assert.deepEqual(await page.$$eval('#ws-select option', (o) => o.map((x) => x.text)), ['— all channels —', '⚑ crew', '⚑ guild']);
    assert.deepEqual(await rail(), ['town', 'side']);

    await page.click('#community-channels .ch-row button:has-text("side")');
    await page.waitForSelector('#ch-feed li.ch-post');
    await selectWorkspace(page, 'crew');
    await until(async () => (await rail()).length === 1);
    assert.deepEqual(await rail(), ['town']);
    // "side" is not in the workspace: its view closed.
    await eventually(() => page.isHidden('#chat-channel-view'), true);
    assert.deepEqual(await page.$$eval('#cx-body .ws-card .member', (m) => m.map((x) => x.textContent)),
      ['@alice', '@bobowner', '@bea', '@ben']);
    assert.match(await page.textContent('#cx-body .ws-card .card-title'), /^⚑ crew$/);

    // Create and join from the "＋" row.
    await page.click('#btn-ws-plus');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ws-name');
    for (const [name, button, text] of [
      ['  ', '#btn-ws-create', 'give the workspace a name'],
      ['nope', '#btn-ws-join', 'no workspace with that name'],
    ]) {
      await page.fill('#ws-name', name);
      assert.deepEqual(await toastAfter(page, () => page.click(button)), { text, kind: 'err' });
    }
    await page.fill('#ws-name', ' Makers ');
    await page.fill('#ws-topic', ' we build ');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-ws-create')), { text: 'workspace ⚑ makers created — you own it', kind: 'okay' });
    assert.deepEqual(fake.sent('POST', '/workspaces').at(-1), ['POST', '/workspaces', { name: 'makers', topic: 'we build', owner: 'alice' }]);
    await eventually(() => page.isHidden('#ws-row'), true);
    await eventually(() => page.$eval('#ws-select', (s) => s.options[s.selectedIndex].text), '⚑ makers');

    await page.click('#btn-ws-plus');
    await page.fill('#ws-name', 'GUILD');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-ws-join')), { text: 'joined ⚑ guild', kind: 'okay' });
    const guild = fake.workspaces.find((w) => w.name === 'guild');
    assert.deepEqual(fake.sent('POST', '/workspaces/' + guild.workspace_id + '/join').at(-1)[2], { handle: 'alice' });
    await eventually(rail, ['side']);

    // The selected workspace disappears: the next tab visit deselects it.
    fake.workspaces = fake.workspaces.filter((w) => w !== guild);
    await page.click('#sidebar [data-tab="wallet"]');
    await page.click('#sidebar [data-tab="chat"]');
    await until(async () => (await page.inputValue('#ws-select')) === '');
    await until(async () => (await rail()).length === 2);
    assert.deepEqual(await page.$$eval('#ws-select option', (o) => o.map((x) => x.text)), ['— all channels —', '⚑ crew', '⚑ makers']);
  });

  test('workspace names, topics and members holding markup are shown as text', async () => {
    const fake = crowd();
    fake.addWorkspace({ name: HOSTILE, topic: '<b>topic</b>', owner: '<i>own</i>', members: ['<i>own</i>', 'bob'], channels: ['town'] });
    const { page, problems } = await openLive(rig, fake);
    await selectWorkspace(page, HOSTILE);
    await page.waitForSelector('#cx-body .ws-card .member');
    assert.equal(await page.textContent('#cx-body .ws-card .card-title'), '⚑ ' + HOSTILE);
    assert.deepEqual(await page.$$eval('#cx-body .ws-card .cx-v', (v) => v.map((x) => x.textContent)), ['<b>topic</b>', '1']);
    assert.deepEqual(await page.$$eval('#cx-body .ws-card .member', (m) => m.map((x) => x.textContent)), ['@<i>own</i>owner', '@bob']);
    assert.equal(await page.$('#cx-body img, #cx-body b, #cx-body i, #ws-select img'), null);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
  });

  test('new channels: name rules, inside the selected workspace or on their own', async () => {
    const fake = crowd();
    const { page } = await openLive(rig, fake);
    await page.click('#community-channels .ch-browse');
    assert.equal(await page.isHidden('#community-create'), false);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'chc-name');
    await page.fill('#chc-name', '#' + 'x'.repeat(33));
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-chc-create')), { text: 'name must be [a-z0-9-_] ≤32', kind: 'err' });
    await page.fill('#chc-name', '  #Dev-Ops ');
    await page.fill('#chc-topic', ' tooling ');
    assert.deepEqual(await toastAfter(page, () => page.click('#btn-chc-create')), { text: '#dev-ops created', kind: 'okay' });
    assert.deepEqual(fake.sent('POST', '/channels').at(-1), ['POST', '/channels', { name: 'dev-ops', topic: 'tooling', creator_handle: 'alice' }]);
    await until(async () => (await page.textContent('#ch-name')) === '#dev-ops');
    await eventually(() => page.isHidden('#community-create'), true);
    await eventually(() => page.inputValue('#chc-name'), '');

    const ws = await selectWorkspace(page, 'crew');
    await page.click('#community-channels .ch-browse');
    await page.fill('#chc-name', 'crew-chat');
    assert.deepEqual(await toastAfter(page, () => page.press('#chc-name', 'Enter')), { text: '#crew-chat created', kind: 'okay' });
    assert.deepEqual(fake.sent('POST', '/workspaces/' + ws + '/channels').at(-1)[2], { name: 'crew-chat', topic: '', creator_handle: 'alice' });
    await until(async () => (await page.$$eval('#community-channels .ch-row .cv-name', (r) => r.map((x) => x.textContent))).includes('crew-chat'));
  });

  test('outside live mode the fields refuse with their toasts and the passive parts stay silent', async () => {
    const fake = crowd();
    fake.caps = { home: '', dovovud: false, seal: false, channels: false };
    const { page, calls } = await openLive(rig, fake);
    assert.equal(await page.isDisabled('#ws-select'), true);
    await page.click('#btn-ws-plus');
    await page.fill('#ws-name', 'crew');
    await page.click('#community-channels .ch-browse');
    await page.fill('#chc-name', 'fine');
    await page.fill('#social-search', 'hello');
    for (const [action, text] of [
      [() => page.click('#btn-ws-create'), 'workspaces need live veskpub (mode: mock)'],
      [() => page.click('#btn-ws-join'), 'workspaces need live veskpub (mode: mock)'],
      [() => page.click('#btn-chc-create'), 'channels need live veskpub (mode: mock)'],
      [() => page.press('#social-search', 'Enter'), 'search needs live veskpub (mode: mock)'],
    ]) {
      assert.deepEqual(await toastAfter(page, action), { text, kind: 'err' });
    }
    await page.click('#convo-list button[data-peer="brian"]');
    await page.type('#cmp-text', 'hi @b');
    assert.equal(await page.isHidden('#mention-pop'), true);
    // The conversation's reads answered: nothing social was asked on the way.
    await hostIdle(page);
    assert.equal(await page.$('#convo-list .pres-dot'), null);
    assert.deepEqual(calls.filter((c) => c.name.startsWith('rerozoz_') && c.name !== 'rerozoz_capable'), []);
  });

  test('presence dots on the rail and the members, the typing chip from the peer, beacons while typing', async () => {
    const fake = crowd();
    const now = Date.now();
    fake.presence = {
      handles: { bob: { status: 'online', seen_at: now - 120000, expires_at: now + 60000 }, bea: { status: 'away', seen_at: now, expires_at: now + 60000 } },
      typing: { bob: { to: 'alice', seen_at: now }, brian: { to: 'someone-else', seen_at: now } },
    };
    fake.add('bob', { text: 'hi' });
    const { page } = await openLive(rig, fake);
    await page.waitForSelector('#convo-list button[data-peer="bob"] .pres-dot');
    const dot = (peer) => page.$eval(`#convo-list button[data-peer="${peer}"] .pres-dot`, (d) => [d.className, d.title]);
    // The dots are drawn with the rail, then again once presence has answered.
    await eventually(() => dot('bob'), ['pres-dot on', 'online · beacon 2m ago']);
    assert.deepEqual(await dot('brian'), ['pres-dot off', 'offline']);
    await selectWorkspace(page, 'crew');
    await page.waitForSelector('#cx-body .ws-card .member');
    await eventually(() => page.$$eval('#cx-body .ws-card .member .pres-dot', (d) => d.map((x) => x.className.split(' ')[1])), ['off', 'on', 'away', 'off']);

    await page.click('#convo-list button[data-peer="bob"]');
    await page.waitForSelector('#th-typing:not([hidden])');
    assert.deepEqual(await page.$eval('#th-typing', (c) => [c.textContent, c.title]), ['✍ typing…', 'live from presence beacons (5s)']);
    await page.click('#convo-list button[data-peer="brian"]');
    await until(async () => page.isHidden('#th-typing'));

    await page.type('#cmp-text', 'abc');
    await until(async () => fake.sent('POST', '/presence').some((r) => r[2].typing_to));
    // Three keys inside the throttle make one typing beacon (any other would be answered, and counted, by now).
    await hostIdle(page);
    assert.deepEqual(fake.sent('POST', '/presence').filter((r) => r[2].typing_to).map((r) => r[2]),
      [{ handle: 'alice', status: 'online', typing_to: 'brian' }]);
    assert.ok(fake.sent('POST', '/presence').some((r) => !r[2].typing_to && r[2].handle === 'alice'), 'the plain beacon went out on showing the tab');
  });
});

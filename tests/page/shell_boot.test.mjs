// Boot routes, settings load and save, and the service pills, against a fake host.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { callNames, openPage, pageRig, until } from './shell_harness.mjs';

const RELAY_DOWN = 'http://127.0.0.1:1';
const RELAY_UP = 'http://127.0.0.1:8830';

/**
 * A host with identities and services; `over` replaces single commands.
 * @param {Record<string, (args: any) => any>} over
 */
function fakeHost(over = {}) {
  const base = {
    vault_status: () => ({ vault_exists: false }),
    list_identities: () => ['alice', 'bob'],
    my_id_code: ({ me }) => ({ handle: me, code: 'plim-ab3d-7q', fingerprint: 'ABCD EFGH IJ' }),
    svc_status: () => ({ tallyd: { ok: true, info: { ok: true, service: 'tallyd' } }, relay: { ok: true, info: {} },
      market: { ok: false, error: 'unreachable: connection refused' } }),
    relay_probe: () => ({ ok: true }),
    owned_agent_ids: () => ({}),
    tallyd_report: () => ({ day: 3, agents: [] }),
    tallyd_receipts: () => [],
  };
  const table = { ...base, ...over };
  return (name, args) => {
    const fn = table[name];
    if (!fn) throw name + ' is not available in this build yet';
    return fn(args);
  };
}

const VIEW_DATA = ['owned_agent_ids', 'tallyd_report', 'tallyd_receipts', 'tallyd_account'];

describe('boot routes', () => {
  const rig = pageRig();

  test('without the bridge the page is an inert shell showing the stored handle', async () => {
    const { page, route, problems } = await openPage(rig.browser.context, rig.server.url,
      { host: null, settings: JSON.stringify({ me: 'carol' }) });
    assert.equal(route, 'shell');
    assert.equal(await page.textContent('#me-chip'), '@carol');
    assert.equal(await page.isVisible('#lock-screen'), false);
    assert.equal(await page.isVisible('#onboard'), false);
    assert.equal(await page.isVisible('#tab-wallet'), true);
    await assert.rejects(page.evaluate(() => import('./services/bridge.js').then((m) => m.inv('vault_status'))),
      /not running inside the Vesk Wallet host/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an existing vault lands on the lock screen and fetches no view data', async () => {
    const { page, route, calls, problems } = await openPage(rig.browser.context, rig.server.url,
      { host: fakeHost({ vault_status: () => ({ vault_exists: true }) }) });
    assert.equal(route, 'lock');
    assert.equal(await page.isVisible('#lock-screen'), true);
    await page.waitForSelector('#pill-relay.ok'); // the status round is over
    assert.equal(await page.textContent('#ac-handle'), '@alice');
    await until(async () => (await page.textContent('#ac-code')) === 'plim-ab3d-7q');
    const names = callNames(calls);
    for (const n of VIEW_DATA) assert.ok(!names.includes(n), `${n} called while locked: ${names}`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  const onboardingCases = [
    ['no identity', fakeHost({ list_identities: () => [] })],
    ['vault_status failing and no identity', fakeHost({ vault_status: () => { throw 'vault tool missing'; }, list_identities: () => [] })],
    ['every host call failing', () => { throw 'host unreachable'; }],
  ];
  for (const [name, host] of onboardingCases) {
    test(`${name} lands on onboarding`, async () => {
      const { page, route, calls } = await openPage(rig.browser.context, rig.server.url, { host });
      assert.equal(route, 'onboard');
      assert.equal(await page.isVisible('#onboard'), true);
      assert.equal(await page.isVisible('#lock-screen'), false);
      assert.deepEqual(callNames(calls), ['vault_status', 'list_identities']);
      await page.close();
    });
  }

  test('identities without a current handle: the first becomes current, is saved, and the main view loads', async () => {
    const { page, route, calls, problems } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost() });
    assert.equal(route, 'main');
    assert.equal(await page.isVisible('#onboard'), false);
    assert.equal(await page.textContent('#me-chip'), '@alice');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('veskwallet.settings')));
    assert.equal(stored.me, 'alice');
    assert.deepEqual(stored.relays, [RELAY_UP]);
    assert.equal(stored.tallyd, 'http://127.0.0.1:8823');
    await until(() => callNames(calls).includes('tallyd_receipts'));
    await until(async () => (await page.textContent('#ac-code')) === 'plim-ab3d-7q');
    assert.match(await page.textContent('#cx-body'), /My identity.*@alice.*plim-ab3d-7q/s);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a stored handle survives a reload and is not replaced', async () => {
    const { page, route } = await openPage(rig.browser.context, rig.server.url,
      { host: fakeHost(), settings: JSON.stringify({ me: 'bob' }) });
    assert.equal(route, 'main');
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.route === 'main');
    assert.equal(await page.textContent('#me-chip'), '@bob');
    await page.close();
  });

  const storedTexts = [
    ['not JSON', '{"tallyd": "http://x', 'http://127.0.0.1:8823', RELAY_UP],
    ['an empty relay list', JSON.stringify({ relay: 'http://127.0.0.1:9001', relays: [] }), 'http://127.0.0.1:8823', 'http://127.0.0.1:9001'],
    ['a custom ledger', JSON.stringify({ tallyd: 'http://127.0.0.1:9100' }), 'http://127.0.0.1:9100', RELAY_UP],
  ];
  for (const [name, text, tallyd, relay] of storedTexts) {
    test(`stored settings with ${name} are what the page calls with`, async () => {
      const { page, calls } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost(), settings: text });
      await page.waitForSelector('#pill-relay.ok');
      const status = calls.find((c) => c.name === 'svc_status');
      assert.equal(status.args.tallyd, tallyd);
      assert.equal(status.args.relay, relay);
      // svc_status probed the one relay: it is not probed a second time.
      assert.deepEqual(calls.filter((c) => c.name === 'relay_probe').map((c) => c.args.url), []);
      assert.equal(await page.getAttribute('#pill-relay', 'title'), `relays:\n✔ ${relay}`);
      await page.close();
    });
  }
});

describe('service pills', () => {
  const rig = pageRig();

  /** @param {import('playwright-core').Page} page @param {string} id */
  const pill = (page, id) => page.evaluate((i) => {
    const el = document.getElementById(i);
    return { cls: [...el.classList].filter((c) => c !== 'pill').join(' '), title: el.title };
  }, id);

  test('two relays, the first down and the second up: relay ok, each marked in the title', async () => {
    const refusal = 'unreachable: Couldn\'t connect to server (127.0.0.1:1) after 0 ms';
    const host = fakeHost({
      // The first relay's state comes from svc_status, the others' from relay_probe.
      svc_status: ({ relay }) => ({ tallyd: { ok: true, info: { ok: true, service: 'tallyd' } },
        relay: relay === RELAY_DOWN ? { ok: false, error: refusal } : { ok: true, info: {} },
        market: { ok: false, error: 'unreachable: connection refused' } }),
      relay_probe: ({ url }) => {
        if (url === RELAY_DOWN) throw refusal;
        return { ok: true };
      },
    });
    const { page, calls } = await openPage(rig.browser.context, rig.server.url,
      { host, settings: JSON.stringify({ relay: RELAY_DOWN, relays: [RELAY_DOWN, RELAY_UP] }) });
    await until(async () => (await pill(page, 'pill-relay')).cls !== '');
    assert.equal(calls.find((c) => c.name === 'svc_status').args.relay, RELAY_DOWN);
    assert.deepEqual(calls.filter((c) => c.name === 'relay_probe').map((c) => c.args.url), [RELAY_UP]);
    const relay = await pill(page, 'pill-relay');
    assert.equal(relay.cls, 'ok');
    assert.equal(relay.title, `relays:\n✘ ${RELAY_DOWN} — ${refusal.slice(0, 40)}…\n✔ ${RELAY_UP}`);
    assert.deepEqual(await pill(page, 'pill-tallyd'), { cls: 'ok', title: '{"ok":true,"service":"tallyd"}' });
    assert.deepEqual(await pill(page, 'pill-market'), { cls: 'bad', title: 'unreachable: connection refused' });
    await page.close();
  });

  test('every relay down: relay pill bad; a probe without error text reads "down"', async () => {
    const host = fakeHost({
      relay_probe: () => { throw 'refused'; },
      svc_status: () => ({ tallyd: { ok: false }, relay: { ok: false, error: 'refused' }, market: { ok: true, info: 'fine' } }),
    });
    const { page } = await openPage(rig.browser.context, rig.server.url,
      { host, settings: JSON.stringify({ relays: [RELAY_DOWN, RELAY_UP] }) });
    await until(async () => (await pill(page, 'pill-relay')).cls !== '');
    assert.deepEqual(await pill(page, 'pill-relay'), { cls: 'bad', title: `relays:\n✘ ${RELAY_DOWN} — refused\n✘ ${RELAY_UP} — refused` });
    assert.deepEqual(await pill(page, 'pill-tallyd'), { cls: 'bad', title: 'down' });
    assert.deepEqual(await pill(page, 'pill-market'), { cls: 'ok', title: '"fine"' });
    await page.close();
  });

  test('a failing status call leaves the pills grey and shows no toast', async () => {
    const { page, calls } = await openPage(rig.browser.context, rig.server.url,
      { host: fakeHost({ svc_status: () => { throw 'bridge: unknown command'; } }) });
    await until(() => callNames(calls).includes('svc_status') && callNames(calls).includes('tallyd_receipts'));
    await page.evaluate(() => import('./shell/boot.js').then((m) => m.refreshStatus()));
    for (const id of ['pill-tallyd', 'pill-relay', 'pill-market']) assert.equal((await pill(page, id)).cls, '', id);
    assert.equal(await page.evaluate(() => document.getElementById('toast').classList.contains('show')), false);
    await page.close();
  });
});

describe('timers', () => {
  const rig = pageRig();

  const count = (calls, name) => calls.filter((c) => c.name === name).length;
  /** Waits until the counts reach `want`, then checks they settle there. */
  async function expectCounts(page, calls, want) {
    const now = () => Object.fromEntries(Object.keys(want).map((n) => [n, count(calls, n)]));
    await until(() => Object.keys(want).every((n) => count(calls, n) >= want[n]));
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok())));
    await new Promise((ok) => setTimeout(ok, 150));
    assert.deepEqual(now(), want);
  }

  test('pills every 10 s, the wallet every 5 s only while shown and unlocked, timers started once', async () => {
    const { page, calls, route } = await openPage(rig.browser.context, rig.server.url, { host: fakeHost(), clock: true });
    assert.equal(route, 'main');
    await expectCounts(page, calls, { svc_status: 1, owned_agent_ids: 1 });
    await page.clock.runFor(10000);
    await expectCounts(page, calls, { svc_status: 2, owned_agent_ids: 3 });

    await page.click('#sidebar [data-tab="compute"]');
    await page.clock.runFor(10000);
    await expectCounts(page, calls, { svc_status: 3, owned_agent_ids: 3 });

    // Entering the main view again (as after an unlock) reloads the views but adds no timers.
    await page.click('#sidebar [data-tab="wallet"]');
    await page.evaluate(() => import('./shell/boot.js').then((m) => m.enterMain()));
    await expectCounts(page, calls, { svc_status: 4, owned_agent_ids: 5 });
    await page.clock.runFor(10000);
    await expectCounts(page, calls, { svc_status: 5, owned_agent_ids: 7 });

    // Locked (a vault and no session password): the wallet poller idles, the pills go on.
    await page.evaluate(() => import('./state/state.js').then((m) => { m.setVaultInfo({ vault_exists: true }); }));
    await page.clock.runFor(10000);
    await expectCounts(page, calls, { svc_status: 6, owned_agent_ids: 7 });
    await page.close();
  });

  test('behind the lock screen only the pills poll', async () => {
    const host = fakeHost({ vault_status: () => ({ vault_exists: true }) });
    const { page, calls, route } = await openPage(rig.browser.context, rig.server.url, { host, clock: true });
    assert.equal(route, 'lock');
    await expectCounts(page, calls, { svc_status: 1, owned_agent_ids: 0, tallyd_report: 0 });
    await page.clock.runFor(30000);
    await expectCounts(page, calls, { svc_status: 4, owned_agent_ids: 0, tallyd_report: 0 });
    await page.close();
  });
});

describe('views load on first use', () => {
  const rig = pageRig();

  /** Page modules (paths under ui/) the page has fetched so far. */
  const fetched = (page) => page.evaluate(() => performance.getEntriesByType('resource')
    .map((e) => new URL(e.name).pathname.slice(1)).filter((p) => p.endsWith('.js')));
  const LATER = ['views/chat/index.js', 'views/community/index.js', 'views/wallet.js', 'views/compute.js',
    'views/exchange.js', 'views/agents.js', 'views/network.js', 'views/contacts.js', 'views/files.js',
    'views/drawer.js', 'views/onboarding.js'];

  test('the lock screen fetches none of the views behind it', async () => {
    const { page, route, problems } = await openPage(rig.browser.context, rig.server.url,
      { host: fakeHost({ vault_status: () => ({ vault_exists: true }) }) });
    assert.equal(route, 'lock');
    const loaded = await fetched(page);
    assert.ok(loaded.includes('views/lock.js'), String(loaded));
    assert.deepEqual(LATER.filter((m) => loaded.includes(m)), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the main view fetches its views; a tab and the drawer load theirs when first opened', async () => {
    const { page, route, calls, problems } = await openPage(rig.browser.context, rig.server.url,
      { host: fakeHost() });
    assert.equal(route, 'main');
    let loaded = await fetched(page);
    for (const m of ['views/wallet.js', 'views/chat/index.js', 'views/community/index.js']) {
      assert.ok(loaded.includes(m), `${m} not loaded: ${loaded}`);
    }
    assert.deepEqual(LATER.slice(3).filter((m) => loaded.includes(m)), []);

    // The first visit wires the tab and runs its show hook once loaded.
    await page.click('#sidebar [data-tab="contacts"]');
    await until(() => callNames(calls).includes('list_contacts'));
    loaded = await fetched(page);
    assert.ok(loaded.includes('views/contacts.js'));
    assert.ok(!loaded.includes('views/files.js'));

    await page.click('#btn-account');
    await page.waitForSelector('#drawer.open');
    assert.ok((await fetched(page)).includes('views/drawer.js'));
    await page.click('#btn-account');
    await page.waitForSelector('#drawer:not(.open)', { state: 'attached' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the first host call', () => {
  const rig = pageRig();

  test('whether a vault exists is asked before the modules load, once: boot routes on that answer', async () => {
    let releaseApp = () => {};
    const appHeld = new Promise((ok) => { releaseApp = ok; });
    // app.js is held back until the test lets it through.
    await rig.browser.context.route('**/app.js', async (r) => {
      await appHeld;
      await r.continue();
    });
    const calls = [];
    const host = fakeHost({ list_identities: () => [] });
    const opening = openPage(rig.browser.context, rig.server.url, {
      host: (name, args) => {
        calls.push(name);
        return host(name, args);
      },
    });
    await until(() => calls.includes('vault_status'));
    assert.deepEqual(calls, ['vault_status']);
    releaseApp();
    const { page, route, problems } = await opening;
    assert.equal(route, 'onboard');
    assert.deepEqual(calls, ['vault_status', 'list_identities']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

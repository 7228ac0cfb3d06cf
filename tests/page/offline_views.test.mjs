// One offline pattern for every view that needs a service: a plain sentence
// naming the unreachable service, the library's words on a details line, a
// Retry that brings the view back, no tick or stale figure shown as current,
// and the actions that need the service disabled with the reason as hover
// text. Offline is decided by the failure's kind, never by its words.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeWorld, seriousViolations, shotDir } from './lib/market_fake.mjs';
import { eventually, hostFailure, openPage, pageRig, until } from './shell_harness.mjs';

const CURL = "http://127.0.0.1:8823 unreachable: Couldn't connect to server";

/** The notice of a tab as the user reads it, or null when none shows. */
const notice = (page, tab) => page.evaluate((t) => {
  const box = document.querySelector('#' + t + ' .offline-note');
  if (!box || box.hidden) return null;
  const detail = /** @type {HTMLElement} */ (box.querySelector('.offline-detail'));
  return { head: box.querySelector('.offline-head').textContent, detail: detail.hidden ? '' : detail.textContent };
}, tab);

/** Whether each button is disabled, and its hover text. */
const actions = (page, ids) => page.evaluate((list) => list.map((id) => {
  const b = /** @type {HTMLButtonElement} */ (document.getElementById(id));
  return [id, b.disabled, b.getAttribute('title')];
}), ids);

/** A fake host: the market world, with a few answers replaced. */
function hostOf(world, extra = {}) {
  const base = world.host();
  return async (name, args) => {
    if (world.failures[name]) throw world.failures[name];
    if (Object.hasOwn(extra, name)) return extra[name](args);
    return base(name, args);
  };
}

/** Screenshots of the page at both window sizes, then back to the first. */
async function shots(page, name) {
  const dir = await shotDir();
  for (const [w, h] of [[1280, 800], [1024, 700]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: join(dir, `${name}-${w}x${h}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

const LEDGER_DOWN = ['tallyd_report', 'tallyd_receipts', 'tallyd_account', 'tallyd_transfer', 'tallyd_topup'];

describe('views with their service unreachable', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  async function open(tab, extra, opts = {}) {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: hostOf(world, extra), ...opts });
    assert.equal(opened.route, 'main');
    if (tab !== 'wallet') await opened.page.click('#sidebar [data-tab="' + tab + '"]');
    await hostIdle(opened.page);
    return opened;
  }

  test('the wallet with the ledger unreachable: no tick, no stale figures, Send and Mint off; Retry brings it back', async () => {
    for (const name of LEDGER_DOWN) world.failures[name] = hostFailure('unreachable', CURL);
    const { page, problems } = await open('wallet');
    await eventually(() => notice(page, 'tab-wallet'), {
      head: 'The ledger (tallyd) is unreachable. Balance, holds and activity are not shown, and Send and Mint are off until it answers.',
      detail: 'details: ' + CURL,
    });
    const v = await page.evaluate(() => ({
      bal: document.getElementById('bal-big').textContent,
      badge: document.getElementById('bal-badge').textContent,
      stats: ['wl-stat-spend', 'wl-stat-holds', 'wl-stat-receipts', 'holds-body'].map((id) => document.getElementById(id).textContent),
      skeleton: Boolean(document.querySelector('#feed .skel-row')),
      feed: document.getElementById('feed').textContent,
      toast: document.getElementById('toast').classList.contains('show') ? document.getElementById('toast').textContent : null,
    }));
    assert.deepEqual(v, {
      bal: '—', badge: 'balance unknown — ledger unreachable', stats: ['—', '—', '—', '—'], skeleton: false,
      feed: 'activity is not shown while the ledger is unreachable', toast: null,
    });
    const reason = 'Needs the ledger (tallyd), which cannot be reached — press Retry at the top of this tab';
    assert.deepEqual(await actions(page, ['btn-send', 'btn-topup']), [['btn-send', true, reason], ['btn-topup', true, reason]]);
    // The poll keeps the view offline, and asks no toast of it.
    assert.deepEqual(await seriousViolations(page, '#tab-wallet'), []);
    await shots(page, 'wallet-offline');

    for (const name of LEDGER_DOWN) delete world.failures[name];
    await page.click('#tab-wallet .offline-retry');
    await eventually(() => notice(page, 'tab-wallet'), null);
    await eventually(() => page.textContent('#bal-badge'), 'reserve-backed ✓ = AU$50.00');
    assert.equal(await page.textContent('#bal-big'), '50.00');
    assert.deepEqual(await actions(page, ['btn-send', 'btn-topup']), [['btn-send', false, null], ['btn-topup', false, null]]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('offline is the failure\'s kind, not its words: a timeout is offline, a plain error that says "unreachable" is not', async () => {
    world.failures.tallyd_report = hostFailure('timeout', 'tallyd report: no answer within 10 s');
    const { page } = await open('wallet');
    await eventually(async () => (await notice(page, 'tab-wallet'))?.detail, 'details: tallyd report: no answer within 10 s');
    world.failures.tallyd_report = 'agent ag-x unreachable from this ledger';
    await page.click('#btn-refresh-wallet');
    await eventually(() => notice(page, 'tab-wallet'), null);
    assert.deepEqual((await actions(page, ['btn-send']))[0].slice(0, 2), ['btn-send', false]);
    await eventually(() => page.textContent('#toast'), 'agent ag-x unreachable from this ledger');
    assert.doesNotMatch(await page.textContent('#bal-badge'), /✓/);
    await page.close();
  });

  test('compute with the market unreachable: no prices, Buy off; Retry brings it back', async () => {
    world.failures.market_providers = hostFailure('unreachable', "http://127.0.0.1:8824 unreachable: Couldn't connect to server");
    world.failures.market_jobs = hostFailure('unreachable', "http://127.0.0.1:8824 unreachable: Couldn't connect to server");
    const { page } = await open('compute');
    await eventually(async () => (await notice(page, 'tab-compute'))?.head,
      'The compute market (vmarket) is unreachable. Prices and jobs are not shown, and Buy is off until it answers.');
    assert.equal((await notice(page, 'tab-compute')).detail, "details: http://127.0.0.1:8824 unreachable: Couldn't connect to server");
    assert.deepEqual(await page.evaluate(() => ['price-board', 'jobs'].map((id) => document.getElementById(id).textContent)),
      ['not shown while the compute market is unreachable', 'not shown while the compute market is unreachable']);
    await page.fill('#conv-amt', '5');
    assert.equal(await page.textContent('#conv-eq'), '= —');
    const [[, disabled, title]] = await actions(page, ['btn-buy']);
    assert.deepEqual([disabled, title], [true, 'Needs the compute market (vmarket), which cannot be reached — press Retry at the top of this tab']);
    delete world.failures.market_providers;
    delete world.failures.market_jobs;
    await page.click('#tab-compute .offline-retry');
    await eventually(() => notice(page, 'tab-compute'), null);
    await until(async () => (await page.$$('#price-board .pb-row')).length === 3);
    assert.equal(await page.textContent('#conv-eq'), '= 5.00 Vesks of compute');
    assert.deepEqual(await actions(page, ['btn-buy']), [['btn-buy', false, 'the market runs the job before it answers — a purchase can take up to 180 s']]);
    await page.close();
  });

  test('the exchange unreachable: Quote, Swap and Wrap off; a status error of another kind is not offline', async () => {
    world.failures.exch_status = hostFailure('unreachable', 'http://127.0.0.1:8843 unreachable ([Errno 111] Connection refused)');
    world.failures.exch_balances = hostFailure('unreachable', 'http://127.0.0.1:8843 unreachable ([Errno 111] Connection refused)');
    const { page } = await open('exchange');
    await eventually(async () => (await notice(page, 'tab-exchange'))?.head,
      'The exchange (veskx :8843) is unreachable. Pools, balances and trades are not shown, and Quote, Swap and Wrap are off until it answers.');
    const ids = ['btn-ex-quote', 'btn-ex-swap', 'btn-ex-wrap'];
    const reason = 'Needs the exchange (veskx :8843), which cannot be reached — press Retry at the top of this tab';
    assert.deepEqual(await actions(page, ids), ids.map((id) => [id, true, reason]));
    assert.equal(await page.textContent('#ex-chip'), 'offline');
    assert.equal(await page.textContent('#ex-bal'), '(offline) — veskx unreachable');
    assert.deepEqual(await seriousViolations(page, '#tab-exchange'), []);
    await shots(page, 'exchange-offline');

    // Another kind of failure, whatever its words: shown as an error, the actions stay.
    world.failures.exch_status = 'veskx_client.py not found — set VESKX_HOME (the venue may be unreachable)';
    delete world.failures.exch_balances;
    await page.click('#tab-exchange .offline-retry');
    await eventually(() => page.textContent('#ex-chip'), 'error');
    assert.equal(await notice(page, 'tab-exchange'), null);
    assert.deepEqual((await actions(page, ids)).map((a) => a[1]), [false, false, false]);
    delete world.failures.exch_status;
    await page.click('#btn-ex-refresh');
    await eventually(() => page.textContent('#ex-chip'), 'live :8843');
    assert.equal(await page.textContent('#ex-pool2 tr:nth-child(3) td'), '25.00 Vesks / 10k sats');
    await shots(page, 'exchange');
    await page.close();
  });

  test('agents, files and network name their unreachable service the same way', async () => {
    const cases = [
      {
        tab: 'agents', setup: () => { world.failures.tallyd_report = hostFailure('unreachable', CURL); },
        head: 'The ledger (tallyd) is unreachable. Agents, balances and caps are not shown, and nothing can be revoked or restored until it answers.',
        detail: 'details: ' + CURL,
      },
      {
        tab: 'files',
        setup: () => { world.failures.relay_probe = hostFailure('unreachable', "http://127.0.0.1:8830/health unreachable: Couldn't connect to server"); },
        extra: {
          files_capable: () => ({ capable: true }),
          list_contacts: () => [],
          files_recv: () => ({ code: 1, ok: false, stdout: '', stderr: 'relay error' }),
          files_list: () => ({ entries: [] }),
        },
        head: 'The relay is unreachable. New files cannot be fetched and Send is off until it answers; the files already received are listed.',
        detail: "details: http://127.0.0.1:8830/health unreachable: Couldn't connect to server",
        off: ['btn-files-send'],
      },
      {
        tab: 'network',
        setup: () => { world.up.delete('http://127.0.0.1:8823'); world.up.delete('http://127.0.0.1:8824'); },
        extra: {
          relay_probe: (args) => {
            if (world.up.has(args.url)) return { ok: true };
            throw hostFailure('unreachable', args.url + ' unreachable: refused');
          },
        },
        head: 'The ledger (tallyd) and the compute market (vmarket) are unreachable. The views that rely on it say so as well; the cards below show every service.',
        detail: 'details: http://127.0.0.1:8823 unreachable: refused · http://127.0.0.1:8824 unreachable: refused',
      },
    ];
    for (const c of cases) {
      world = new FakeWorld();
      c.setup();
      const { page } = await open(c.tab, c.extra ?? {});
      await eventually(() => notice(page, 'tab-' + c.tab), { head: c.head, detail: c.detail }, c.tab);
      for (const id of c.off ?? []) assert.equal((await actions(page, [id]))[0][1], true, id);
      await page.close();
    }
  });
});

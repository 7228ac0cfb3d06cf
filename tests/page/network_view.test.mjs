// The network tab against fake health probes: card states, the summary, the
// tunnels with their can-see texts, one scan at a time, accessibility.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeWorld, nextToast, seriousViolations, shotDir } from './lib/market_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';
import { SERVICES } from '../../ui/views/network_services.js';

/** @param {import('playwright-core').Page} page */
const cards = (page) => page.$$eval('#net-grid .net-card', (lis) => lis.map((li) => ({
  name: li.querySelector('.net-name').textContent,
  port: li.querySelector('.net-port').textContent,
  dot: li.querySelector('.net-dot').className.replace('net-dot ', ''),
  label: li.querySelector('.net-label').textContent,
  statusTitle: li.querySelector('.net-status').title,
  title: li.title,
  live: li.classList.contains('live'),
  badges: [...li.querySelectorAll('.net-badge')].map((b) => (b.classList.contains('lit') ? '+' : '-') + b.textContent),
  badgeTitles: [...li.querySelectorAll('.net-badge')].map((b) => b.title),
})));

/** @param {import('playwright-core').Page} page */
const tunnels = (page) => page.$$eval('#tunnels-body .tn-row', (lis) => lis.map((li) => [
  li.querySelector('.tn-name').textContent,
  li.querySelector('.tn-target').textContent,
  li.querySelector('.net-label').textContent,
  li.querySelector('.tn-sees').textContent,
]));

const probed = SERVICES.filter((s) => s.url);
// The status pills probe the configured relays too; a relay outside the table
// keeps their probes apart from the grid's.
const PILL_RELAY = 'http://127.0.0.1:18830';
const PILL_SETTINGS = JSON.stringify({ me: 'alice', relays: [PILL_RELAY], relay: PILL_RELAY });
/** @param {{name: string, args: any}[]} calls */
const gridProbes = (calls) => calls.filter((c) => c.name === 'relay_probe' && c.args.url !== PILL_RELAY).map((c) => c.args.url);

describe('network view', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  async function openNetwork(opts = {}) {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host(), ...opts });
    assert.equal(opened.route, 'main');
    await opened.page.click('#sidebar [data-tab="network"]');
    await until(async () => (await opened.page.textContent('#net-summary')).includes('reachable'));
    return opened;
  }

  test('cards show live, down, fleet and port-less services; the summary counts them', async () => {
    const { page, calls, problems } = await openNetwork({ settings: PILL_SETTINGS });
    const probes = gridProbes(calls);
    assert.deepEqual(probes.sort(), probed.map((s) => s.url).sort(), 'every row with a URL probed once');
    assert.equal(await page.textContent('#net-summary'), `4/${probed.length} reachable · ${SERVICES.length} services`);
    assert.equal(await page.textContent('#net-grid-note'), 'status = GET /health · ports from scripts/manifest.json');
    const all = await cards(page);
    assert.equal(all.length, SERVICES.length);
    const byName = Object.fromEntries(all.map((c) => [c.name, c]));
    assert.deepEqual(byName['tallyd ledger'], {
      name: 'tallyd ledger', port: ':8823', dot: 'live', label: 'live', statusTitle: '/health OK',
      title: 'http://127.0.0.1:8823 — /health OK', live: true, badges: ['+DATA', '+VALUE', '+TRUST'],
      badgeTitles: ['carries user content (messages/files/payloads)', 'moves, holds or mints money',
        'encrypted / verified transport — HMAC-signed writes per agent secret'],
    });
    const faucet = byName['Chain faucet'];
    assert.deepEqual([faucet.dot, faucet.label, faucet.statusTitle, faucet.live], ['down', 'down', '/health probe failed', false]);
    assert.deepEqual(faucet.badges, ['-DATA', '+VALUE', '-TRUST']);
    assert.deepEqual(faucet.badgeTitles, ['carries no user content', 'moves, holds or mints money', 'no transport auth — dev faucet has no auth']);
    const fleet = byName['Fleet relay'];
    assert.deepEqual([fleet.port, fleet.dot, fleet.label, fleet.statusTitle],
      [':8830 · plim-box', 'down', 'unreachable from this device', 'fleet host did not answer /health']);
    const cli = byName['veskchat tool'];
    assert.deepEqual([cli.port, cli.dot, cli.label, cli.statusTitle, cli.title],
      ['—', 'na', 'no HTTP — rides veskchat', 'not HTTP-probeable (CLI/stdio/offline by design)',
        'not HTTP-probeable (CLI/stdio/offline by design)']);
    assert.ok(!probes.some((u) => u === null || u === undefined));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('tunnels in order with what each far end can see; a custom relay not in the table shows down', async () => {
    const settings = JSON.stringify({ me: 'alice', relays: ['http://127.0.0.1:8830', 'http://10.1.2.3:9999'], relay: 'http://127.0.0.1:8830' });
    const { page } = await openNetwork({ settings });
    assert.deepEqual(await tunnels(page), [
      ['Chat tunnel', '127.0.0.1:8830', 'live', 'what this tunnel can see: ciphertext only'],
      ['Chat tunnel (2nd relay)', '10.1.2.3:9999', 'unreachable from this device', 'what this tunnel can see: ciphertext only'],
      ['Money tunnel', '127.0.0.1:8823', 'live', 'what this tunnel can see: balances, memos, receipts'],
      ['Chain tunnel', '127.0.0.1:9000 · Ruzededi consensus', 'live', 'what this tunnel can see: public anchors + receipts (no secrets)'],
      ['Bridge', '127.0.0.1:8837 · token-authed', 'down', 'what this tunnel can see: transcripts & whitelisted files you expose'],
    ]);
    await page.close();

    // A relay the table does not list reads down even though it answers.
    world.up.add('http://127.0.0.1:18830');
    const custom = await openNetwork({ settings: JSON.stringify({ me: 'alice', relays: ['http://127.0.0.1:18830'], relay: 'http://127.0.0.1:18830' }) });
    const rows = await tunnels(custom.page);
    assert.deepEqual(rows.map((r) => r[0]), ['Chat tunnel', 'Money tunnel', 'Chain tunnel', 'Bridge']);
    assert.deepEqual(rows[0].slice(0, 3), ['Chat tunnel', '127.0.0.1:18830', 'down']);
    await custom.page.close();
  });

  test('Rescan pressed twice while probes run scans once', async () => {
    /** @type {() => void} */
    let release = () => {};
    world.probeGate = new Promise((ok) => { release = ok; });
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host(), settings: PILL_SETTINGS });
    const { page, calls } = opened;
    await page.click('#sidebar [data-tab="network"]');
    await until(async () => gridProbes(calls).length === probed.length);
    // While the first scan waits every card reads "not probed".
    const waiting = await cards(page);
    assert.deepEqual([...new Set(waiting.filter((c) => c.dot !== 'na').map((c) => c.label + '/' + c.statusTitle))], ['unknown/not probed yet']);
    assert.equal(await page.textContent('#net-summary'), 'scanning services…');
    assert.deepEqual(await nextToast(page, () => page.click('#btn-net-rescan')), { text: 'rescanning network…', kind: '' });
    await page.click('#btn-net-rescan');
    release();
    await until(async () => (await page.textContent('#net-summary')).includes('reachable'));
    // A second scan's probes would be answered, and counted, by now.
    await hostIdle(page);
    assert.equal(gridProbes(calls).length, probed.length);
    // Once done, a rescan runs again and picks up a change.
    world.probeGate = null;
    world.up.add('http://127.0.0.1:8837');
    await page.click('#btn-net-rescan');
    await until(async () => (await page.textContent('#net-summary')).startsWith('5/'));
    assert.equal(gridProbes(calls).length, probed.length * 2);
    assert.equal((await tunnels(page)).at(-1)[2], 'live');
    await page.close();
  });

  test('accessibility and a screenshot at 1280 x 800', async () => {
    const { page, problems } = await openNetwork();
    assert.deepEqual(await seriousViolations(page, '#tab-network'), []);
    await page.screenshot({ path: join(await shotDir(), 'network-1280x800.png') });
    await page.evaluate(() => document.getElementById('net-grid').scrollIntoView());
    await page.screenshot({ path: join(await shotDir(), 'network-grid-1280x800.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

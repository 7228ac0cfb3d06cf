// The ledger, market and exchange services and the readers and rules the
// wallet, agents, compute, network and exchange tabs draw from, in node
// without a browser: a fake bridge answers by command name, so each case
// shows which commands a service sends, in what order, and what it makes of
// the replies and of each failure's kind.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Failure, fakeBridge } from './lib/fake_bridge.mjs';
import {
  feedEntry, feedReceipts, heroText, matchMove, namedAgent, openHoldCount, ownedMap, receiptList, reportOf, walletFigures,
} from '../../ui/format/ledger_format.js';
import { balanceRows, boardStats, jobLines, purchaseLines, subledgerText, venueTitle } from '../../ui/format/market_format.js';
import { cardStatus, netSummary, offlineOwn, ownServices, tunnels, tunnelTarget } from '../../ui/format/network_format.js';
import { isOffline } from '../../ui/format/format.js';
import { findMove, loadAgents, loadWallet, setAgentRevoked, topUp, transfer } from '../../ui/services/ledger.js';
import { buy, jobs, probeAll, providers } from '../../ui/services/market.js';
import { balances, quote, swap, venueStatus, wrap } from '../../ui/services/exchange.js';
import { S } from '../../ui/state/settings.js';
import { page } from '../../ui/state/state.js';

const NOW = 1767000000000;
const DOWN = () => { throw new Failure('unreachable', "http://127.0.0.1:8823 unreachable: Couldn't connect to server"); };

describe('ledger replies read', () => {
  test('receipts: a bare list or one under "receipts", objects only; anything else is none', () => {
    const r = { receipt_id: 'r1' };
    assert.deepEqual(receiptList([r, null, 3, 'x']), [r]);
    assert.deepEqual(receiptList({ receipts: [r] }), [r]);
    for (const reply of [null, undefined, 'receipts', { receipts: 'r1' }, 7]) assert.deepEqual(receiptList(reply), []);
  });
  test('owned agents: a map, or none for a list or a scalar', () => {
    assert.deepEqual(ownedMap({ a1: 'alice' }), { a1: 'alice' });
    for (const reply of [null, [], ['a1'], 'alice']) assert.deepEqual(ownedMap(reply), {});
  });
  test('report: its day as text (a dash when absent) and its agent objects', () => {
    assert.deepEqual(reportOf({ day: 20260101, agents: [{ agent_id: 'a' }, null, 'b'] }), { day: '20260101', agents: [{ agent_id: 'a' }] });
    assert.deepEqual(reportOf({ day: 0 }), { day: '0', agents: [] });
    assert.deepEqual(reportOf(null), { day: '—', agents: [] });
  });
  test('the agent of a handle: by its handle first, then by the "veskchat:" name', () => {
    const agents = [{ agent_id: 'named', name: 'veskchat:bob' }, { agent_id: 'held', handle: 'bob' }, { agent_id: 7, handle: 'carol' }];
    assert.equal(namedAgent('bob', agents), 'held');
    assert.equal(namedAgent('bob', agents.slice(0, 1)), 'named');
    assert.equal(namedAgent('carol', agents), '', 'an id that is no text is no agent');
    assert.equal(namedAgent('dave', agents), '');
  });
});

describe('what the wallet shows: the balance and its fallbacks', () => {
  const report = [
    { agent_id: 'ag-named', name: 'veskchat:alice', balance: 900, spent_today_cents: 40, cap: 5000, open_holds: 2 },
    { agent_id: 'ag-own', name: 'alice-own', open_holds: 3 },
  ];
  const cases = [
    ['the owned agent\'s account', 'ag-own', { balance_cents: 1200, open_holds_cents: 115, spent_cents: 30, cap_cents_per_day: 9000 },
      { shown: 'ag-own', balance: 1200, holds: 115, spent: 30, cap: 9000 }],
    ['spent_today_cents and cap when the account has no spent_cents or cap_cents_per_day', 'ag-own',
      { balance_cents: 5, spent_today_cents: 4, cap: 10 }, { shown: 'ag-own', balance: 5, holds: undefined, spent: 4, cap: 10 }],
    ['an account without a balance falls back on the report\'s "veskchat:" agent, holds unknown', 'ag-own', { open_holds_cents: 9 },
      { shown: 'ag-named', balance: 900, holds: undefined, spent: 40, cap: 5000 }],
    ['no owned agent: the report\'s agent', '', null, { shown: 'ag-named', balance: 900, holds: undefined, spent: 40, cap: 5000 }],
  ];
  for (const [name, myAgent, account, want] of cases) {
    test(name, () => assert.deepEqual(walletFigures('alice', /** @type {string} */ (myAgent), account, report), want));
  }
  test('no balance anywhere: nothing known, the owned agent still shown', () => {
    assert.deepEqual(walletFigures('bob', 'ag-bob', { balance_cents: null }, report),
      { shown: 'ag-bob', balance: undefined, holds: undefined, spent: undefined, cap: undefined });
  });

  test('balance 0: 0.00, the top-up hint and no open holds, yet the holds stat reads 0.00', () => {
    assert.deepEqual(heroText({ shown: 'a', balance: 0, holds: 0, spent: undefined, cap: undefined }, 'alice'), {
      big: '0.00', badge: 'reserve-backed ✓ = AU$0.00 · top up to get started', warn: false,
      holds: 'no open holds', spend: 'AU$0.00', heldStat: '0.00',
    });
  });
  test('a balance with holds: the held line, the spend in AU$', () => {
    assert.deepEqual(heroText({ shown: 'a', balance: 2550, holds: 115, spent: 40, cap: undefined }, 'alice'), {
      big: '25.50', badge: 'reserve-backed ✓ = AU$25.50', warn: false,
      holds: '1.15 Vesks held (115% pre-auth) · auto-release ≤ 5 min', spend: 'AU$0.40', heldStat: '1.15',
    });
  });
  test('no balance: dashes and the "no claimed tallyd agent" warning', () => {
    assert.deepEqual(heroText({ shown: '', balance: undefined, holds: undefined, spent: undefined, cap: undefined }, 'bob'), {
      big: '—', badge: 'no claimed tallyd agent for @bob', warn: true, holds: '—', spend: '—', heldStat: '—',
    });
  });
  test('the report\'s open-hold count of the owned agent; 0 without one', () => {
    assert.equal(openHoldCount(report, 'ag-own'), 3);
    assert.equal(openHoldCount(report, ''), 0);
    assert.equal(openHoldCount(report, 'ag-gone'), 0);
  });
});

describe('the activity feed', () => {
  const receipts = Array.from({ length: 20 }, (_, i) => ({ receipt_id: 'r' + i, agent_id: i % 2 ? 'me' : 'other', to_agent_id: 'x' }));
  test('the shown agent\'s last 15 receipts, newest first; all agents\' when none is shown', () => {
    assert.deepEqual(feedReceipts(receipts, 'me').map((r) => r.receipt_id), ['r19', 'r17', 'r15', 'r13', 'r11', 'r9', 'r7', 'r5', 'r3', 'r1']);
    const all = feedReceipts(receipts, '');
    assert.equal(all.length, 15);
    assert.equal(all[0].receipt_id, 'r19');
    assert.equal(all[14].receipt_id, 'r5');
  });
  const rows = [
    ['an incoming transfer: a plus sign and the sender behind a left arrow',
      { kind: 'transfer', agent_id: 'sender-agent-0123456789', to_agent_id: 'me', cents: 250 },
      { incoming: true, amount: '+2.50 Vesks', label: '← sender-agent-0…' }],
    ['an outgoing transfer: the recipient behind a right arrow',
      { kind: 'transfer', agent_id: 'me', to_agent_id: 'bob-agent', cents: 100 }, { incoming: false, amount: '1.00 Vesks', label: '→ bob-agent' }],
    ['a settle with its hold id, counted in actual_cents',
      { kind: 'settle', agent_id: 'me', actual_cents: 75, hold_id: 'hold-0123456789abc' }, { incoming: false, amount: '0.75 Vesks', label: 'settle hold-0123456…' }],
    ['no kind reads as settle', { agent_id: 'me', cents: 1 }, { incoming: false, amount: '0.01 Vesks', label: 'settle' }],
  ];
  for (const [name, r, want] of rows) {
    test(name, () => {
      const e = feedEntry(/** @type {any} */ ({ receipt_id: 'rcpt-0123456789abcdef0123', settled_at: NOW - 120000, ...r }), 'me', NOW);
      assert.deepEqual({ incoming: e.incoming, amount: e.amount, label: e.label }, want);
      assert.equal(e.id, 'rcpt-0123456789abcdef0123');
      assert.equal(e.idShort, 'rcpt-01234…cdef0123');
      assert.equal(e.age, '2m');
    });
  }
});

describe('a move whose answer was lost, looked for among the receipts', () => {
  const agents = [{ agent_id: 'ag-bob', handle: 'bob' }, { agent_id: 'ag-alice-named', name: 'veskchat:alice' }];
  const owned = { 'ag-alice': 'alice' };
  const sought = { kind: /** @type {const} */ ('transfer'), from: 'alice', to: 'bob', cents: 250, memo: 'tea', started: NOW, known: new Set(['old']) };
  const base = { kind: 'transfer', agent_id: 'ag-alice', to_agent_id: 'ag-bob', cents: 250, memo: 'tea', settled_at: NOW + 500 };
  test('the new receipt of the same agents, amount and memo is found', () => {
    assert.equal(matchMove(sought, [{ ...base, receipt_id: 'new' }], agents, owned)?.receipt_id, 'new');
  });
  const misses = [
    ['one seen before it left', { receipt_id: 'old' }],
    ['another memo', { receipt_id: 'n', memo: 'coffee' }],
    ['another amount', { receipt_id: 'n', cents: 251 }],
    ['another payee', { receipt_id: 'n', to_agent_id: 'ag-carol' }],
    ['settled over a second before it started', { receipt_id: 'n', settled_at: NOW - 1001 }],
    ['a top-up', { receipt_id: 'n', kind: 'topup' }],
  ];
  for (const [name, change] of misses) {
    test('not ' + name, () => assert.equal(matchMove(sought, [{ ...base, ...change }], agents, owned), null));
  }
  test('a ledger counting seconds is read as seconds; a second of slack', () => {
    assert.ok(matchMove(sought, [{ ...base, receipt_id: 's', settled_at: NOW / 1000 - 1 }], agents, owned));
  });
  test('the sender without an owned agent is its ledger agent; a top-up is the credit of that agent', () => {
    const mint = { kind: /** @type {const} */ ('topup'), from: 'alice', cents: 500, started: NOW, known: new Set() };
    const credit = { kind: 'topup', agent_id: 'ag-alice-named', cents: 500, settled_at: NOW, receipt_id: 't' };
    assert.equal(matchMove(mint, [credit], agents, {})?.receipt_id, 't');
    assert.equal(matchMove(mint, [{ ...credit, to_agent_id: 'ag-bob' }], agents, {}), null);
  });
  test('an unknown payee finds nothing', () => {
    assert.equal(matchMove({ ...sought, to: 'nobody' }, [{ ...base, receipt_id: 'n' }], agents, owned), null);
  });
});

describe('ledger service', () => {
  const wallet = (over = {}) => ({
    owned_agent_ids: () => ({ 'ag-a': 'alice', 'ag-z': 'zed' }),
    tallyd_report: () => ({ day: 12, agents: [{ agent_id: 'ag-a', open_holds: 1 }, { agent_id: 'ag-n', name: 'veskchat:nia', balance: 70 }] }),
    tallyd_receipts: () => ({ receipts: [{ receipt_id: 'w1', agent_id: 'ag-a' }, null] }),
    tallyd_account: () => ({ balance_cents: 1500, open_holds_cents: 115 }),
    ...over,
  });

  test('the wallet is read in the ledger\'s order, with the settings\' ledger, and the owned map kept for the page', async () => {
    const calls = fakeBridge(wallet());
    const r = await loadWallet('alice');
    assert.deepEqual(calls.map((c) => c.name), ['owned_agent_ids', 'tallyd_report', 'tallyd_receipts', 'tallyd_account']);
    assert.deepEqual(calls[3].args, { tallyd: S.tallyd, agentId: 'ag-a' });
    assert.equal(calls[1].args.tallyd, S.tallyd);
    assert.ok(r.ok);
    assert.equal(r.value.myAgent, 'ag-a');
    assert.equal(r.value.day, '12');
    assert.deepEqual(r.value.receipts, [{ receipt_id: 'w1', agent_id: 'ag-a' }]);
    assert.deepEqual(r.value.figures, { shown: 'ag-a', balance: 1500, holds: 115, spent: undefined, cap: undefined });
    assert.equal(r.value.hero.big, '15.00');
    assert.equal(r.value.openHolds, 1);
    assert.deepEqual(page.ownedAgents, { 'ag-a': 'alice', 'ag-z': 'zed' });
  });
  test('a handle without an owned agent asks no account and shows the report\'s agent', async () => {
    const calls = fakeBridge(wallet());
    const r = await loadWallet('nia');
    assert.ok(!calls.some((c) => c.name === 'tallyd_account'));
    assert.ok(r.ok);
    assert.deepEqual(r.value.figures, { shown: 'ag-n', balance: 70, holds: undefined, spent: undefined, cap: undefined });
  });
  test('the first failure ends the read and keeps its kind and words', async () => {
    const calls = fakeBridge(wallet({ tallyd_receipts: DOWN }));
    const r = await loadWallet('alice');
    assert.deepEqual(r, { ok: false, kind: 'unreachable', error: "http://127.0.0.1:8823 unreachable: Couldn't connect to server" });
    assert.equal(calls.at(-1).name, 'tallyd_receipts');
    fakeBridge(wallet({ tallyd_account: () => { throw new Failure('bad_reply', 'not JSON'); } }));
    assert.deepEqual(await loadWallet('alice'), { ok: false, kind: 'bad_reply', error: 'not JSON' });
  });

  test('agents: owned map and report together; the owned map\'s failure comes first', async () => {
    fakeBridge(wallet());
    const r = await loadAgents();
    assert.ok(r.ok);
    assert.deepEqual(r.value.owned, { 'ag-a': 'alice', 'ag-z': 'zed' });
    assert.equal(r.value.report.agents.length, 2);
    fakeBridge(wallet({ owned_agent_ids: () => { throw new Failure('tool_failed', 'no tool'); }, tallyd_report: DOWN }));
    assert.deepEqual(await loadAgents(), { ok: false, kind: 'tool_failed', error: 'no tool' });
  });
  test('revoke and restore send the agent and the flag', async () => {
    const calls = fakeBridge({ tallyd_revoke: () => ({ ok: true }) });
    assert.deepEqual(await setAgentRevoked('ag-a', true), { ok: true, value: null });
    assert.deepEqual(await setAgentRevoked('ag-a', false), { ok: true, value: null });
    assert.deepEqual(calls.map((c) => c.args), [{ tallyd: S.tallyd, agentId: 'ag-a', revoked: true }, { tallyd: S.tallyd, agentId: 'ag-a', revoked: false }]);
  });

  test('a transfer sends its handles, cents and memo and gives the answer read', async () => {
    const calls = fakeBridge({ tallyd_transfer: () => ({ cents: 250, receipt_id: 'rt' }) });
    assert.deepEqual(await transfer({ from: 'alice', to: 'bob', cents: 250, memo: 'tea' }), { ok: true, value: { cents: 250, receipt_id: 'rt' } });
    assert.deepEqual(calls[0].args, { tallyd: S.tallyd, fromHandle: 'alice', toHandle: 'bob', cents: 250, memo: 'tea' });
    fakeBridge({ tallyd_transfer: () => 'sent' });
    assert.deepEqual(await transfer({ from: 'alice', to: 'bob', cents: 1, memo: '' }), { ok: true, value: { cents: null, receipt_id: '' } });
  });
  test('a transfer in doubt is found among the receipts it did not see before it left, once', async () => {
    const agents = [{ agent_id: 'ag-bob', handle: 'bob' }];
    const before = [{ receipt_id: 'seen-1', kind: 'transfer', agent_id: 'ag-a', to_agent_id: 'ag-bob', cents: 300, memo: '', settled_at: Date.now() + 5000 }];
    const world = {
      owned_agent_ids: () => ({ 'ag-a': 'alice' }),
      tallyd_report: () => ({ day: 1, agents }),
      tallyd_receipts: () => before,
      tallyd_account: () => ({ balance_cents: 1 }),
      tallyd_transfer: () => { throw new Failure('outcome_unknown', 'the answer was lost'); },
    };
    fakeBridge(world);
    assert.ok((await loadWallet('alice')).ok);
    const r = await transfer({ from: 'alice', to: 'bob', cents: 300, memo: '' });
    assert.equal(r.ok, false);
    assert.equal(r.kind, 'outcome_unknown');
    assert.ok(r.sought.known.has('seen-1'), 'what the wallet had seen cannot be this move');
    assert.equal(await findMove(r.sought), null, 'the only matching receipt was there before');
    before.push({ ...before[0], receipt_id: 'landed', settled_at: Date.now() });
    assert.equal((await findMove(r.sought))?.receipt_id, 'landed');
    const again = await transfer({ from: 'alice', to: 'bob', cents: 300, memo: '' });
    assert.equal(again.ok ? null : await findMove(again.sought), null, 'a receipt matched once is not matched to a later move');
  });
  test('a lookup the ledger cannot answer finds nothing', async () => {
    fakeBridge({ owned_agent_ids: () => ({}), tallyd_report: DOWN });
    assert.equal(await findMove({ kind: 'topup', from: 'alice', cents: 5, started: 0, known: new Set() }), null);
  });
  test('a top-up sends the handle and cents; a refusal keeps its kind', async () => {
    const calls = fakeBridge({ tallyd_topup: () => ({ topped_up_cents: 500 }) });
    assert.deepEqual(await topUp({ handle: 'alice', cents: 500 }), { ok: true, value: { topped_up_cents: 500 } });
    assert.deepEqual(calls[0].args, { tallyd: S.tallyd, handle: 'alice', cents: 500 });
    fakeBridge({ tallyd_topup: () => { throw new Failure('refused', 'agent revoked'); } });
    const r = await topUp({ handle: 'alice', cents: 500 });
    assert.deepEqual([r.ok, r.kind, r.error, r.sought.kind, r.sought.cents], [false, 'refused', 'agent revoked', 'topup', 500]);
  });
});

describe('market service', () => {
  test('providers and jobs: the settings\' market, objects of a list only', async () => {
    const calls = fakeBridge({ market_providers: () => [{ id: 'p1' }, null, 'p2'], market_jobs: () => ({ jobs: [] }) });
    assert.deepEqual(await providers(), { ok: true, value: [{ id: 'p1' }] });
    assert.deepEqual(await jobs(), { ok: true, value: [] });
    assert.deepEqual(calls.map((c) => c.args), [{ market: S.market }, { market: S.market }]);
  });
  test('a failed list keeps its kind', async () => {
    fakeBridge({ market_providers: () => { throw new Failure('timeout', 'timed out after 5 s'); } });
    const r = await providers();
    assert.deepEqual(r, { ok: false, kind: 'timeout', error: 'timed out after 5 s' });
    assert.ok(!r.ok && isOffline(r.kind));
  });
  test('a purchase sends its order to the settings\' market; a reply that is no object reads as {}', async () => {
    const order = { buyer: 'vesk-wallet:alice', providerId: 'p1', kind: 'render', units: 3, specJson: '{}' };
    const calls = fakeBridge({ market_buy: () => 'done' });
    assert.deepEqual(await buy(order), { ok: true, value: {} });
    assert.deepEqual(calls[0].args, { market: S.market, ...order });
  });
  test('probes: each URL once, all at once, each outcome with its kind', async () => {
    const calls = fakeBridge({
      relay_probe: (a) => {
        if (a.url.endsWith(':1')) return { status: 'ok' };
        throw new Failure(a.url.endsWith(':2') ? 'unreachable' : 'bad_reply', 'no ' + a.url);
      },
    });
    const got = await probeAll(['http://h:1', 'http://h:2', 'http://h:1', 'http://h:3']);
    assert.equal(calls.length, 3);
    assert.deepEqual([...got], [
      ['http://h:1', { ok: true, value: { status: 'ok' } }],
      ['http://h:2', { ok: false, kind: 'unreachable', error: 'no http://h:2' }],
      ['http://h:3', { ok: false, kind: 'bad_reply', error: 'no http://h:3' }],
    ]);
  });
});

describe('compute texts', () => {
  test('board: reputation, jobs and earnings with dashes and zeros for what is absent; the stake only when staked', () => {
    assert.deepEqual(boardStats({ reputation: 4.5, jobs_done: 12, earnings_cents: 1234, description: 'GPU', stake_cents: 500 }),
      { line: 'rep 4.5 · 12 jobs · earned 12.34 Vesks', desc: 'GPU · staked 5.00 Vesks' });
    assert.deepEqual(boardStats({ stake_cents: 0 }), { line: 'rep — · 0 jobs · earned 0.00 Vesks', desc: '' });
  });
  const job = {
    job_id: 'job-7', provider: 'render-farm', kind: 'render', actual_cents: 345, fee_cents: 12, metrics: { frames: 30, note: '"q"' },
    receipt: 'rc-1', ts: NOW / 1000 - 7200, output: 'x'.repeat(40),
    anchor: { tx: '0x' + 'ab'.repeat(20), object_id: 'obj-1', sha256: 'f'.repeat(64) },
  };
  test('a job row: head, amount, kind with metrics and age, anchor and output cut', () => {
    assert.deepEqual(jobLines(job, NOW), {
      head: 'job-7 · render-farm', amount: '3.45 Vesks',
      line: 'render · {"frames":30,"note":"\\"q\\""} · 2h',
      anchor: 'tx 0xababababab…abababab… · out ' + 'x'.repeat(28) + '…',
    });
  });
  test('the result box of a purchase, and dashes for an answer without receipt or anchor', () => {
    assert.deepEqual(purchaseLines(job), [
      '✓ job-7 — 3.45 Vesks settled (= AU$3.45)',
      'provider render-farm · {"frames":30,"note":"\\"q\\""}',
      'receipt rc-1 · gateway fee 0.12 Vesks',
      'anchor tx 0xabababababab…ababababab',
      'object obj-1 · sha256 ffffffffff…ffffffff…',
    ]);
    assert.deepEqual(purchaseLines({ job_id: 'j', provider: 'p' }).slice(1), [
      'provider p · {}', 'receipt — · gateway fee 0.00 Vesks', 'anchor tx ', 'object — · sha256 …',
    ]);
  });
});

describe('network rules', () => {
  const statuses = [
    ['a row without URL rides its port', { url: null, port: 7, dir: 'd' }, undefined, { dot: 'na', label: 'no HTTP — :7' }],
    ['a row without URL or port rides its directory', { url: null, port: null, dir: 'tools/x' }, true, { dot: 'na', label: 'no HTTP — rides tools/x' }],
    ['not probed yet', { url: 'http://a', port: 1, dir: '' }, undefined, { dot: 'unk', label: 'unknown' }],
    ['answered', { url: 'http://a', port: 1, dir: '' }, true, { dot: 'live', label: 'live' }],
    ['a fleet row that did not answer', { url: 'http://a', port: 1, dir: '', fleet: true }, false, { dot: 'down', label: 'unreachable from this device' }],
    ['another row that did not answer', { url: 'http://a', port: 1, dir: '' }, false, { dot: 'down', label: 'down' }],
  ];
  for (const [name, row, ok, want] of statuses) {
    test('card: ' + name, () => {
      const st = cardStatus(/** @type {any} */ (row), /** @type {boolean | undefined} */ (ok));
      assert.deepEqual({ dot: st.dot, label: st.label }, want);
    });
  }
  const urls = { tallyd: 'http://127.0.0.1:8823', market: 'http://127.0.0.1:8824' };
  test('tunnels: one relay, or a second counted as a fleet row unless it is on 127.0.0.1', () => {
    assert.deepEqual(tunnels({ ...urls, relay: '' }, 'http://def').map((t) => t.name + ' ' + t.url),
      ['Chat tunnel http://def', 'Money tunnel http://127.0.0.1:8823', 'Chain tunnel http://127.0.0.1:9000', 'Bridge http://127.0.0.1:8837']);
    const two = tunnels({ ...urls, relays: ['http://127.0.0.1:8830', 'http://10.0.0.9:8830'] }, 'http://def');
    assert.deepEqual([two[1].name, two[1].fleet], ['Chat tunnel (2nd relay)', true]);
    assert.equal(tunnels({ ...urls, relays: ['http://a', 'http://127.0.0.1:9'] }, 'x')[1].fleet, false);
    assert.equal(tunnelTarget(two[0]), '127.0.0.1:8830');
    assert.equal(tunnelTarget(two[3]), '127.0.0.1:9000 · Ruzededi consensus');
  });
  test('own services offline by their probes\' kinds: unreachable and timeout, not a bad answer, not unprobed', () => {
    const own = ownServices({ ...urls, relays: ['http://r1/', 'http://r2'] }, 'x');
    assert.deepEqual(own.map((s) => s.name), ['the ledger (tallyd)', 'relay 1', 'relay 2', 'the compute market (vmarket)']);
    const outcomes = new Map([
      ['http://127.0.0.1:8823', { ok: false, kind: 'timeout', error: 'timed out' }],
      ['http://r1', { ok: false, kind: 'unreachable', error: 'refused connection' }],
      ['http://r2', { ok: false, kind: 'bad_reply', error: 'unreachable, it says' }],
      ['http://127.0.0.1:8824', { ok: true }],
    ]);
    assert.deepEqual(offlineOwn(own, outcomes), { service: 'the ledger (tallyd) and relay 1', detail: 'timed out · refused connection' });
    assert.equal(offlineOwn(own, new Map([['http://r2', { ok: false, kind: 'refused', error: 'unreachable' }]])), null);
    assert.equal(offlineOwn(own, new Map()), null);
  });
  test('summary: reachable of probeable, and every row', () => {
    const rows = [{ url: 'http://a/' }, { url: 'http://b' }, { url: null }];
    assert.equal(netSummary(rows, new Map([['http://a', true], ['http://b', false]])), '1/2 reachable · 3 services');
  });
});

describe('exchange service', () => {
  test('status: defaults for the venue\'s info, pools that are no object as none, journal objects only', async () => {
    fakeBridge({ exch_status: () => ({ pool: { pool_id: 1, exists: true }, pool2: 'none', trades: [{ kind: 'swap' }, null] }) });
    assert.deepEqual(await venueStatus(), {
      ok: true,
      value: { info: { service: 'veskx exchange', phase: 'PAPER', escrow: '?' }, pool: { pool_id: 1, exists: true }, pool2: null, trades: [{ kind: 'swap' }] },
    });
    fakeBridge({ exch_status: () => ({ info: { service: 'veskx', phase: 'LIVE', escrow_agent_id: 'esc-1' } }) });
    const r = await venueStatus();
    assert.ok(r.ok);
    assert.equal(venueTitle(r.value.info), 'veskx — LIVE · escrow esc-1');
    assert.deepEqual(r.value.trades, []);
  });
  test('balances: every member a number, 0 when absent or not one', async () => {
    const calls = fakeBridge({ exch_balances: () => ({ vesks_cents: 1250, vaud_cents: '99', wbtc_sats: null, lp_shares: 'many', wbtc_lp_shares: 3 }) });
    const r = await balances('alice');
    assert.deepEqual(calls[0].args, { me: 'alice' });
    assert.deepEqual(r, { ok: true, value: { vesks_cents: 1250, vaud_cents: 99, wbtc_sats: 0, lp_shares: 0, wbtc_lp_shares: 3, pending_unwrap_sats: 0 } });
    assert.ok(r.ok);
    assert.deepEqual(balanceRows(r.value).map((x) => [x.name, x.value, x.sub]), [
      ['VESKS', '12.50 Vesks', 'deposits ride tallyd → escrow memo'],
      ['vAUD', '0.99 vAUD', 'PAPER — operator-minted claim'],
      ['wBTC', '0 sats', 'PAPER — placeholder custody'],
      ['LP shares', '0', '+ 3 wbtc-pool'],
    ]);
    assert.equal(subledgerText(r.value), 'sub-ledger: 12.50 VESKS · 0.99 vAUD · 0 sats');
  });
  test('an unwrap waiting for the operator adds its row', () => {
    const rows = balanceRows({ vesks_cents: 0, vaud_cents: 0, wbtc_sats: 0, lp_shares: 2, wbtc_lp_shares: 0, pending_unwrap_sats: 1500 });
    assert.deepEqual(rows.slice(3).map((x) => [x.name, x.value, x.sub]), [['LP shares', '2', 'vAUD pool'], ['unwrap queued', '1,500 sats', 'awaiting operator approval']]);
  });
  test('a balances failure of kind timeout counts as offline whatever its words', async () => {
    fakeBridge({ exch_balances: () => { throw new Failure('timeout', 'the client gave up'); } });
    const r = await balances('alice');
    assert.ok(!r.ok && isOffline(r.kind));
    fakeBridge({ exch_balances: () => { throw new Failure('tool_failed', 'veskx unreachable or timed out'); } });
    const words = await balances('alice');
    assert.ok(!words.ok && !isOffline(words.kind), 'the words do not decide');
  });
  test('quote and swap: no pool is null, no guard is null, and the reply is an object', async () => {
    const calls = fakeBridge({ exch_quote: () => null, exch_swap: () => ({ status: 'ok', trade_id: 't1' }) });
    assert.deepEqual(await quote({ asset: 'vaud', native: 150, pool: '' }), { ok: true, value: {} });
    assert.deepEqual(await swap({ asset: 'vesks', native: 100, guard: null, pool: 'wbtc', me: 'alice' }), { ok: true, value: { status: 'ok', trade_id: 't1' } });
    assert.deepEqual(calls.map((c) => c.args), [
      { inAsset: 'vaud', amount: 150, pool: null },
      { inAsset: 'vesks', amount: 100, minOut: null, pool: 'wbtc', me: 'alice' },
    ]);
  });
  test('a swap whose answer was lost keeps the kind that says it may have gone through', async () => {
    fakeBridge({ exch_swap: () => { throw new Failure('outcome_unknown', 'lost'); } });
    assert.deepEqual(await swap({ asset: 'vesks', native: 1, guard: 5, pool: '', me: 'a' }), { ok: false, kind: 'outcome_unknown', error: 'lost' });
  });
  test('wrap: the proof and the wBTC balance, with their defaults', async () => {
    const calls = fakeBridge({ exch_wrap: () => ({}) });
    assert.deepEqual(await wrap({ sats: 2000, me: 'alice' }), { ok: true, value: { proof: 'proof:paper', wbtc_sats: 0 } });
    assert.deepEqual(calls[0].args, { sats: 2000, me: 'alice' });
    fakeBridge({ exch_wrap: () => ({ proof: 'proof:x', wbtc_sats: 2000 }) });
    assert.deepEqual(await wrap({ sats: 2000, me: 'alice' }), { ok: true, value: { proof: 'proof:x', wbtc_sats: 2000 } });
  });
});

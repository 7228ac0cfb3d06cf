// The wallet tab against a small stateful fake ledger behind a fake host.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { autoAnswerDialogs } from './lib/dialog.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { callNames, openPage, startBrowser, startPageServer, until } from './shell_harness.mjs';

/** A tiny ledger: agents by handle, balances, receipts in settle order. */
class FakeLedger {
  constructor({ owned = { 'ag-alice': 'alice' }, registry = { alice: 'ag-alice', bob: 'ag-bob' } } = {}) {
    this.owned = owned;
    this.registry = registry;
    this.accounts = {};
    for (const id of Object.values(registry)) this.accounts[id] = { balance: 0, holds: 0, spent: 0 };
    this.receipts = [];
    this.reportExtra = [];
    this.failures = {};
  }

  receipt(fields) {
    const r = { receipt_id: `rcpt-${String(this.receipts.length + 1).padStart(4, '0')}-0123456789abcdef`, settled_at: Date.now(), ...fields };
    this.receipts.push(r);
    return r;
  }

  host() {
    return (name, args) => {
      if (this.failures[name]) throw this.failures[name];
      switch (name) {
        case 'vault_status': return { vault_exists: false };
        case 'list_identities': return ['alice'];
        case 'my_id_code': return { handle: 'alice', code: 'plim-ab3d-7q', fingerprint: 'ABCD EFGH IJ' };
        case 'svc_status': return { tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: true, info: {} } };
        case 'relay_probe': return {};
        case 'owned_agent_ids': return this.owned;
        case 'tallyd_report': return {
          day: 12,
          agents: Object.entries(this.accounts).map(([id, a]) => ({
            agent_id: id, name: 'veskchat:' + id.slice(3), balance: a.balance, spent_today_cents: a.spent, cap: 10000, open_holds: a.openCount ?? 0,
          })).concat(this.reportExtra),
        };
        case 'tallyd_receipts': return { receipts: this.receipts };
        case 'tallyd_account': {
          const a = this.accounts[args.agentId];
          if (!a) throw 'tallyd 404: unknown agent';
          return { balance_cents: a.balance, open_holds_cents: a.holds, spent_cents: a.spent, cap_cents_per_day: 10000 };
        }
        case 'tallyd_topup': {
          if (args.cents < 1) throw 'cents must be positive';
          const id = this.registry[args.handle];
          this.accounts[id].balance += args.cents;
          this.receipt({ agent_id: id, kind: 'topup', cents: args.cents });
          return { topped_up_cents: args.cents, agent_id: id };
        }
        case 'tallyd_transfer': {
          if (args.cents < 1) throw 'cents must be positive';
          const from = this.registry[args.fromHandle];
          const to = this.registry[args.toHandle];
          if (!to) throw 'by-handle lookup returned no agent_id';
          if (this.accounts[from].balance < args.cents) throw 'tallyd 402: insufficient balance';
          this.accounts[from].balance -= args.cents;
          this.accounts[from].spent += args.cents;
          this.accounts[to].balance += args.cents;
          const r = this.receipt({ agent_id: from, to_agent_id: to, kind: 'transfer', cents: args.cents, memo: args.memo });
          return { ok: true, cents: args.cents, receipt_id: r.receipt_id };
        }
        default: throw name + ' is not available in this build yet';
      }
    };
  }
}

/** @param {import('playwright-core').Page} page */
const view = (page) => page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  return {
    bal: t('bal-big'),
    badge: t('bal-badge'),
    holds: t('holds-body'),
    spend: t('wl-stat-spend'),
    statHolds: t('wl-stat-holds'),
    receipts: t('wl-stat-receipts'),
    feed: [...document.querySelectorAll('#feed > li')].map((li) =>
      [...li.children].map((c) => c.textContent).join(' | ') || li.textContent),
  };
});

/** @param {import('playwright-core').Page} page */
const toastNow = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  return t.classList.contains('show') ? { text: t.textContent, err: t.classList.contains('err'), okay: t.classList.contains('okay') } : null;
});

describe('wallet view', () => {
  let server;
  let browser;
  let ledger;
  before(async () => {
    server = await startPageServer();
    browser = await startBrowser();
  });
  after(async () => {
    await browser.close();
    await server.close();
  });
  beforeEach(() => {
    ledger = new FakeLedger();
  });

  /**
   * Opens the wallet and waits for its first refreshes: the start's and the
   * tab's run side by side, and both have ended. Every review of a send or a
   * mint is agreed to (what it says is money_review's to check).
   */
  async function openWallet(opts = {}) {
    const opened = await openPage(browser.context, server.url, { host: ledger.host(), ...opts });
    assert.equal(opened.route, 'main');
    autoAnswerDialogs(opened.page, () => true);
    await until(async () => (await opened.page.textContent('#wl-stat-receipts')) !== '—');
    await hostIdle(opened.page);
    return opened;
  }

  /** Clicks a button and waits for the next toast (the page clears the old one first). */
  async function clickForToast(page, selector) {
    await page.evaluate(() => { document.getElementById('toast').className = ''; });
    await page.click(selector);
    await until(async () => (await toastNow(page)) !== null);
    return toastNow(page);
  }

  test('a fresh account reads zero with the top-up hint and no activity', async () => {
    const { page, problems } = await openWallet();
    assert.deepEqual(await view(page), {
      bal: '0.00',
      badge: 'reserve-backed ✓ = AU$0.00 · top up to get started',
      holds: 'no open holds',
      spend: 'AU$0.00',
      statHolds: '0.00',
      receipts: '0',
      feed: ['no activity yet'],
    });
    assert.equal(await page.textContent('#me-agent'), 'ag-alice');
    assert.equal(await page.textContent('#agents-day'), 'day 12');
    const agentRow = await page.evaluate(() => [...document.querySelectorAll('#cx-body .cx-row')]
      .map((r) => r.textContent).find((t) => t.startsWith('agent')));
    assert.equal(agentRow, 'agentag-alice', 'the context card shows the agent found by the refresh');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a top-up and a transfer show up in the balance and the feed, newest first', async () => {
    const { page, calls, problems } = await openWallet();
    await page.fill('#topup-amt', '12.5');
    assert.deepEqual(await clickForToast(page, '#btn-topup'),
      { text: 'minted +12.50 Vesks (= AU$12.50, paper)', err: false, okay: true });
    await until(async () => (await view(page)).bal === '12.50');
    assert.equal(await page.inputValue('#topup-amt'), '');

    await page.fill('#send-to', '  @Bob ');
    await page.fill('#send-amt', '2.675');
    await page.fill('#send-memo', ' rent ');
    assert.deepEqual(await clickForToast(page, '#btn-send'),
      { text: 'sent 2.68 Vesks (= AU$2.68) → @bob · rcpt-0002-0123456789abcdef', err: false, okay: true });
    const sent = calls.find((c) => c.name === 'tallyd_transfer').args;
    assert.deepEqual(sent, { tallyd: 'http://127.0.0.1:8823', fromHandle: 'alice', toHandle: 'bob', cents: 268, memo: 'rent' });
    assert.deepEqual([await page.inputValue('#send-to'), await page.inputValue('#send-amt'), await page.inputValue('#send-memo')],
      ['  @Bob ', '', '']);

    await until(async () => (await view(page)).bal === '9.82');
    const v = await view(page);
    assert.equal(v.badge, 'reserve-backed ✓ = AU$9.82');
    assert.equal(v.spend, 'AU$2.68');
    assert.equal(v.receipts, '2');
    assert.deepEqual(v.feed, [
      '2.68 Vesks | → ag-bob | rcpt-0002-…89abcdef | now',
      '12.50 Vesks | topup | rcpt-0001-…89abcdef | now',
    ]);

    // Bob pays back; a refresh shows it on top with a plus sign and a left arrow.
    ledger.accounts['ag-bob'].balance -= 100;
    ledger.accounts['ag-alice'].balance += 100;
    ledger.receipt({ agent_id: 'ag-bob', to_agent_id: 'ag-alice', kind: 'transfer', cents: 100, settled_at: Date.now() - 5 * 60_000 });
    await page.click('#btn-refresh-wallet');
    await until(async () => (await view(page)).bal === '10.82');
    assert.equal((await view(page)).feed[0], '+1.00 Vesks | ← ag-bob | rcpt-0003-…89abcdef | 5m');
    assert.deepEqual(problems, []);
    await page.close();
  });

  const amounts = [['1.005', 100], ['0.01', 1], ['19.99', 1999]];
  for (const [typed, cents] of amounts) {
    test(`sending ${typed} Vesks sends ${cents} cents`, async () => {
      ledger.accounts['ag-alice'].balance = 5000;
      const { page, calls } = await openWallet();
      await page.fill('#send-to', 'bob');
      await page.fill('#send-amt', typed);
      await clickForToast(page, '#btn-send');
      assert.equal(calls.find((c) => c.name === 'tallyd_transfer').args.cents, cents);
      await page.close();
    });
  }

  test('bad input toasts without a host call; host errors show as error toasts', async () => {
    const { page, calls } = await openWallet();
    const bad = [['', '5'], ['bob', ''], ['bob', '0'], ['@', '1'], ['bob', 'abc']];
    for (const [to, amt] of bad) {
      await page.fill('#send-to', to);
      await page.evaluate((v) => { document.getElementById('send-amt').value = v; }, amt);
      assert.deepEqual(await clickForToast(page, '#btn-send'),
        { text: 'need recipient handle + Vesks amount', err: true, okay: false }, `${to}/${amt}`);
    }
    await page.fill('#topup-amt', '0');
    assert.deepEqual(await clickForToast(page, '#btn-topup'), { text: 'need a Vesks amount', err: true, okay: false });
    await hostIdle(page);
    const names = callNames(calls);
    assert.ok(!names.includes('tallyd_transfer') && !names.includes('tallyd_topup'), names.join());

    await page.fill('#send-to', 'zed');
    await page.fill('#send-amt', '1');
    assert.deepEqual(await clickForToast(page, '#btn-send'),
      { text: 'by-handle lookup returned no agent_id', err: true, okay: false });
    await page.fill('#send-to', 'bob');
    assert.deepEqual(await clickForToast(page, '#btn-send'),
      { text: 'tallyd 402: insufficient balance', err: true, okay: false });
    assert.equal(await page.inputValue('#send-amt'), '1', 'a failed send keeps the amount');
    await page.fill('#send-amt', '-2');
    await clickForToast(page, '#btn-send');
    assert.equal(calls.filter((c) => c.name === 'tallyd_transfer').at(-1).args.cents, -200, 'negatives go to the host, which refuses them');
    await page.close();
  });

  test('a failing refresh blanks the headline and its tick and toasts the error cut to 160 characters', async () => {
    ledger.accounts['ag-alice'].balance = 700;
    const { page } = await openWallet();
    assert.equal((await view(page)).bal, '7.00');
    const long = 'unreachable: ' + 'x'.repeat(300);
    ledger.failures.tallyd_receipts = long;
    assert.deepEqual(await clickForToast(page, '#btn-refresh-wallet'), { text: long.slice(0, 160), err: true, okay: false });
    const v = await view(page);
    assert.equal(v.bal, '—');
    // The badge repeats the balance: with the headline blanked it shows no tick and no amount.
    assert.equal(v.badge, 'balance not loaded');
    await page.close();
  });

  test('an identity without an agent shows the unclaimed badge and every receipt', async () => {
    ledger = new FakeLedger({ owned: {}, registry: { bob: 'ag-bob', carol: 'ag-carol' } });
    ledger.receipt({ agent_id: 'ag-bob', to_agent_id: 'ag-carol', kind: 'transfer', cents: 300 });
    const { page } = await openWallet();
    const v = await view(page);
    assert.equal(v.bal, '—');
    assert.equal(v.badge, 'no claimed tallyd agent for @alice');
    assert.deepEqual([v.holds, v.spend, v.statHolds], ['—', '—', '—']);
    assert.equal(v.receipts, '1');
    assert.deepEqual(v.feed, ['3.00 Vesks | → ag-carol | rcpt-0001-…89abcdef | now']);
    await page.close();
  });

  test('without a local agent the report entry "veskchat:<handle>" is shown instead', async () => {
    ledger = new FakeLedger({ owned: {}, registry: { bob: 'ag-bob' } });
    ledger.reportExtra.push({ agent_id: 'ag-remote', name: 'veskchat:alice', balance: 500, spent_today_cents: 120, cap: 1000, open_holds: 3 });
    ledger.receipt({ agent_id: 'ag-bob', to_agent_id: 'ag-remote', kind: 'transfer', cents: 500 });
    ledger.receipt({ agent_id: 'ag-bob', kind: 'settle', actual_cents: 40, hold_id: 'hold-0123456789abcdef' });
    const { page, calls } = await openWallet();
    const v = await view(page);
    assert.deepEqual(v, {
      bal: '5.00',
      badge: 'reserve-backed ✓ = AU$5.00',
      holds: 'no open holds',
      spend: 'AU$1.20',
      statHolds: '0.00',
      receipts: '1',
      feed: ['+5.00 Vesks | ← ag-bob | rcpt-0001-…89abcdef | now'],
    });
    assert.ok(!callNames(calls).includes('tallyd_account'), 'no agent id to ask the account of');
    await page.close();
  });

  test('holds, the open-hold count and the 15-row cap of the feed', async () => {
    ledger.accounts['ag-alice'] = { balance: 10000, holds: 345, spent: 0 };
    for (let i = 0; i < 20; i++) ledger.receipt({ agent_id: 'ag-alice', kind: i % 2 ? 'settle' : undefined, cents: i + 1, hold_id: i % 2 ? 'hold-aaaaaaaaaaaaaaaa' : undefined });
    ledger.receipt({ agent_id: 'ag-bob', to_agent_id: 'ag-zed', kind: 'transfer', cents: 1 });
    const { page } = await openWallet();
    ledger.accounts['ag-alice'].openCount = 2;
    await page.click('#btn-refresh-wallet');
    await until(async () => (await view(page)).holds.includes('open holds'));
    const v = await view(page);
    assert.equal(v.holds, '3.45 Vesks held (115% pre-auth) · auto-release ≤ 5 min · 2 open holds');
    assert.equal(await page.evaluate(() => document.querySelector('#holds-body b').textContent), '2');
    assert.equal(v.statHolds, '3.45');
    assert.equal(v.receipts, '15');
    assert.equal(v.feed.length, 15);
    assert.equal(v.feed[0], '0.20 Vesks | settle hold-aaaaaaa… | rcpt-0020-…89abcdef | now');
    assert.equal(v.feed[1], '0.19 Vesks | settle | rcpt-0019-…89abcdef | now');
    assert.equal(v.feed[14], '0.06 Vesks | settle hold-aaaaaaa… | rcpt-0006-…89abcdef | now');
    await page.close();
  });

  test('a refresh that finds nothing new leaves the page untouched; a new receipt is drawn', async () => {
    ledger.accounts['ag-alice'] = { balance: 10000, holds: 345, spent: 0, openCount: 1 };
    ledger.receipt({ agent_id: 'ag-alice', kind: 'transfer', cents: 5 });
    const { page, calls } = await openWallet();
    await page.evaluate(() => {
      window.__mutations = 0;
      new MutationObserver((list) => { window.__mutations += list.length; })
        .observe(document.getElementById('tab-wallet'), { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const refreshed = async () => {
      const before = calls.filter((c) => c.name === 'tallyd_account').length;
      await page.click('#btn-refresh-wallet');
      // The account is the refresh's last question: once answered, the refresh has drawn.
      await until(() => calls.filter((c) => c.name === 'tallyd_account').length > before);
      await hostIdle(page);
    };
    await refreshed();
    await refreshed();
    assert.equal(await page.evaluate(() => window.__mutations), 0);
    assert.match((await view(page)).holds, /· 1 open hold$/);
    ledger.receipt({ agent_id: 'ag-alice', kind: 'transfer', cents: 7 });
    await refreshed();
    assert.ok(await page.evaluate(() => window.__mutations) > 0);
    const v = await view(page);
    assert.equal(v.receipts, '2');
    assert.match(v.feed[0], /^0\.07 Vesks/);
    await page.close();
  });

  test('receipt fields are shown as text, never as markup', async () => {
    ledger.receipt({ agent_id: 'ag-alice', kind: '<img src=x id=injected>', cents: 1, receipt_id: '<b id=bold>x</b>', hold_id: '"><i id=it>' });
    const { page } = await openWallet();
    assert.equal(await page.evaluate(() => document.querySelectorAll('#injected, #bold, #it').length), 0);
    assert.match((await view(page)).feed[0], /<img src=x id=injected>/);
    await page.close();
  });

  test('axe finds nothing serious on a wallet with holds, receipts and hostile texts', async () => {
    ledger.accounts['ag-alice'] = { balance: 12345, holds: 345, spent: 120, openCount: 2 };
    ledger.receipt({ agent_id: 'ag-alice', kind: '<img src=x id=injected>', cents: 1, receipt_id: '<b id=bold>x</b>' });
    ledger.receipt({ agent_id: 'ag-bob', to_agent_id: 'ag-alice', kind: 'transfer', cents: 500 });
    const { page } = await openWallet();
    await until(async () => (await view(page)).holds.includes('open holds'));
    if (process.env.VESK_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.VESK_SCREENSHOT_DIR, 'wallet.png') });
    const result = await axeResult(page, '#tab-wallet');
    const serious = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
    assert.deepEqual(serious, []);
    await page.close();
  });

  test('chips: send and top-up focus their fields, compute and swap switch tabs', async () => {
    const { page } = await openWallet();
    await page.click('#wl-chip-send');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'send-to');
    await page.click('#wl-chip-topup');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'topup-amt');
    await page.click('#wl-chip-compute');
    assert.equal(await page.evaluate(() => document.querySelector('#maincol > .active').id), 'tab-compute');
    await page.click('#sidebar [data-tab="wallet"]');
    await page.click('#wl-chip-swap');
    assert.equal(await page.evaluate(() => document.querySelector('#maincol > .active').id), 'tab-exchange');
    await page.close();
  });
});

// A fake host for the compute, agents, network and exchange tabs: the shell's
// boot answers plus a small market, ledger report and exchange whose state the
// tests set and read. Unknown commands fail the way the host's placeholders do.
import { axeResult } from './axe.mjs';
import { mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from '../shell_harness.mjs';

/** Markup a hostile service could put into any text it controls. */
export const HOSTILE = '<img src=x onerror="window.__pwned=1"><b>x</b>&amp;';

export const NOW_S = Math.floor(Date.now() / 1000);

export class FakeWorld {
  constructor() {
    this.me = 'alice';
    this.providers = [
      { id: 'pv-render', name: 'Plim Render Farm', kind: 'render', price_cents_per_unit: 12, reputation: 4.8, jobs_done: 7,
        earnings_cents: 1234, description: 'turntable renders', stake_cents: 5000 },
      { id: 'pv-llm', name: 'Tiny LLM', kind: 'inference', price_cents_per_unit: 1, reputation: null, jobs_done: 0,
        description: 'small model', stake_cents: 0 },
      { id: 'pv-free', name: 'Free Tier', kind: 'batch', price_cents_per_unit: 0, description: 'donated cycles' },
    ];
    this.jobs = [];
    /** When set, market_buy waits for this promise before answering. */
    this.buyGate = null;
    this.owned = { 'ag-alice': 'alice' };
    this.agents = [
      { agent_id: 'ag-alice', name: 'veskchat:alice', balance: 5000, spent_today_cents: 900, cap: 1000, open_holds: 1, revoked: false },
      { agent_id: 'ag-bob', name: 'veskchat:bob', balance: 250, spent_today_cents: 10, cap_cents_per_day: 10000, open_holds: 0, revoked: false },
      { agent_id: 'ag-nocap', name: 'provider:nocap', balance: 0, spent_today_cents: 3, open_holds: 0, revoked: true },
    ];
    this.day = '2026-12-15';
    this.up = new Set(['http://127.0.0.1:8823', 'http://127.0.0.1:8830', 'http://127.0.0.1:8824', 'http://127.0.0.1:9000']);
    this.probeGate = null;
    this.exchange = {
      info: { service: 'veskx', phase: 'PAPER', escrow_agent_id: 'ag_escrow' },
      pool: { pool_id: 'vaud', exists: true, pair: 'VESKS/vAUD', reserve_vesks_cents: 1000000, reserve_vaud_cents: 990000,
        k: 990000000000, swaps: 3, fee_bps: 30, price_vaud_per_vesks: 0.99 },
      pool2: { pool_id: 'wbtc', exists: true, pair: 'VESKS/wBTC', reserve_vesks_cents: 500000, reserve_wbtc_sats: 2000000,
        k: 1000000000000, swaps: 0, price_vesks_cents_per_10k_sats: 2500 },
      trades: [],
    };
    this.balances = { vesks_cents: 1250, vaud_cents: 99, wbtc_sats: 1234, lp_shares: 0, wbtc_lp_shares: 0, pending_unwrap_sats: 0 };
    this.quoteReply = { out_cents: 197, out_asset: 'vaud', fee_x10: 6, price_impact_pct: 0.02, slippage_warning: false,
      computed: 'x*y=k', min_out_suggested: 193 };
    this.swapReply = { status: 'filled', trade_id: 'tr_0001', out: 197, out_asset: 'vaud', out_cents: 197 };
    /** command name -> error text thrown instead of answering */
    this.failures = {};
  }

  host() {
    return async (name, args) => {
      if (this.failures[name]) throw this.failures[name];
      switch (name) {
        case 'vault_status': return { vault_exists: false };
        case 'list_identities': return this.me ? [this.me] : [];
        case 'my_id_code': return { handle: this.me, code: 'plim-ab3d-7q', fingerprint: 'ABCD EFGH IJ' };
        case 'svc_status': return { tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: true, info: {} } };
        case 'relay_probe':
          if (this.probeGate) await this.probeGate;
          if (this.up.has(args.url)) return { ok: true };
          throw 'unreachable: connection refused';
        case 'owned_agent_ids': return this.owned;
        case 'tallyd_report': return { day: this.day, agents: this.agents };
        case 'tallyd_receipts': return [];
        case 'tallyd_account': return { balance_cents: 5000, open_holds_cents: 0, spent_cents: 0 };
        case 'tallyd_revoke': {
          const a = this.agents.find((x) => x.agent_id === args.agentId);
          if (!this.owned[args.agentId] || !a) throw 'no local secret for this agent — phase 0: the app only signs for identities it holds';
          a.revoked = args.revoked;
          return { agent_id: a.agent_id, revoked: a.revoked };
        }
        case 'market_providers': return this.providers;
        case 'market_jobs': return this.jobs;
        case 'market_buy': return this.buy(args);
        case 'exch_status': return { info: this.exchange.info, pool: this.exchange.pool, pool2: this.exchange.pool2, trades: this.exchange.trades };
        case 'exch_balances': return this.balances;
        case 'exch_quote': return this.quoteReply;
        case 'exch_swap': return this.swapReply;
        case 'exch_wrap':
          this.balances.wbtc_sats += args.sats;
          return { proof: 'proof:paper:abc', wbtc_sats: this.balances.wbtc_sats };
        default: throw name + ' is not available in this build yet';
      }
    };
  }

  async buy(args) {
    if (this.buyGate) await this.buyGate;
    const p = this.providers.find((x) => x.id === args.providerId);
    if (!p) throw '404: unknown provider';
    const job = {
      job_id: 'job_' + String(this.jobs.length + 1).padStart(4, '0'),
      provider: p.name, provider_id: p.id, kind: args.kind, units: args.units,
      actual_cents: args.units * p.price_cents_per_unit, fee_cents: Math.ceil(args.units * p.price_cents_per_unit * 0.02),
      metrics: { frames: args.units, note: 'said "hi"' }, receipt: 'rc_settle0001', ts: NOW_S,
      output: 'rendered ' + args.units + ' frames',
      anchor: { tx: '0x' + 'ab'.repeat(32), object_id: 'obj_0001', sha256: 'cd'.repeat(32) },
    };
    this.jobs.push(job);
    return job;
  }
}

/** @param {import('playwright-core').Page} page */
export const toastNow = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  if (!t.classList.contains('show')) return null;
  return { text: t.textContent, kind: t.classList.contains('err') ? 'err' : t.classList.contains('okay') ? 'okay' : '' };
});

/**
 * Clears the toast, runs an action and waits for the next toast: the one
 * seen, not a second look (a toast hides by itself a few seconds on).
 * @param {import('playwright-core').Page} page
 * @param {() => unknown} act
 */
export async function nextToast(page, act) {
  await page.evaluate(() => { document.getElementById('toast').className = ''; });
  await act();
  /** @type {{text: string, kind: string} | null} */
  let seen = null;
  await until(async () => (seen = await toastNow(page)) !== null);
  return seen;
}

/**
 * Serious or critical accessibility violations inside one tab.
 * @param {import('playwright-core').Page} page
 * @param {string} selector
 */
export async function seriousViolations(page, selector) {
  const result = await axeResult(page, selector);
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', '));
}

/** Where screenshots go: $VESK_SCREENSHOT_DIR, else a folder under the temporary directory. */
export async function shotDir() {
  const dir = process.env.VESK_SCREENSHOT_DIR || join(tmpdir(), 'vesk-shots');
  await mkdir(dir, { recursive: true });
  return dir;
}

/**
 * Whether a hostile text turned into markup anywhere in a tab or the context
 * pane (an image, a bold "x") or ran its handler.
 * @param {import('playwright-core').Page} page
 * @param {string} selector
 */
export function injected(page, selector) {
  return page.evaluate((sel) => {
    const roots = [document.querySelector(sel), document.getElementById('cx-body')];
    return Boolean(/** @type {any} */ (window).__pwned) ||
      roots.some((r) => r.querySelector('img') || [...r.querySelectorAll('b')].some((b) => b.textContent === 'x'));
  }, selector);
}

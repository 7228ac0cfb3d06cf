// Pure text helpers of the compute, agents and exchange tabs: units of a job
// spec, estimates, conversions, spending bars, exchange amounts and journal lines.
// No DOM here, so node tests import this module directly.
import { ago, aud, mid, sats, short, toCents, vaud, vesks, vesksN } from './format.js';

export const DASH = '—';

/** The market pre-authorises 115 % of the settle price. */
export const HOLD_FACTOR = 1.15;

/** @type {Record<string, string>} */
const SPEC_TEMPLATES = {
  render: '{"frames": 30, "scene": "plim-turntable", "fps": 30}',
  inference: '{"prompt": "summarise the VESKS backing model in 3 bullets", "tokens": 200}',
};

/**
 * The job spec filled into an empty job-spec field when a provider of this kind is chosen.
 * @param {unknown} kind
 * @returns {string}
 */
export function specTemplate(kind) {
  const k = String(kind);
  return Object.hasOwn(SPEC_TEMPLATES, k) ? SPEC_TEMPLATES[k] : '{}';
}

/**
 * What one unit of a provider's compute is called.
 * @param {unknown} kind
 * @param {boolean} plural
 * @returns {string}
 */
export function unitWord(kind, plural) {
  const word = kind === 'render' ? 'frame' : 'unit';
  return plural ? word + 's' : word;
}

/**
 * The units a spec asks for: its units member, else frames, else tokens; null
 * when the text is not JSON or names none of them as a positive number.
 * @param {string} text
 * @returns {number | null}
 */
export function specUnits(text) {
  let spec;
  try {
    spec = JSON.parse(text);
  } catch {
    return null;
  }
  if (!spec || typeof spec !== 'object' || Array.isArray(spec)) return null;
  for (const key of ['units', 'frames', 'tokens']) {
    if (spec[key] == null) continue;
    const n = Math.trunc(Number(spec[key]));
    return Number.isFinite(n) && n >= 1 ? n : null;
  }
  return null;
}

/**
 * The units field as an integer, or NaN when it holds none.
 * @param {string} field
 * @returns {number}
 */
function fieldUnits(field) {
  return parseInt(String(field).trim(), 10);
}

/**
 * The units a purchase asks for, and so the units its estimate prices: the
 * form field first, the job spec when the field is empty or 0; null when
 * neither gives a positive count.
 * @param {string} unitsField
 * @param {string} specText
 * @returns {number | null}
 */
export function purchaseUnits(unitsField, specText) {
  const f = fieldUnits(unitsField);
  if (!Number.isNaN(f) && f !== 0) return f >= 1 ? f : null;
  return specUnits(specText);
}

/**
 * The estimate line: the units the purchase would buy, at the hold and at the
 * settle price; a dash when there is no provider or no units to buy.
 * @param {{price_cents_per_unit?: number} | null | undefined} provider
 * @param {string} specText
 * @param {string} unitsField
 * @returns {string}
 */
export function estimateText(provider, specText, unitsField) {
  const u = purchaseUnits(unitsField, specText);
  if (!provider || u == null) return 'estimate: ' + DASH;
  const price = Number(provider.price_cents_per_unit) || 0;
  return 'estimate: ' + vesks(u * price * HOLD_FACTOR) + ' (hold) · settle ' + vesks(u * price);
}

/**
 * A picker option's text: the price from the market's numbers first, then
 * the name, so that a name such as "X — 0.01 Vesks/frame" cannot pass for it.
 * @param {{name?: string, id: string, kind?: string, price_cents_per_unit?: number}} p
 * @returns {string}
 */
export function pickerLabel(p) {
  return vesks(p.price_cents_per_unit) + '/' + unitWord(p.kind, false) + ' · ' + (p.name ?? p.id);
}

/**
 * A picker option's text for a chosen provider the market no longer lists.
 * @param {{name?: string, id: string}} p
 * @returns {string}
 */
export function goneLabel(p) {
  return 'gone · ' + (p.name ?? p.id) + ' (no longer listed)';
}

/**
 * What the user agrees to before a purchase: the units, the price and the
 * settle total market_buy will be charged (units × price), the hold, and the
 * provider named apart from the numbers.
 * @param {{id: string, name?: string, kind?: string, price_cents_per_unit?: number}} p
 * @param {number} units
 * @param {string} kind  the kind that will be sent
 * @returns {string}
 */
export function buyConfirmText(p, units, kind) {
  const price = Number(p.price_cents_per_unit) || 0;
  const total = units * price;
  return [
    'Buy ' + units + ' ' + unitWord(p.kind, units !== 1) + ' at ' + vesks(price) + '/' + unitWord(p.kind, false),
    'total ' + vesks(total) + ' (= ' + aud(total) + ') + gateway fee',
    'held until the job settles: ' + vesks(total * HOLD_FACTOR),
    '',
    'provider: ' + (p.name ?? p.id) + ' (' + p.id + ') · kind ' + kind,
  ].join('\n');
}

/**
 * Whole units an amount buys at a price; 0 when the price is 0 or less.
 * @param {number} cents
 * @param {unknown} priceCents
 * @returns {number}
 */
export function unitsFor(cents, priceCents) {
  const price = Number(priceCents);
  if (!(price > 0)) return 0;
  return Math.floor(cents / price);
}

/**
 * The converter's amount field as cents, or null when it is not a positive number.
 * @param {string} field
 * @returns {number | null}
 */
export function converterCents(field) {
  const amount = parseFloat(field);
  if (!(amount > 0) || !Number.isFinite(amount)) return null;
  return toCents(amount);
}

/**
 * JSON text of a job's metrics ({} when absent).
 * @param {unknown} metrics
 * @returns {string}
 */
export function metricsText(metrics) {
  return JSON.stringify(metrics ?? {});
}

/**
 * @typedef {object} Job
 * @property {string} [job_id]
 * @property {string} [provider]
 * @property {string} [kind]
 * @property {number} [actual_cents]
 * @property {number} [fee_cents]
 * @property {unknown} [metrics]
 * @property {string} [receipt]
 * @property {number} [ts]       seconds since the epoch
 * @property {string} [output]
 * @property {{tx?: string, object_id?: string, sha256?: string}} [anchor]
 */

/**
 * A price-board row's second and third lines: reputation, jobs and earnings;
 * the description with the stake when one is staked.
 * @param {{reputation?: number, jobs_done?: number, earnings_cents?: number, description?: string, stake_cents?: number}} p
 * @returns {{line: string, desc: string}}
 */
export function boardStats(p) {
  const stake = Number(p.stake_cents) ? ' · staked ' + vesks(p.stake_cents) : '';
  return {
    line: 'rep ' + (p.reputation ?? DASH) + ' · ' + (p.jobs_done ?? 0) + ' jobs · earned ' + vesks(p.earnings_cents ?? 0),
    desc: (p.description ?? '') + stake,
  };
}

/**
 * A job-history row's texts: the head, its amount, and two lines (kind,
 * metrics and age; the anchor tx and the output).
 * @param {Job} j
 * @param {number} [now]
 * @returns {{head: string, amount: string, line: string, anchor: string}}
 */
export function jobLines(j, now = Date.now()) {
  const anchor = j.anchor ?? {};
  return {
    head: (j.job_id ?? '') + ' · ' + (j.provider ?? ''),
    amount: vesks(j.actual_cents),
    line: (j.kind ?? '') + ' · ' + metricsText(j.metrics) + ' · ' + ago(Number(j.ts) * 1000, now),
    anchor: 'tx ' + mid(anchor.tx ?? '', 12, 8) + '… · out ' + short(j.output ?? '', 28),
  };
}

/**
 * The five lines of a settled purchase's result box.
 * @param {Job} job
 * @returns {string[]}
 */
export function purchaseLines(job) {
  const anchor = job.anchor ?? {};
  return [
    '✓ ' + job.job_id + ' — ' + vesks(job.actual_cents) + ' settled (= ' + aud(job.actual_cents) + ')',
    'provider ' + job.provider + ' · ' + metricsText(job.metrics),
    'receipt ' + (job.receipt ?? DASH) + ' · gateway fee ' + vesks(job.fee_cents ?? 0),
    'anchor tx ' + mid(anchor.tx ?? '', 14, 10),
    'object ' + (anchor.object_id ?? DASH) + ' · sha256 ' + mid(anchor.sha256 ?? '', 10, 8) + '…',
  ];
}

/**
 * Daily spending of an agent against its cap: the filled share rounded and
 * capped at 100, hot above 85. A missing cap counts as 1 cent.
 * @param {{spent_today_cents?: number, cap?: number, cap_cents_per_day?: number}} agent
 * @returns {{spent: number, cap: number, pct: number, hot: boolean}}
 */
export function spendBar(agent) {
  const spent = Number(agent.spent_today_cents) || 0;
  const cap = Number(agent.cap ?? agent.cap_cents_per_day ?? 1) || 0;
  const pct = Math.min(100, Math.round(spent / Math.max(cap, 1) * 100));
  return { spent, cap, pct, hot: pct > 85 };
}

/**
 * An error text cut to n characters (no ellipsis: the whole text is in the title).
 * @param {unknown} e
 * @param {number} n
 * @returns {string}
 */
export function cut(e, n) {
  return Array.from(String(e)).slice(0, n).join('');
}

// ---------- exchange ----------

/**
 * Decimals of each asset's display unit: Vesks and vAUD count cents, wBTC
 * whole satoshis.
 * @type {Record<string, number>}
 */
const DECIMALS = { vesks: 2, vaud: 2, wbtc: 0 };

/** The unit each asset is shown in. @type {Record<string, string>} */
const UNITS = { vesks: 'Vesks', vaud: 'vAUD', wbtc: 'sats' };

/**
 * An amount typed in the asset's display unit to its native unit: satoshis
 * for wbtc (rounded), cents otherwise.
 * @param {string} asset
 * @param {number} amount
 * @returns {number}
 */
export function toNative(asset, amount) {
  return asset === 'wbtc' ? Math.round(amount) : toCents(amount);
}

/**
 * A native amount of an asset as text in that asset's unit: the one
 * formatter every amount of the exchange tab goes through.
 * @param {unknown} asset
 * @param {unknown} n  cents of vesks or vaud, satoshis of wbtc
 * @returns {string}
 */
export function nativeText(asset, n) {
  const amount = /** @type {number} */ (n);
  if (asset === 'wbtc') return sats(amount);
  if (asset === 'vaud') return vaud(amount);
  return vesks(amount);
}

/**
 * The unit an asset's amounts are typed and shown in.
 * @param {string} asset
 * @returns {string}
 */
export function unitHint(asset) {
  return Object.hasOwn(UNITS, asset) ? UNITS[asset] : UNITS.vesks;
}

/**
 * @param {string} asset
 * @returns {number}
 */
function decimalsOf(asset) {
  return Object.hasOwn(DECIMALS, asset) ? DECIMALS[asset] : DECIMALS.vesks;
}

/**
 * A native amount as the text an amount field of the asset takes (193 cents
 * -> "1.93", 1470 sats -> "1470"); integers only, so nothing is rounded.
 * @param {string} asset
 * @param {unknown} n
 * @returns {string}
 */
export function fieldText(asset, n) {
  const v = Number(n);
  if (!Number.isSafeInteger(v)) return '';
  const d = decimalsOf(asset);
  if (d === 0) return String(v);
  const scale = 10 ** d;
  const abs = Math.abs(v);
  return (v < 0 ? '-' : '') + Math.floor(abs / scale) + '.' + String(abs % scale).padStart(d, '0');
}

/**
 * An amount typed in an asset's unit, read exactly (no floating point) into
 * its native integer: "1.5" vAUD -> 150 cents. More decimals than the asset
 * has are refused, never rounded.
 * @param {string} asset
 * @param {string} field
 * @returns {{value: number} | {error: string}}
 */
export function parseExact(asset, field) {
  const text = String(field).trim();
  const unit = unitHint(asset);
  const m = /^(\d*)(?:\.(\d*))?$/.exec(text);
  if (!m || (m[1] === '' && !m[2])) return { error: 'not an amount in ' + unit + ': ' + short(text, 24) };
  const d = decimalsOf(asset);
  const frac = m[2] ?? '';
  if (frac.length > d) {
    return { error: d === 0 ? unit + ' are whole numbers: no decimals' : unit + ' have at most ' + d + ' decimals' };
  }
  const value = Number((m[1] || '0') + frac.padEnd(d, '0'));
  if (!Number.isSafeInteger(value)) return { error: 'too large an amount of ' + unit };
  return { value };
}

/**
 * The pool a quote or swap goes to: wbtc legs trade only in the wBTC pool,
 * vAUD legs only in the vAUD pool (no pool named), Vesks where the user chose.
 * @param {string} asset
 * @param {string} venue  the selector's value
 * @returns {string}
 */
export function venueFor(asset, venue) {
  if (asset === 'wbtc') return 'wbtc';
  if (asset === 'vaud') return '';
  return venue;
}

/**
 * A service error text without its "error: " prefix.
 * @param {unknown} e
 * @returns {string}
 */
export function bareError(e) {
  return String(e).replace(/error: /i, '');
}

/**
 * Digits grouped the Australian way (1234567 -> "1,234,567").
 * @param {unknown} n
 * @returns {string}
 */
export function groupedAU(n) {
  return Number(n ?? 0).toLocaleString('en-AU');
}

/**
 * @typedef {{name: string, value: string, sub?: string}} PoolRow
 */

/**
 * The rows of one pool card.
 * @param {any} pool
 * @param {boolean} live
 * @returns {PoolRow[] | string}  rows, or the single line shown instead
 */
export function poolRows(pool, live) {
  if (!live) return '(offline) — veskx unreachable';
  if (!pool || pool.exists === false) return '(not seeded yet — pools seed from the operator side)';
  const wbtc = pool.pair === 'VESKS/wBTC';
  return [
    { name: 'reserve VESKS', value: nativeText('vesks', pool.reserve_vesks_cents) },
    wbtc
      ? { name: 'reserve wBTC', value: nativeText('wbtc', pool.reserve_wbtc_sats) }
      : { name: 'reserve vAUD', value: nativeText('vaud', pool.reserve_vaud_cents) },
    {
      name: 'price',
      // The wBTC pool prices 10k sats in Vesks cents.
      value: wbtc
        ? nativeText('vesks', pool.price_vesks_cents_per_10k_sats ?? 0) + ' / 10k sats'
        : String(pool.price_vaud_per_vesks ?? DASH) + ' vAUD / VESKS',
      sub: 'spot · constant product',
    },
    { name: 'k', value: groupedAU(pool.k), sub: 'reserves product — grows with LP fees' },
    { name: 'swaps', value: String(pool.swaps ?? 0), sub: 'fee ' + (pool.fee_bps ?? 30) + ' bps on input, all to LPs' },
  ];
}

/**
 * One journal line.
 * @param {any} t
 * @returns {string}
 */
export function tradeDescription(t) {
  const h = t.handle ? '@' + t.handle + ' ' : '';
  switch (t.kind) {
    case 'swap':
      if (t.pool === 'VESKS/wBTC') {
        return h + nativeText(t.in_asset, t.amount_in) + ' → ' +
          nativeText(t.out_asset === 'wbtc' ? 'wbtc' : 'vesks', t.out) + ' · ' + t.pool;
      }
      return h + nativeText(t.in_asset, t.in_cents) + ' → ' +
        nativeText(t.in_asset === 'vesks' ? 'vaud' : 'vesks', t.out_cents) + ' · ' + (t.pool ?? '');
    case 'deposit':
      return h + 'deposited ' + vesks(t.cents) + ' from tallyd';
    case 'vaud_mint':
      return 'vAUD paper mint ' + vaud(t.cents) + ' → ' + (t.to ?? '');
    case 'pool_seed':
      return 'pool seeded ' + vesks(t.vesks_cents) + ' + ' +
        (Number(t.vaud_cents) ? vaud(t.vaud_cents) : sats(t.wbtc_sats));
    case 'wrap':
      return h + 'wrapped ' + sats(t.sats) + ' (PAPER)';
    case 'unwrap':
    case 'unwrap_clear':
      return h + 'unwrapped ' + sats(t.sats) + ' (PAPER, ' + (t.status || t.kind) + ')';
    case 'withdrawal':
      return h + 'withdrew ' + vesks(t.cents) + ' (admin-approved)';
    default:
      return h + String(t.kind ?? '');
  }
}

/**
 * The newest n trades of an oldest-first journal, newest first.
 * @template T
 * @param {T[]} trades
 * @param {number} n
 * @returns {T[]}
 */
export function newestFirst(trades, n) {
  return trades.slice(-n).reverse();
}

/**
 * What a swap pays out, and so the asset its min-out guard counts in: Vesks
 * in gives the pool's other leg, any other asset in gives Vesks.
 * @param {string} asset  the asset in
 * @param {string} pool   the pool the swap goes to (venueFor)
 * @returns {string}
 */
export function swapOutAsset(asset, pool) {
  if (asset !== 'vesks') return 'vesks';
  return pool === 'wbtc' ? 'wbtc' : 'vaud';
}

/**
 * The output of a quote: amount, asset and text. An asset the venue names
 * that the page does not know falls back on the one the swap pays out.
 * @param {any} q
 * @param {string} inAsset
 * @param {string} pool
 * @returns {{amount: number, asset: string, text: string}}
 */
export function quoteOutput(q, inAsset, pool) {
  const amount = q.out_cents ?? q.out;
  const named = typeof q.out_asset === 'string' && Object.hasOwn(DECIMALS, q.out_asset) ? q.out_asset : '';
  const asset = named || swapOutAsset(inAsset, pool);
  return { amount, asset, text: nativeText(asset, amount) };
}

/**
 * A quote's fee, counted by the venue in tenths of the input's native unit.
 * @param {string} inAsset
 * @param {unknown} x10
 * @returns {string}
 */
export function feeText(inAsset, x10) {
  const tenths = Number(x10) || 0;
  if (inAsset === 'wbtc') return tenths / 10 + ' sats';
  return (tenths / 1000).toFixed(3) + ' ' + unitHint(inAsset);
}

/**
 * The quote's second line: fee, impact, warning and how it was computed.
 * @param {any} q
 * @param {string} inAsset
 * @returns {string}
 */
export function quoteDetail(q, inAsset) {
  let line = 'fee ' + feeText(inAsset, q.fee_x10) + ' · impact ' + (q.price_impact_pct ?? 0) + '%';
  if (q.slippage_warning === true) line += ' — ⚠ large for this pool';
  if (q.computed != null && q.computed !== '') line += ' · ' + q.computed;
  return line;
}

/**
 * The min-out guard typed in the output asset's unit, as the integer the
 * swap takes; null when empty or 0 (no guard).
 * @param {string} outAsset
 * @param {string} field
 * @returns {{guard: number | null} | {error: string}}
 */
export function minOutGuard(outAsset, field) {
  if (!String(field).trim()) return { guard: null };
  const r = parseExact(outAsset, field);
  if ('error' in r) return { error: 'min out: ' + r.error };
  return { guard: r.value > 0 ? r.value : null };
}

/**
 * The text the user confirms before a swap; both amounts in their assets'
 * units, the guard in the swap's output asset.
 * @param {{me: string, venue: string, asset: string, native: number, guard: number | null}} s
 * @returns {string}
 */
export function swapConfirmText(s) {
  return [
    'Execute PAPER swap?',
    '',
    '@' + s.me + ' · ' + (s.venue === 'wbtc' ? 'wBTC pool' : 'vAUD pool'),
    'in:  ' + nativeText(s.asset, s.native),
    'min out: ' + (s.guard == null
      ? 'none — not recommended'
      : nativeText(swapOutAsset(s.asset, s.venue), s.guard) + ' (revert + re-credit under it)'),
    '',
    'vAUD/wBTC are PAPER legs (no real AUD/BTC). Fees 0.3% to LPs.',
  ].join('\n');
}

/**
 * The toast after a swap, and whether it is an error (a reverted swap).
 * @param {any} r
 * @param {string} asset
 * @param {number} native
 * @param {string} pool
 * @returns {{text: string, err: boolean}}
 */
export function swapOutcome(r, asset, native, pool) {
  if (r && r.status === 'reverted') {
    return { text: 'swap reverted (slippage) — input re-credited · ' + (r.trade_id ?? ''), err: true };
  }
  const out = quoteOutput(r ?? {}, asset, pool);
  return { text: 'swapped ' + nativeText(asset, native) + ' → ' + out.text + ' · ' + (r && r.trade_id != null ? r.trade_id : ''), err: false };
}

/**
 * The status chip's hover title while the venue answers.
 * @param {{service: string, phase: string, escrow: string}} info
 * @returns {string}
 */
export function venueTitle(info) {
  return info.service + ' — ' + info.phase + ' · escrow ' + info.escrow;
}

/**
 * @typedef {{vesks_cents: number, vaud_cents: number, wbtc_sats: number, lp_shares: number, wbtc_lp_shares: number, pending_unwrap_sats: number}} ExchangeBalances
 */

/**
 * The rows of the balances card; "unwrap queued" only while sats wait for the operator.
 * @param {ExchangeBalances} b
 * @returns {PoolRow[]}
 */
export function balanceRows(b) {
  const rows = [
    { name: 'VESKS', value: nativeText('vesks', b.vesks_cents), sub: 'deposits ride tallyd → escrow memo' },
    { name: 'vAUD', value: nativeText('vaud', b.vaud_cents), sub: 'PAPER — operator-minted claim' },
    { name: 'wBTC', value: nativeText('wbtc', b.wbtc_sats), sub: 'PAPER — placeholder custody' },
    { name: 'LP shares', value: String(b.lp_shares), sub: b.wbtc_lp_shares ? '+ ' + b.wbtc_lp_shares + ' wbtc-pool' : 'vAUD pool' },
  ];
  if (b.pending_unwrap_sats) rows.push({ name: 'unwrap queued', value: nativeText('wbtc', b.pending_unwrap_sats), sub: 'awaiting operator approval' });
  return rows;
}

/**
 * The line under the swap form.
 * @param {ExchangeBalances} b
 * @returns {string}
 */
export function subledgerText(b) {
  return 'sub-ledger: ' + vesksN(b.vesks_cents) + ' VESKS · ' + vesksN(b.vaud_cents) + ' vAUD · ' + nativeText('wbtc', b.wbtc_sats);
}

// The exchange venue's door: the exch_* commands, their replies read into
// plain values with the defaults filled. Every function resolves with an
// Outcome (the view decides by a failure's kind: a venue that cannot be
// reached, a swap or wrap in doubt), never rejects.
import { attempt } from './bridge.js';

/**
 * @template T
 * @typedef {{ok: true, value: T} | {ok: false, error: string, kind: import('./bridge.js').FailureKind}} OutcomeOf
 */

/**
 * @param {unknown} v
 * @returns {any}
 */
function objectOr(v) {
  return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
}

/**
 * @param {unknown} v
 * @returns {number}
 */
function num(v) {
  const n = Number(v ?? 0);
  return Number.isFinite(n) ? n : 0;
}

/**
 * @typedef {object} VenueStatus
 * @property {{service: string, phase: string, escrow: string}} info  with the defaults filled
 * @property {any} pool    the vAUD pool, or null
 * @property {any} pool2   the wBTC pool, or null
 * @property {any[]} trades  journal records (objects only), oldest first
 */

/**
 * Reads an exch_status reply.
 * @param {unknown} reply
 * @returns {VenueStatus}
 */
export function statusOf(reply) {
  const s = objectOr(reply);
  const info = objectOr(s.info);
  const pool = (/** @type {unknown} */ p) => (p && typeof p === 'object' ? p : null);
  return {
    info: {
      service: info.service || 'veskx exchange',
      phase: info.phase || 'PAPER',
      escrow: info.escrow_agent_id || '?',
    },
    pool: pool(s.pool),
    pool2: pool(s.pool2),
    trades: Array.isArray(s.trades) ? s.trades.filter((/** @type {unknown} */ t) => t && typeof t === 'object') : [],
  };
}

/**
 * exch_status: the venue, its two pools and its journal.
 * @returns {Promise<OutcomeOf<VenueStatus>>}
 */
export async function venueStatus() {
  const r = await attempt('exch_status', {});
  return r.ok ? { ok: true, value: statusOf(r.value) } : r;
}

/**
 * @typedef {object} Balances
 * @property {number} vesks_cents
 * @property {number} vaud_cents
 * @property {number} wbtc_sats
 * @property {number} lp_shares
 * @property {number} wbtc_lp_shares
 * @property {number} pending_unwrap_sats
 */

/**
 * Reads an exch_balances reply: every member a number, 0 when absent.
 * @param {unknown} reply
 * @returns {Balances}
 */
export function balancesOf(reply) {
  const b = objectOr(reply);
  return {
    vesks_cents: num(b.vesks_cents),
    vaud_cents: num(b.vaud_cents),
    wbtc_sats: num(b.wbtc_sats),
    lp_shares: num(b.lp_shares),
    wbtc_lp_shares: num(b.wbtc_lp_shares),
    pending_unwrap_sats: num(b.pending_unwrap_sats),
  };
}

/**
 * exch_balances: the identity's sub-ledger balances.
 * @param {string} me
 * @returns {Promise<OutcomeOf<Balances>>}
 */
export async function balances(me) {
  const r = await attempt('exch_balances', { me });
  return r.ok ? { ok: true, value: balancesOf(r.value) } : r;
}

/**
 * exch_quote: what a swap of a native amount would pay out. The value is
 * the venue's quote object ({} for a reply that is not one).
 * @param {{asset: string, native: number, pool: string}} t  pool empty for none
 * @returns {Promise<OutcomeOf<any>>}
 */
export async function quote(t) {
  const r = await attempt('exch_quote', { inAsset: t.asset, amount: t.native, pool: t.pool || null });
  return r.ok ? { ok: true, value: objectOr(r.value) } : r;
}

/**
 * exch_swap: one exact-in swap. The value is the venue's answer ({} for a
 * reply that is not an object); a failure of kind outcome_unknown or timeout
 * may have swapped.
 * @param {{asset: string, native: number, guard: number | null, pool: string, me: string}} t
 * @returns {Promise<OutcomeOf<any>>}
 */
export async function swap(t) {
  const r = await attempt('exch_swap', { inAsset: t.asset, amount: t.native, minOut: t.guard, pool: t.pool || null, me: t.me });
  return r.ok ? { ok: true, value: objectOr(r.value) } : r;
}

/**
 * exch_wrap: a paper wrap of satoshis. The value has the proof
 * ("proof:paper" when the venue named none) and the wBTC balance (0 when absent).
 * @param {{sats: number, me: string}} t
 * @returns {Promise<OutcomeOf<{proof: string, wbtc_sats: number}>>}
 */
export async function wrap(t) {
  const r = await attempt('exch_wrap', { sats: t.sats, me: t.me });
  if (!r.ok) return r;
  const v = objectOr(r.value);
  return { ok: true, value: { proof: String(v.proof || 'proof:paper'), wbtc_sats: v.wbtc_sats ?? 0 } };
}

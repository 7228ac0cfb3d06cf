// The ledger's door: owned_agent_ids and the tallyd_* commands, their replies
// read into plain values. Every function resolves with an Outcome (the views
// decide by a failure's kind: an unreachable ledger, a move in doubt), never
// rejects. The ledger URL comes from the settings.
import { attempt } from './bridge.js';
import {
  heroText, matchMove, openHoldCount, ownedAgentOf, ownedMap, receiptList, reportOf, walletFigures,
} from '../format/ledger_format.js';
import { S } from '../state/settings.js';
import { setOwnedAgents } from '../state/state.js';

/**
 * @template T
 * @typedef {{ok: true, value: T} | {ok: false, error: string, kind: import('./bridge.js').FailureKind}} OutcomeOf
 */
/** @typedef {import('../format/ledger_format.js').Receipt} Receipt */
/** @typedef {import('../format/ledger_format.js').Report} Report */
/** @typedef {import('../format/ledger_format.js').Sought} Sought */

/**
 * Ids of the receipts the page has seen: the ledger's whole list at the last
 * wallet load, and every receipt a send or mint was answered with or matched
 * to. A move whose answer was lost can only be one of the others.
 * @type {Set<string>}
 */
const seen = new Set();

/**
 * @param {unknown} id
 * @returns {void}
 */
function claim(id) {
  if (typeof id === 'string') seen.add(id);
}

/**
 * A command's outcome with its value read by `read`.
 * @template T
 * @param {string} name
 * @param {object} args
 * @param {(v: any) => T} read
 * @returns {Promise<OutcomeOf<T>>}
 */
async function ask(name, args, read) {
  const r = await attempt(name, args);
  return r.ok ? { ok: true, value: read(r.value) } : r;
}

/**
 * owned_agent_ids: agent id → local handle ({} for a reply that is not a
 * map). The page's copy (page.ownedAgents) is written here only.
 * @returns {Promise<OutcomeOf<Record<string, string>>>}
 */
export async function ownedAgents() {
  const r = await ask('owned_agent_ids', {}, ownedMap);
  if (r.ok) setOwnedAgents(r.value);
  return r;
}

/**
 * tallyd_report: the day as text (a dash when absent) and the agents.
 * @returns {Promise<OutcomeOf<Report>>}
 */
export function ledgerReport() {
  return ask('tallyd_report', { tallyd: S.tallyd }, reportOf);
}

/**
 * tallyd_receipts as a list of receipt objects (a bare list or {receipts}).
 * @returns {Promise<OutcomeOf<Receipt[]>>}
 */
export function receipts() {
  return ask('tallyd_receipts', { tallyd: S.tallyd }, receiptList);
}

/**
 * @typedef {object} WalletState
 * @property {string} myAgent   the handle's owned agent, or empty
 * @property {string} day       the report's day, or a dash
 * @property {Receipt[]} receipts
 * @property {import('../format/ledger_format.js').WalletFigures} figures  the agent shown and its numbers
 * @property {import('../format/ledger_format.js').HeroText} hero  the balance hero's texts
 * @property {number} openHolds  open holds the report counts for myAgent
 */

/**
 * Everything the wallet tab shows for a handle, read in the ledger's order:
 * owned agents, report, receipts, then the owned agent's account. The first
 * failure ends it.
 * @param {string} me
 * @returns {Promise<OutcomeOf<WalletState>>}
 */
export async function loadWallet(me) {
  const owned = await ownedAgents();
  if (!owned.ok) return owned;
  const myAgent = ownedAgentOf(owned.value, me);
  const report = await ledgerReport();
  if (!report.ok) return report;
  const listed = await receipts();
  if (!listed.ok) return listed;
  for (const r of listed.value) claim(r.receipt_id);
  let account = null;
  if (myAgent) {
    const a = await attempt('tallyd_account', { tallyd: S.tallyd, agentId: myAgent });
    if (!a.ok) return a;
    account = a.value;
  }
  const figures = walletFigures(me, myAgent, account, report.value.agents);
  return {
    ok: true,
    value: {
      myAgent,
      day: report.value.day,
      receipts: listed.value,
      figures,
      hero: heroText(figures, me),
      openHolds: openHoldCount(report.value.agents, myAgent),
    },
  };
}

/**
 * What the agents tab lists: owned agents and the report, asked together;
 * the first failure in that order is the outcome.
 * @returns {Promise<OutcomeOf<{owned: Record<string, string>, report: Report}>>}
 */
export async function loadAgents() {
  const [owned, report] = await Promise.all([ownedAgents(), ledgerReport()]);
  if (!owned.ok) return owned;
  if (!report.ok) return report;
  return { ok: true, value: { owned: owned.value, report: report.value } };
}

/**
 * tallyd_revoke: revokes (true) or restores (false) an agent.
 * @param {string} agentId
 * @param {boolean} revoked
 * @returns {Promise<OutcomeOf<null>>}
 */
export function setAgentRevoked(agentId, revoked) {
  return ask('tallyd_revoke', { tallyd: S.tallyd, agentId, revoked }, () => null);
}

/**
 * A move's outcome; a failure carries what to look for should its kind say
 * that it may have gone through.
 * @template T
 * @typedef {{ok: true, value: T} | {ok: false, error: string, kind: import('./bridge.js').FailureKind, sought: Sought}} MoveOutcome
 */

/**
 * tallyd_transfer: one signed transfer. The value is {cents, receipt_id} as
 * the ledger answered (cents null, the id empty, when it named none).
 * @param {{from: string, to: string, cents: number, memo: string}} t
 * @returns {Promise<MoveOutcome<{cents: number | null, receipt_id: string}>>}
 */
export async function transfer(t) {
  const sought = { kind: /** @type {const} */ ('transfer'), from: t.from, to: t.to, cents: t.cents, memo: t.memo, started: Date.now(), known: new Set(seen) };
  const r = await attempt('tallyd_transfer', { tallyd: S.tallyd, fromHandle: t.from, toHandle: t.to, cents: t.cents, memo: t.memo });
  if (!r.ok) return { ...r, sought };
  const v = r.value && typeof r.value === 'object' ? r.value : {};
  claim(v.receipt_id);
  return { ok: true, value: { cents: v.cents ?? null, receipt_id: String(v.receipt_id ?? '') } };
}

/**
 * tallyd_topup: one paper mint. The value is the cents the ledger says it
 * minted (null when it named none).
 * @param {{handle: string, cents: number}} t
 * @returns {Promise<MoveOutcome<{topped_up_cents: number | null}>>}
 */
export async function topUp(t) {
  const sought = { kind: /** @type {const} */ ('topup'), from: t.handle, cents: t.cents, started: Date.now(), known: new Set(seen) };
  const r = await attempt('tallyd_topup', { tallyd: S.tallyd, handle: t.handle, cents: t.cents });
  if (!r.ok) return { ...r, sought };
  const v = r.value && typeof r.value === 'object' ? r.value : {};
  return { ok: true, value: { topped_up_cents: v.topped_up_cents ?? null } };
}

/**
 * Reads the ledger afresh for the receipt of a move whose answer was lost.
 * Null when there is none, or when the ledger cannot say (then it may still
 * have gone through). A receipt found counts as seen.
 * @param {Sought} s
 * @returns {Promise<Receipt | null>}
 */
export async function findMove(s) {
  const owned = await ownedAgents();
  if (!owned.ok) return null;
  const report = await ledgerReport();
  if (!report.ok) return null;
  const listed = await receipts();
  if (!listed.ok) return null;
  const found = matchMove(s, listed.value, report.value.agents, owned.value);
  if (found) claim(found.receipt_id);
  return found;
}

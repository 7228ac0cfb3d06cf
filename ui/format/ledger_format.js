// The ledger's replies read into what the wallet and agents tabs draw: the
// receipts list, the owned-agent map, the report, which agent and balance the
// wallet shows (with its fallbacks), the activity feed and the lookup of a
// move whose answer was lost. No DOM and no host here.
import { ago, aud, mid, short, vesks, vesksN } from './format.js';

const DASH = '—';
/** Receipts the activity feed lists. */
export const FEED_ROWS = 15;

/**
 * @typedef {object} Receipt
 * @property {string} [receipt_id]
 * @property {string} [agent_id]
 * @property {string} [to_agent_id]
 * @property {string} [kind]
 * @property {number} [cents]
 * @property {number} [actual_cents]
 * @property {string} [hold_id]
 * @property {number} [settled_at]
 * @property {string} [memo]
 */

/**
 * @typedef {object} ReportAgent
 * @property {string} [agent_id]
 * @property {string} [name]
 * @property {string} [handle]
 * @property {number} [balance]
 * @property {number} [open_holds]
 * @property {number} [spent_today_cents]
 * @property {number} [cap]
 * @property {number} [cap_cents_per_day]
 * @property {boolean} [revoked]
 */

/**
 * @typedef {{day: string, agents: ReportAgent[]}} Report
 */

/**
 * The receipts reply as a list (a bare list, or an object holding one); its
 * objects only.
 * @param {unknown} reply
 * @returns {Receipt[]}
 */
export function receiptList(reply) {
  const r = /** @type {any} */ (reply);
  const list = Array.isArray(r) ? r : r && Array.isArray(r.receipts) ? r.receipts : [];
  return list.filter((/** @type {unknown} */ x) => x && typeof x === 'object');
}

/**
 * The owned_agent_ids reply as a map of agent id to local handle ({} when it
 * is not an object).
 * @param {unknown} reply
 * @returns {Record<string, string>}
 */
export function ownedMap(reply) {
  return reply && typeof reply === 'object' && !Array.isArray(reply) ? /** @type {Record<string, string>} */ (reply) : {};
}

/**
 * The report reply: its day as text (a dash when absent) and its agents
 * (objects only, in the ledger's order).
 * @param {unknown} reply
 * @returns {Report}
 */
export function reportOf(reply) {
  const r = /** @type {any} */ (reply);
  const day = r && r.day != null ? String(r.day) : DASH;
  const agents = r && Array.isArray(r.agents) ? r.agents.filter((/** @type {unknown} */ a) => a && typeof a === 'object') : [];
  return { day, agents };
}

/**
 * The first owned agent of a handle; empty when none.
 * @param {Record<string, string>} owned
 * @param {string} handle
 * @returns {string}
 */
export function ownedAgentOf(owned, handle) {
  return Object.keys(owned).find((id) => owned[id] === handle) ?? '';
}

/**
 * The ledger's agent of a handle, from its report: the agent holding that
 * handle, else the one named "veskchat:" + handle; empty when none.
 * @param {string} handle
 * @param {ReportAgent[]} agents
 * @returns {string}
 */
export function namedAgent(handle, agents) {
  const a = agents.find((x) => x.handle === handle) ?? agents.find((x) => x.name === 'veskchat:' + handle);
  return a && typeof a.agent_id === 'string' ? a.agent_id : '';
}

/**
 * What the wallet shows: the agent whose activity it lists and, when one was
 * found, its balance, holds, spending and cap. The account of the owned agent
 * comes first; without a balance there, the report's agent named
 * "veskchat:" + handle stands in (its holds unknown).
 * @typedef {object} WalletFigures
 * @property {string} shown        the agent whose receipts are listed; empty lists all
 * @property {number | undefined} balance
 * @property {number | undefined} holds
 * @property {number | undefined} spent
 * @property {number | undefined} cap
 */

/**
 * @param {string} me
 * @param {string} myAgent  the owned agent of the handle, or empty
 * @param {any} account     the tallyd_account reply of myAgent (null when not asked)
 * @param {ReportAgent[]} agents
 * @returns {WalletFigures}
 */
export function walletFigures(me, myAgent, account, agents) {
  if (account && typeof account === 'object' && account.balance_cents != null) {
    return {
      shown: myAgent,
      balance: account.balance_cents,
      holds: account.open_holds_cents ?? undefined,
      spent: account.spent_cents ?? account.spent_today_cents ?? undefined,
      cap: account.cap_cents_per_day ?? account.cap ?? undefined,
    };
  }
  const named = agents.find((a) => a.name === 'veskchat:' + me);
  if (named && named.balance != null) {
    return { shown: named.agent_id ?? '', balance: named.balance, holds: undefined, spent: named.spent_today_cents ?? undefined, cap: named.cap };
  }
  return { shown: myAgent, balance: undefined, holds: undefined, spent: undefined, cap: undefined };
}

/**
 * The texts of the balance hero, the holds line and the two stats.
 * @typedef {object} HeroText
 * @property {string} big
 * @property {string} badge
 * @property {boolean} warn       the badge is a warning
 * @property {string} holds       the holds line (before the open-hold count)
 * @property {string} spend
 * @property {string} heldStat
 */

/**
 * @param {WalletFigures} f
 * @param {string} me
 * @returns {HeroText}
 */
export function heroText(f, me) {
  if (f.balance === undefined) {
    return { big: DASH, badge: 'no claimed tallyd agent for @' + me, warn: true, holds: DASH, spend: DASH, heldStat: DASH };
  }
  return {
    big: vesksN(f.balance),
    badge: 'reserve-backed ✓ = ' + aud(f.balance) + (f.balance === 0 ? ' · top up to get started' : ''),
    warn: false,
    holds: f.holds ? vesks(f.holds) + ' held (115% pre-auth) · auto-release ≤ 5 min' : 'no open holds',
    spend: f.spent === undefined ? 'AU$0.00' : aud(f.spent),
    heldStat: f.holds === undefined ? '0.00' : vesksN(f.holds),
  };
}

/**
 * The open holds the report counts for an agent (0 when it is not listed).
 * @param {ReportAgent[]} agents
 * @param {string} agentId
 * @returns {number}
 */
export function openHoldCount(agents, agentId) {
  const a = agentId ? agents.find((x) => x.agent_id === agentId) : undefined;
  return a ? Number(a.open_holds) || 0 : 0;
}

/**
 * The feed's receipts, newest first: those of the shown agent (all when none
 * is shown), the last FEED_ROWS in the ledger's order.
 * @param {Receipt[]} receipts
 * @param {string} shown
 * @returns {Receipt[]}
 */
export function feedReceipts(receipts, shown) {
  const mine = shown ? receipts.filter((r) => r.agent_id === shown || r.to_agent_id === shown) : receipts;
  return mine.slice(-FEED_ROWS).reverse();
}

/**
 * One feed row's texts, seen from the shown agent.
 * @param {Receipt} r
 * @param {string} shown
 * @param {number} [now]
 * @returns {{incoming: boolean, amount: string, label: string, id: string, idShort: string, age: string}}
 */
export function feedEntry(r, shown, now = Date.now()) {
  const incoming = Boolean(shown) && r.to_agent_id === shown;
  let label;
  if (r.kind === 'transfer') {
    label = incoming ? '← ' + short(r.agent_id ?? '', 14) : '→ ' + short(r.to_agent_id ?? '', 14);
  } else {
    label = (r.kind || 'settle') + (r.hold_id ? ' ' + short(r.hold_id, 12) : '');
  }
  return {
    incoming,
    amount: (incoming ? '+' : '') + vesks(r.cents ?? r.actual_cents),
    label,
    id: r.receipt_id ?? '',
    idShort: mid(r.receipt_id ?? '', 10, 8),
    age: ago(r.settled_at, now),
  };
}

/**
 * A receipt's settle time in milliseconds (a ledger that counts seconds is read as such).
 * @param {Receipt} r
 * @returns {number}
 */
export function settledMs(r) {
  const t = Number(r.settled_at);
  if (!Number.isFinite(t)) return NaN;
  return t < 1e11 ? t * 1000 : t;
}

/**
 * What a value move that may have gone through is looked for among the ledger's receipts.
 * @typedef {object} Sought
 * @property {'transfer' | 'topup'} kind
 * @property {string} from     the sending handle (transfer) or the minted handle (top-up)
 * @property {string} [to]     the recipient handle (transfer)
 * @property {number} cents
 * @property {string} [memo]
 * @property {number} started  Date.now() when the request was about to leave
 * @property {Set<string>} known  ids of the receipts seen before it left
 */

/**
 * The receipt of a move whose answer was lost: one not seen before it left,
 * of the same kind, agents, amount and memo, settled after it started (a
 * second of slack for ledgers that count whole seconds). The sender's agent
 * is its owned agent, else the ledger's agent of its handle. Null when there
 * is none.
 * @param {Sought} s
 * @param {Receipt[]} receipts
 * @param {ReportAgent[]} agents
 * @param {Record<string, string>} owned
 * @returns {Receipt | null}
 */
export function matchMove(s, receipts, agents, owned) {
  const self = ownedAgentOf(owned, s.from) || namedAgent(s.from, agents);
  const payee = s.kind === 'transfer' ? namedAgent(s.to ?? '', agents) : self;
  if (!self || !payee) return null;
  // A top-up credits its agent: named as the payee, or as the only agent of the receipt.
  const moved = s.kind === 'transfer'
    ? (/** @type {Receipt} */ r) => r.agent_id === self && r.to_agent_id === payee && (r.memo ?? '') === s.memo
    : (/** @type {Receipt} */ r) => r.to_agent_id === self || (!r.to_agent_id && r.agent_id === self);
  return receipts.find((r) => r.kind === s.kind && moved(r) && !s.known.has(r.receipt_id ?? '') &&
    Number(r.cents ?? r.actual_cents) === s.cents && settledMs(r) >= s.started - 1000) ?? null;
}

/**
 * What the review of a transfer says: "Send 25.00 Vesks (= AU$25.00) to
 * @bob", then the memo on a line of its own when there is one.
 * @param {number} cents
 * @param {string} to
 * @param {string} memo
 * @returns {string}
 */
export function transferReview(cents, to, memo) {
  return 'Send ' + vesks(cents) + ' (= ' + aud(cents) + ') to @' + to + (memo ? '\nmemo: ' + memo : '');
}

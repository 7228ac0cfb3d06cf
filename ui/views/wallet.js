// The wallet tab: balance, holds, today's spend, activity, send and top-up.
import { attempt, inv } from '../services/bridge.js';
import { oneAtATime } from '../widgets/busy_button.js';
import { renderContext } from '../widgets/context.js';
import { confirmDialog } from '../widgets/dialog.js';
import { $, button, input, setHtml, setText } from '../lib/dom.js';
import { saveExport } from '../widgets/file_choice.js';
import { ago, aud, esc, mid, outcomeInDoubt, short, toCents, vesks, vesksN } from '../format/format.js';
import { mainLoaders, registerTab } from '../state/hooks.js';
import { ask, failureOf, isOffline, serviceGate } from '../widgets/offline.js';
import { loadIdentities } from '../widgets/identities.js';
import { lockEpoch, lockedSince } from '../state/lock_epoch.js';
import { S } from '../state/settings.js';
import { page } from '../state/state.js';
import { requestTab } from '../state/navigation.js';
import { toast } from '../widgets/toast.js';

const DASH = '—';
const FEED_ROWS = 15;

/**
 * Ids of the receipts the page has seen: the ledger's whole list at the last
 * refresh, and every receipt a send or mint was answered with or matched to.
 * A move whose answer was lost can only be one of the others.
 * @type {Set<string>}
 */
let knownReceipts = new Set();

/** The ledger's notice and the actions that need it. */
const ledger = serviceGate({
  tab: 'tab-wallet',
  service: 'the ledger (tallyd)',
  effect: 'Balance, holds and activity are not shown, and Send and Mint are off until it answers.',
  actions: ['btn-send', 'btn-topup'],
  retry: () => refreshWallet(),
});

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
 * The receipts reply as a list (a bare list, or an object holding one).
 * @param {any} reply
 * @returns {Receipt[]}
 */
function receiptList(reply) {
  if (Array.isArray(reply)) return reply;
  if (reply && Array.isArray(reply.receipts)) return reply.receipts;
  return [];
}

/**
 * One feed row (escaped HTML) for a receipt, seen from the shown agent.
 * @param {Receipt} r
 * @param {string} shown
 * @returns {string}
 */
export function feedRow(r, shown) {
  const incoming = Boolean(shown) && r.to_agent_id === shown;
  const amount = (incoming ? '+' : '') + vesks(r.cents ?? r.actual_cents);
  let label;
  if (r.kind === 'transfer') {
    label = incoming ? '← ' + short(r.agent_id ?? '', 14) : '→ ' + short(r.to_agent_id ?? '', 14);
  } else {
    label = (r.kind || 'settle') + (r.hold_id ? ' ' + short(r.hold_id, 12) : '');
  }
  return '<li class="feed-row">' +
    '<span class="feed-amt num' + (incoming ? ' in' : '') + '">' + esc(amount) + '</span>' +
    '<span class="feed-label">' + esc(label) + '</span>' +
    '<span class="feed-id mono-trunc" title="' + esc(r.receipt_id) + '">' + esc(mid(r.receipt_id ?? '', 10, 8)) + '</span>' +
    '<span class="feed-ago dim">' + esc(ago(r.settled_at)) + '</span></li>';
}

/**
 * Reloads the whole view from the ledger.
 * @returns {Promise<void>}
 */
export async function refreshWallet() {
  if (!S.me) {
    await loadIdentities();
    if (!S.me) return;
  }
  const me = S.me;
  try {
    const owned = await ask('owned_agent_ids');
    page.ownedAgents = owned && typeof owned === 'object' ? owned : {};
    const myAgent = Object.keys(page.ownedAgents).find((id) => page.ownedAgents[id] === me) ?? '';
    if ($('me-agent').textContent !== myAgent) {
      $('me-agent').textContent = myAgent;
      renderContext(); // the identity card shows the agent
    }

    const report = await ask('tallyd_report', { tallyd: S.tallyd });
    const day = document.getElementById('agents-day');
    if (day) day.textContent = 'day ' + (report && report.day != null ? report.day : DASH);
    /** @type {any[]} */
    const reportAgents = report && Array.isArray(report.agents) ? report.agents : [];
    const reportMine = myAgent ? reportAgents.find((a) => a && a.agent_id === myAgent) : undefined;

    const receipts = receiptList(await ask('tallyd_receipts', { tallyd: S.tallyd }));
    knownReceipts = new Set([...knownReceipts, ...receipts.map((r) => r && r.receipt_id).filter((id) => typeof id === 'string')]);

    let shown = myAgent;
    /** @type {number | undefined} */ let balance;
    /** @type {number | undefined} */ let holds;
    /** @type {number | undefined} */ let spent;
    if (shown) {
      const acct = await ask('tallyd_account', { tallyd: S.tallyd, agentId: shown });
      if (acct && acct.balance_cents != null) {
        balance = acct.balance_cents;
        holds = acct.open_holds_cents ?? undefined;
        spent = acct.spent_cents ?? acct.spent_today_cents ?? undefined;
      }
    }
    if (balance === undefined) {
      const named = reportAgents.find((a) => a && a.name === 'veskchat:' + me);
      if (named && named.balance != null) {
        balance = named.balance;
        holds = undefined;
        spent = named.spent_today_cents ?? undefined;
        shown = named.agent_id ?? '';
      }
    }

    const holdsBody = $('holds-body');
    let holdsText;
    if (balance !== undefined) {
      setText($('bal-big'), vesksN(balance));
      setText($('bal-badge'), 'reserve-backed ✓ = ' + aud(balance) + (balance === 0 ? ' · top up to get started' : ''));
      $('bal-badge').classList.toggle('warn', false);
      holdsText = holds ? vesks(holds) + ' held (115% pre-auth) · auto-release ≤ 5 min' : 'no open holds';
      setText($('wl-stat-spend'), spent === undefined ? 'AU$0.00' : aud(spent));
      setText($('wl-stat-holds'), holds === undefined ? '0.00' : vesksN(holds));
    } else {
      setText($('bal-big'), DASH);
      setText($('bal-badge'), 'no claimed tallyd agent for @' + me);
      $('bal-badge').classList.toggle('warn', true);
      holdsText = DASH;
      setText($('wl-stat-spend'), DASH);
      setText($('wl-stat-holds'), DASH);
      setText($('wl-stat-receipts'), DASH);
    }
    const openCount = reportMine ? Number(reportMine.open_holds) || 0 : 0;
    if (openCount) {
      setHtml(holdsBody, esc(holdsText) + ' · <b>' + esc(openCount) + '</b> open hold' + (openCount > 1 ? 's' : ''));
    } else {
      setText(holdsBody, holdsText);
    }

    const mine = shown ? receipts.filter((r) => r && (r.agent_id === shown || r.to_agent_id === shown)) : receipts;
    const rows = mine.slice(-FEED_ROWS).reverse();
    // Every 5 s while shown: unchanged rows are not drawn again.
    setHtml($('feed'), rows.length
      ? rows.map((r) => feedRow(r, shown)).join('')
      : '<li class="feed-empty dim">no activity yet</li>');
    setText($('wl-stat-receipts'), String(rows.length));
    ledger.up();
  } catch (e) {
    const f = failureOf(e);
    $('bal-big').textContent = DASH;
    // No tick and no figure the ledger did not just confirm.
    setText($('bal-badge'), f.offline ? 'balance unknown — ledger unreachable' : 'balance not loaded');
    $('bal-badge').classList.toggle('warn', true);
    if (f.offline) {
      for (const id of ['wl-stat-spend', 'wl-stat-holds', 'wl-stat-receipts', 'holds-body']) setText($(id), DASH);
      setHtml($('feed'), '<li class="feed-empty dim">activity is not shown while the ledger is unreachable</li>');
      ledger.down(f.text);
      return;
    }
    // An answer of another kind: the ledger (or the host) was reached.
    ledger.up();
    if ($('feed').querySelector('.skel-row')) setHtml($('feed'), '<li class="feed-empty dim">activity not loaded</li>');
    toast(f.text.slice(0, 160), 'err');
  }
}

/**
 * The sender's agent: the owned agent of the handle, else the ledger's agent
 * named for it (as the balance is found).
 * @param {string} handle
 * @param {Record<string, string>} owned
 * @param {any[]} agents  the report's agents
 * @returns {string}
 */
function ownAgent(handle, owned, agents) {
  const mine = Object.keys(owned).find((id) => owned[id] === handle);
  return mine ?? namedAgent(handle, agents);
}

/**
 * The ledger's agent of a handle, from its report: the agent holding that
 * handle, else the one named "veskchat:" + handle; empty when none.
 * @param {string} handle
 * @param {any[]} agents
 * @returns {string}
 */
function namedAgent(handle, agents) {
  const a = agents.find((x) => x && x.handle === handle) ?? agents.find((x) => x && x.name === 'veskchat:' + handle);
  return a && typeof a.agent_id === 'string' ? a.agent_id : '';
}

/**
 * A receipt's settle time in milliseconds (a ledger that counts seconds is read as such).
 * @param {Receipt} r
 * @returns {number}
 */
function settledMs(r) {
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
 * Reads the ledger afresh and finds the receipt of a move whose answer was
 * lost: one not seen before it left, of the same kind, agents, amount and
 * memo, settled after it started (a second of slack for ledgers that count
 * whole seconds). Null when there is none, or when the ledger cannot say
 * (then it may still have gone through).
 * @param {Sought} s
 * @returns {Promise<Receipt | null>}
 */
async function findReceipt(s) {
  try {
    const owned = await inv('owned_agent_ids');
    const report = await inv('tallyd_report', { tallyd: S.tallyd });
    const agents = report && Array.isArray(report.agents) ? report.agents : [];
    const receipts = receiptList(await inv('tallyd_receipts', { tallyd: S.tallyd }));
    const self = ownAgent(s.from, owned && typeof owned === 'object' ? owned : {}, agents);
    const payee = s.kind === 'transfer' ? namedAgent(s.to ?? '', agents) : self;
    if (!self || !payee) return null;
    // A top-up credits its agent: named as the payee, or as the only agent of the receipt.
    const moved = s.kind === 'transfer'
      ? (/** @type {Receipt} */ r) => r.agent_id === self && r.to_agent_id === payee && (r.memo ?? '') === s.memo
      : (/** @type {Receipt} */ r) => r.to_agent_id === self || (!r.to_agent_id && r.agent_id === self);
    const found = receipts.find((r) => r && r.kind === s.kind && moved(r) && !s.known.has(r.receipt_id ?? '') &&
      Number(r.cents ?? r.actual_cents) === s.cents && settledMs(r) >= s.started - 1000) ?? null;
    if (found) claim(found.receipt_id);
    return found;
  } catch {
    return null;
  }
}

/**
 * Counts a receipt as seen: no later lost answer can be matched to it.
 * @param {unknown} id
 * @returns {void}
 */
function claim(id) {
  if (typeof id === 'string') knownReceipts.add(id);
}

/**
 * The lasting line under the forms: what became of the last move whose answer
 * was lost (a toast fades; this stays until the next move starts).
 * @param {string} text  empty hides it
 * @returns {void}
 */
function noteOutcome(text) {
  const note = $('wl-note');
  note.textContent = text;
  note.hidden = !text;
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

/**
 * Send: reviewed in the page's dialog, then one signed transfer. A transfer
 * whose answer was lost is looked up among the ledger's receipts before the
 * user is told anything, and is never reported as failed.
 * @param {import('../widgets/busy_button.js').BusyRun} run
 * @returns {Promise<void>}
 */
async function sendVesks(run) {
  const to = input('send-to').value.trim().replace(/^@/, '').toLowerCase();
  const amount = parseFloat(input('send-amt').value);
  if (!to || !amount) {
    toast('need recipient handle + Vesks amount', 'err');
    return;
  }
  const since = lockEpoch();
  const from = S.me ?? '';
  const cents = toCents(amount);
  const memo = input('send-memo').value.trim();
  const agreed = await confirmDialog({
    title: 'Review payment', text: transferReview(cents, to, memo), confirmLabel: 'Send', cancelLabel: 'Cancel', payment: true, since,
  });
  if (!agreed || lockedSince(since)) return;
  run.busy();
  noteOutcome('');
  const started = Date.now();
  const known = new Set(knownReceipts);
  const r = await attempt('tallyd_transfer', { tallyd: S.tallyd, fromHandle: from, toHandle: to, cents, memo });
  if (r.ok) {
    claim(r.value && r.value.receipt_id);
    input('send-amt').value = '';
    input('send-memo').value = '';
    if (lockedSince(since)) return;
    const v = r.value;
    toast('sent ' + vesks(v && v.cents) + ' (= ' + aud(v && v.cents) + ') → @' + to + ' · ' + (v && v.receipt_id), 'okay');
    refreshWallet();
    return;
  }
  if (!outcomeInDoubt(r.kind)) {
    if (!lockedSince(since)) refused(r, 'nothing was sent');
    return;
  }
  // Nothing may resend it: the amount goes before anything else is awaited.
  input('send-amt').value = '';
  const found = lockedSince(since) ? null : await findReceipt({ kind: 'transfer', from, to, cents, memo, started, known });
  if (found) input('send-memo').value = '';
  await settleDoubt(since, found
    ? { text: 'the payment went through — ' + vesks(cents) + ' (= ' + aud(cents) + ') → @' + to + ' · ' + found.receipt_id, kind: 'okay' }
    : { text: 'the payment of ' + vesks(cents) + ' to @' + to + ' may have gone through — check the wallet\'s activity before sending again', kind: 'err' });
}

/**
 * A send or mint that certainly moved nothing: said plainly, and an
 * unreachable ledger puts the view into its offline state.
 * @param {{error: string, kind: string}} r
 * @param {string} nothing  what did not happen
 * @returns {void}
 */
function refused(r, nothing) {
  if (!isOffline(r.kind)) {
    toast(r.error, 'err');
    return;
  }
  ledger.down(r.error);
  toast('the ledger (tallyd) is unreachable — ' + nothing, 'err');
}

/**
 * Tells what became of a move whose answer was lost: in the lasting line
 * always, as a toast and with a refresh unless a lock came since it began.
 * @param {number} since
 * @param {{text: string, kind: 'okay' | 'err'}} outcome
 * @returns {Promise<void>}
 */
async function settleDoubt(since, outcome) {
  noteOutcome(outcome.text);
  if (lockedSince(since)) return;
  // Refreshed first: a ledger that cannot be read would toast over the outcome.
  await refreshWallet();
  if (!lockedSince(since)) toast(outcome.text, outcome.kind);
}

/**
 * Mint: reviewed, then one paper top-up; a lost answer is looked up as for a send.
 * @param {import('../widgets/busy_button.js').BusyRun} run
 * @returns {Promise<void>}
 */
async function topUp(run) {
  const amount = parseFloat(input('topup-amt').value);
  if (!amount) {
    toast('need a Vesks amount', 'err');
    return;
  }
  const since = lockEpoch();
  const handle = S.me ?? '';
  const cents = toCents(amount);
  const agreed = await confirmDialog({
    title: 'Review top-up',
    text: 'Mint ' + vesks(cents) + ' (= ' + aud(cents) + ') for @' + handle + '\npaper credit · Phase 0',
    confirmLabel: 'Mint', cancelLabel: 'Cancel', payment: true, since,
  });
  if (!agreed || lockedSince(since)) return;
  run.busy();
  noteOutcome('');
  const started = Date.now();
  const known = new Set(knownReceipts);
  const r = await attempt('tallyd_topup', { tallyd: S.tallyd, handle, cents });
  const minted = (/** @type {number | undefined} */ c) => 'minted +' + vesks(c) + ' (= ' + aud(c) + ', paper)';
  if (r.ok) {
    input('topup-amt').value = '';
    if (lockedSince(since)) return;
    toast(minted(r.value && r.value.topped_up_cents), 'okay');
    refreshWallet();
    return;
  }
  if (!outcomeInDoubt(r.kind)) {
    if (!lockedSince(since)) refused(r, 'nothing was minted');
    return;
  }
  input('topup-amt').value = '';
  const found = lockedSince(since) ? null : await findReceipt({ kind: 'topup', from: handle, cents, started, known });
  await settleDoubt(since, found
    ? { text: 'the top-up went through — ' + minted(cents), kind: 'okay' }
    : { text: 'the top-up of ' + vesks(cents) + ' may have gone through — check the wallet\'s activity before minting again', kind: 'err' });
}

/**
 * @param {string} id
 * @returns {void}
 */
function focusField(id) {
  const el = input(id);
  el.focus({ preventScroll: true });
  el.scrollIntoView({ behavior: 'smooth', block: 'center' });
}

/**
 * Wires the wallet's buttons and registers its refreshes with the shell.
 * @returns {void}
 */
export function wireWallet() {
  button('btn-refresh-wallet').addEventListener('click', () => refreshWallet());
  const send = oneAtATime(button('btn-send'), 'Sending…');
  const mint = oneAtATime(button('btn-topup'), 'Minting…');
  // A run gives its button back enabled: the ledger may have gone meanwhile.
  button('btn-send').addEventListener('click', () => send.run(sendVesks).finally(ledger.hold));
  button('btn-topup').addEventListener('click', () => mint.run(topUp).finally(ledger.hold));
  $('wl-chip-send').addEventListener('click', () => focusField('send-to'));
  $('wl-chip-topup').addEventListener('click', () => focusField('topup-amt'));
  $('wl-chip-compute').addEventListener('click', () => requestTab('compute'));
  $('wl-chip-swap').addEventListener('click', () => requestTab('exchange'));
  // Every receipt of the identity's agents, not only the rows shown: the host reads them from the ledger.
  $('btn-export-csv').addEventListener('click', () => { saveExport('export_activity', { me: S.me ?? '', tallyd: S.tallyd }); });
  registerTab('wallet', { show: refreshWallet, poll: refreshWallet });
  mainLoaders.push(refreshWallet);
}

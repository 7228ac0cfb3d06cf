// The wallet tab: balance, holds, today's spend, activity, send and top-up.
import { inv } from '../bridge.js';
import { renderContext } from '../context.js';
import { $, button, input, setHtml, setText } from '../dom.js';
import { ago, aud, esc, mid, short, toCents, vesks, vesksN } from '../format.js';
import { mainLoaders, registerTab } from '../hooks.js';
import { loadIdentities } from '../identities.js';
import { S } from '../settings.js';
import { page } from '../state.js';
import { switchTab } from '../tabs.js';
import { toast } from '../toast.js';

const DASH = '—';
const FEED_ROWS = 15;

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
    const owned = await inv('owned_agent_ids');
    page.ownedAgents = owned && typeof owned === 'object' ? owned : {};
    const myAgent = Object.keys(page.ownedAgents).find((id) => page.ownedAgents[id] === me) ?? '';
    if ($('me-agent').textContent !== myAgent) {
      $('me-agent').textContent = myAgent;
      renderContext(); // the identity card shows the agent
    }

    const report = await inv('tallyd_report', { tallyd: S.tallyd });
    const day = document.getElementById('agents-day');
    if (day) day.textContent = 'day ' + (report && report.day != null ? report.day : DASH);
    /** @type {any[]} */
    const reportAgents = report && Array.isArray(report.agents) ? report.agents : [];
    const reportMine = myAgent ? reportAgents.find((a) => a && a.agent_id === myAgent) : undefined;

    const receipts = receiptList(await inv('tallyd_receipts', { tallyd: S.tallyd }));

    let shown = myAgent;
    /** @type {number | undefined} */ let balance;
    /** @type {number | undefined} */ let holds;
    /** @type {number | undefined} */ let spent;
    if (shown) {
      const acct = await inv('tallyd_account', { tallyd: S.tallyd, agentId: shown });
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
  } catch (e) {
    $('bal-big').textContent = DASH;
    toast(String(e).slice(0, 160), 'err');
  }
}

/**
 * @returns {Promise<void>}
 */
async function sendVesks() {
  const to = input('send-to').value.trim().replace(/^@/, '').toLowerCase();
  const amount = parseFloat(input('send-amt').value);
  if (!to || !amount) {
    toast('need recipient handle + Vesks amount', 'err');
    return;
  }
  try {
    const r = await inv('tallyd_transfer', {
      tallyd: S.tallyd,
      fromHandle: S.me ?? '',
      toHandle: to,
      cents: toCents(amount),
      memo: input('send-memo').value.trim(),
    });
    toast('sent ' + vesks(r && r.cents) + ' (= ' + aud(r && r.cents) + ') → @' + to + ' · ' + (r && r.receipt_id), 'okay');
    input('send-amt').value = '';
    input('send-memo').value = '';
    refreshWallet();
  } catch (e) {
    toast(String(e), 'err');
  }
}

/**
 * @returns {Promise<void>}
 */
async function topUp() {
  const amount = parseFloat(input('topup-amt').value);
  if (!amount) {
    toast('need a Vesks amount', 'err');
    return;
  }
  try {
    const r = await inv('tallyd_topup', { tallyd: S.tallyd, handle: S.me ?? '', cents: toCents(amount) });
    const c = r && r.topped_up_cents;
    toast('minted +' + vesks(c) + ' (= ' + aud(c) + ', paper)', 'okay');
    input('topup-amt').value = '';
    refreshWallet();
  } catch (e) {
    toast(String(e), 'err');
  }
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
  button('btn-send').addEventListener('click', () => sendVesks());
  button('btn-topup').addEventListener('click', () => topUp());
  $('wl-chip-send').addEventListener('click', () => focusField('send-to'));
  $('wl-chip-topup').addEventListener('click', () => focusField('topup-amt'));
  $('wl-chip-compute').addEventListener('click', () => switchTab('compute'));
  $('wl-chip-swap').addEventListener('click', () => switchTab('exchange'));
  registerTab('wallet', { show: refreshWallet, poll: refreshWallet });
  mainLoaders.push(refreshWallet);
}

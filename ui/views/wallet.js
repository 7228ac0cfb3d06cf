// The wallet tab: balance, holds, today's spend, activity, send and top-up.
// What it shows is read and normalised by services/ledger.js; this module draws.
import { findMove, loadWallet, topUp as mintPaper, transfer } from '../services/ledger.js';
import { oneAtATime } from '../widgets/busy_button.js';
import { renderContext } from '../widgets/context.js';
import { confirmDialog } from '../widgets/dialog.js';
import { $, button, input, setHtml, setText } from '../lib/dom.js';
import { saveExport } from '../widgets/file_choice.js';
import { aud, esc, isOffline, outcomeInDoubt, toCents, vesks } from '../format/format.js';
import { feedEntry, feedReceipts, transferReview } from '../format/ledger_format.js';
import { onMainEntered, registerTab } from '../state/view_surface.js';
import { serviceGate } from '../widgets/offline.js';
import { loadIdentities } from '../widgets/identities.js';
import { lockEpoch, lockedSince } from '../state/lock_epoch.js';
import { S } from '../state/settings.js';
import { requestTab } from '../state/navigation.js';
import { toast } from '../widgets/toast.js';

const DASH = '—';

/** The ledger's notice and the actions that need it. */
const ledger = serviceGate({
  tab: 'tab-wallet',
  service: 'the ledger (tallyd)',
  effect: 'Balance, holds and activity are not shown, and Send and Mint are off until it answers.',
  actions: ['btn-send', 'btn-topup'],
  retry: () => refreshWallet(),
});

/**
 * One feed row (escaped HTML) for a receipt, seen from the shown agent.
 * @param {import('../format/ledger_format.js').Receipt} r
 * @param {string} shown
 * @returns {string}
 */
function feedRow(r, shown) {
  const e = feedEntry(r, shown);
  return '<li class="feed-row">' +
    '<span class="feed-amt num' + (e.incoming ? ' in' : '') + '">' + esc(e.amount) + '</span>' +
    '<span class="feed-label">' + esc(e.label) + '</span>' +
    '<span class="feed-id mono-trunc" title="' + esc(e.id) + '">' + esc(e.idShort) + '</span>' +
    '<span class="feed-ago dim">' + esc(e.age) + '</span></li>';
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
  const r = await loadWallet(me);
  if (!r.ok) {
    drawFailure(r);
    return;
  }
  const w = r.value;
  if ($('me-agent').textContent !== w.myAgent) {
    $('me-agent').textContent = w.myAgent;
    renderContext(); // the identity card shows the agent
  }
  const day = document.getElementById('agents-day');
  if (day) day.textContent = 'day ' + w.day;
  const h = w.hero;
  setText($('bal-big'), h.big);
  setText($('bal-badge'), h.badge);
  $('bal-badge').classList.toggle('warn', h.warn);
  setText($('wl-stat-spend'), h.spend);
  setText($('wl-stat-holds'), h.heldStat);
  if (w.openHolds) {
    setHtml($('holds-body'), esc(h.holds) + ' · <b>' + esc(w.openHolds) + '</b> open hold' + (w.openHolds > 1 ? 's' : ''));
  } else {
    setText($('holds-body'), h.holds);
  }
  const shown = w.figures.shown;
  const rows = feedReceipts(w.receipts, shown);
  // Every 5 s while shown: unchanged rows are not drawn again.
  setHtml($('feed'), rows.length
    ? rows.map((x) => feedRow(x, shown)).join('')
    : '<li class="feed-empty dim">no activity yet</li>');
  setText($('wl-stat-receipts'), String(rows.length));
  ledger.up();
}

/**
 * A refresh that stopped at a failure: no tick and no figure the ledger did
 * not just confirm; an unreachable ledger blanks the figures and says so,
 * any other failure is a toast.
 * @param {{error: string, kind: import('../services/bridge.js').FailureKind}} f
 * @returns {void}
 */
function drawFailure(f) {
  const offline = isOffline(f.kind);
  $('bal-big').textContent = DASH;
  setText($('bal-badge'), offline ? 'balance unknown — ledger unreachable' : 'balance not loaded');
  $('bal-badge').classList.toggle('warn', true);
  if (offline) {
    for (const id of ['wl-stat-spend', 'wl-stat-holds', 'wl-stat-receipts', 'holds-body']) setText($(id), DASH);
    setHtml($('feed'), '<li class="feed-empty dim">activity is not shown while the ledger is unreachable</li>');
    ledger.down(f.error);
    return;
  }
  // An answer of another kind: the ledger (or the host) was reached.
  ledger.up();
  if ($('feed').querySelector('.skel-row')) setHtml($('feed'), '<li class="feed-empty dim">activity not loaded</li>');
  toast(f.error.slice(0, 160), 'err');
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
  const r = await transfer({ from, to, cents, memo });
  if (r.ok) {
    input('send-amt').value = '';
    input('send-memo').value = '';
    if (lockedSince(since)) return;
    const v = r.value;
    toast('sent ' + vesks(v.cents) + ' (= ' + aud(v.cents) + ') → @' + to + ' · ' + v.receipt_id, 'okay');
    refreshWallet();
    return;
  }
  if (!outcomeInDoubt(r.kind)) {
    if (!lockedSince(since)) refused(r, 'nothing was sent');
    return;
  }
  // Nothing may resend it: the amount goes before anything else is awaited.
  input('send-amt').value = '';
  const found = lockedSince(since) ? null : await findMove(r.sought);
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
  const r = await mintPaper({ handle, cents });
  const minted = (/** @type {number | null} */ c) => 'minted +' + vesks(c) + ' (= ' + aud(c) + ', paper)';
  if (r.ok) {
    input('topup-amt').value = '';
    if (lockedSince(since)) return;
    toast(minted(r.value.topped_up_cents), 'okay');
    refreshWallet();
    return;
  }
  if (!outcomeInDoubt(r.kind)) {
    if (!lockedSince(since)) refused(r, 'nothing was minted');
    return;
  }
  input('topup-amt').value = '';
  const found = lockedSince(since) ? null : await findMove(r.sought);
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
  onMainEntered(refreshWallet);
}

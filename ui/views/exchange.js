// The exchange tab: the venue's status, its two pools, quote and swap, the
// user's exchange balances with the paper wrap, and the tail of the journal.
// Refreshed when shown and by its buttons; never polled.
import { balances, quote as askQuote, swap as askSwap, venueStatus, wrap as askWrap } from '../services/exchange.js';
import { oneAtATime } from '../widgets/busy_button.js';
import { confirmDialog } from '../widgets/dialog.js';
import { $, button, el, input } from '../lib/dom.js';
import { ago, isOffline, outcomeInDoubt, short } from '../format/format.js';
import { registerTab } from '../state/view_surface.js';
import { lockEpoch, lockedSince } from '../state/lock_epoch.js';
import {
  balanceRows, bareError, DASH, fieldText, minOutGuard, newestFirst, poolRows, quoteDetail, quoteOutput, subledgerText,
  swapConfirmText, swapOutAsset, swapOutcome, toNative, nativeText, tradeDescription, unitHint, venueFor, venueTitle,
} from '../format/market_format.js';
import { serviceGate } from '../widgets/offline.js';
import { S } from '../state/settings.js';
import { toast } from '../widgets/toast.js';

const TRADE_ROWS = 5;

/** The last status call succeeded. */
let live = false;

/**
 * The guard a quote wrote into the min-out field, while it is still there
 * untouched; null when the field holds the user's own value or nothing.
 * @type {string | null}
 */
let quotedGuard = null;
/** Counts changes of the swap form, so that a quote for an older form fills nothing. */
let formSeq = 0;
/** The asset the min-out field counts in now. */
let guardAsset = 'vaud';

/** The venue's notice and the actions that need it. */
const venueGate = serviceGate({
  tab: 'tab-exchange',
  service: 'the exchange (veskx :8843)',
  effect: 'Pools, balances and trades are not shown, and Quote, Swap and Wrap are off until it answers.',
  actions: ['btn-ex-quote', 'btn-ex-swap', 'btn-ex-wrap'],
  retry: () => refreshExchange(),
});

/**
 * @param {string} id
 * @returns {HTMLSelectElement}
 */
function select(id) {
  return /** @type {HTMLSelectElement} */ ($(id));
}

/**
 * A table row: the name (with its sub-text under it) heads the row, the value
 * is its cell.
 * @param {string} name
 * @param {string} value
 * @param {string} [sub]
 * @returns {HTMLElement}
 */
function kvRow(name, value, sub) {
  const tr = el('tr', 'ex-row');
  const th = /** @type {HTMLTableCellElement} */ (el('th'));
  th.scope = 'row';
  th.append(el('span', 'ex-k', name));
  if (sub) th.append(el('span', 'ex-sub dim', sub));
  tr.append(th, el('td', 'ex-v num', value));
  return tr;
}

/**
 * A table row holding one message across both columns.
 * @param {string} text
 * @returns {HTMLElement}
 */
function noteRow(text) {
  const tr = el('tr', 'ex-row');
  const td = /** @type {HTMLTableCellElement} */ (el('td', 'dim', text));
  td.colSpan = 2;
  tr.append(td);
  return tr;
}

/**
 * @param {string} listId
 * @param {string} idId
 * @param {any} pool
 * @returns {void}
 */
function drawPool(listId, idId, pool) {
  const rows = poolRows(pool, live);
  $(idId).textContent = live && pool && pool.pool_id != null ? '#' + pool.pool_id : '';
  $(listId).replaceChildren(...(typeof rows === 'string'
    ? [noteRow(rows)]
    : rows.map((r) => kvRow(r.name, r.value, r.sub))));
}

/**
 * @param {any[]} trades  oldest first
 * @returns {void}
 */
function drawTrades(trades) {
  const rows = newestFirst(trades, TRADE_ROWS);
  if (!rows.length) {
    $('ex-trades').replaceChildren(el('li', 'dim', 'no trades yet — be the first ⇄'));
    return;
  }
  $('ex-trades').replaceChildren(...rows.map((t) => {
    const li = el('li', 'ex-trade');
    li.title = String(t.trade_id ?? '') + (t.anchor_tx ? ' · anchored ' + t.anchor_tx : '');
    li.append(el('span', 'ex-avatar', '⇄'), el('span', 'ex-desc', tradeDescription(t)));
    if (t.status === 'reverted') li.append(el('span', 'chip warn', 'reverted'));
    li.append(el('span', 'ex-ago dim', ago(t.at)));
    return li;
  }));
}

/**
 * Status, pools and journal, then the balances.
 * @returns {Promise<void>}
 */
export async function refreshExchange() {
  const chip = $('ex-chip');
  const st = await venueStatus();
  if (st.ok) {
    const s = st.value;
    live = true;
    venueGate.up();
    chip.className = 'chip ex-chip real';
    chip.textContent = 'live :8843';
    chip.title = venueTitle(s.info);
    drawPool('ex-pool1', 'ex-pool1-id', s.pool);
    drawPool('ex-pool2', 'ex-pool2-id', s.pool2);
    drawTrades(s.trades);
  } else {
    const f = { offline: isOffline(st.kind), text: st.error };
    live = false;
    chip.className = 'chip ex-chip pending';
    if (f.offline) {
      chip.textContent = 'offline';
      chip.title = 'veskx :8843 unreachable — ' + short(f.text, 90);
      venueGate.down(f.text);
      drawPool('ex-pool1', 'ex-pool1-id', null);
      drawPool('ex-pool2', 'ex-pool2-id', null);
      $('ex-trades').replaceChildren(el('li', 'dim', '(offline) — trade journal unavailable'));
    } else {
      // The venue answered, or the client could not run: not "unreachable".
      venueGate.up();
      chip.textContent = 'error';
      chip.title = 'veskx status failed — ' + short(f.text, 90);
      const why = 'status failed — ' + short(bareError(f.text), 80);
      for (const [list, id] of [['ex-pool1', 'ex-pool1-id'], ['ex-pool2', 'ex-pool2-id']]) {
        $(id).textContent = '';
        $(list).replaceChildren(noteRow(why));
      }
      $('ex-trades').replaceChildren(el('li', 'dim', 'trade journal unavailable'));
    }
  }
  await refreshBalances();
}

/**
 * The user's exchange balances and the sub-ledger line under the swap form.
 * @returns {Promise<void>}
 */
export async function refreshBalances() {
  const list = $('ex-bal');
  if (!S.me) {
    list.replaceChildren(noteRow('pick an identity first…'));
    $('ex-subledger').textContent = 'sub-ledger: ' + DASH;
    return;
  }
  const r = await balances(S.me);
  if (r.ok) {
    list.replaceChildren(...balanceRows(r.value).map((x) => kvRow(x.name, x.value, x.sub)));
    $('ex-subledger').textContent = subledgerText(r.value);
    return;
  }
  const offline = isOffline(r.kind);
  const row = noteRow(offline ? '(offline) — veskx unreachable' : short(bareError(r.error), 80));
  row.title = short(r.error, 120);
  list.replaceChildren(row);
  $('ex-subledger').textContent = 'sub-ledger: ' + DASH;
  if (offline) venueGate.down(r.error);
}

/**
 * Unit hint and venue lock for the chosen asset: wBTC legs trade only in the
 * wBTC pool, vAUD legs only in the vAUD pool.
 * @returns {void}
 */
export function applyAsset() {
  const asset = select('ex-asset').value;
  const venue = select('ex-venue');
  $('ex-unit').textContent = unitHint(asset);
  if (asset === 'wbtc') venue.value = 'wbtc';
  else if (asset === 'vaud') venue.value = '';
  venue.disabled = asset !== 'vesks';
  applyGuardAsset();
}

/**
 * The min-out field counts in the swap's output asset; when that changes, a
 * guard typed for the old one would mean another amount, so it goes.
 * @returns {void}
 */
function applyGuardAsset() {
  const asset = select('ex-asset').value;
  const out = swapOutAsset(asset, venueFor(asset, select('ex-venue').value));
  $('ex-minout-unit').textContent = unitHint(out);
  if (out === guardAsset) return;
  guardAsset = out;
  const minOut = input('ex-minout');
  minOut.value = '';
  minOut.placeholder = 'min out (suggested ' + DASH + ')';
  quotedGuard = null;
}

/**
 * The form's asset, native amount (NaN when not above 0) and pool.
 * @returns {{asset: string, native: number, pool: string}}
 */
function formTrade() {
  const asset = select('ex-asset').value;
  const amount = parseFloat(input('ex-amt').value);
  return {
    asset,
    native: amount > 0 ? toNative(asset, amount) : NaN,
    pool: venueFor(asset, select('ex-venue').value),
  };
}

/**
 * The amount, direction or asset changed: a quote and the guard it filled
 * were for another trade, so both go (a guard the user typed stays).
 * @returns {void}
 */
function formChanged() {
  formSeq += 1;
  $('ex-quote').hidden = true;
  const minOut = input('ex-minout');
  if (quotedGuard !== null && minOut.value === quotedGuard) {
    minOut.value = '';
    minOut.placeholder = 'min out (suggested ' + DASH + ')';
  }
  quotedGuard = null;
}

/**
 * @returns {Promise<void>}
 */
export async function quote() {
  const t = formTrade();
  if (Number.isNaN(t.native)) {
    toast('enter an amount to quote', 'err');
    return;
  }
  const box = $('ex-quote');
  box.hidden = false;
  box.replaceChildren(el('div', 'dim', 'quoting…'));
  const seq = formSeq;
  const r = await askQuote(t);
  if (!r.ok) {
    if (isOffline(r.kind)) venueGate.down(r.error);
    if (seq === formSeq) box.replaceChildren(el('div', 'err-text', 'quote failed — ' + short(bareError(r.error), 90)));
    return;
  }
  const q = r.value;
  if (seq !== formSeq) return;
  const out = quoteOutput(q, t.asset, t.pool);
  const line = el('div', 'ex-q-main');
  line.append(nativeText(t.asset, t.native) + ' → ', el('b', '', out.text));
  box.replaceChildren(line, el('div', 'ex-q-detail dim', quoteDetail(q, t.asset)));
  // The suggestion is native; the field counts in the output asset's unit.
  const minOut = input('ex-minout');
  const suggested = q.min_out_suggested != null ? fieldText(guardAsset, q.min_out_suggested) : '';
  if (suggested && (!minOut.value || minOut.value === quotedGuard)) {
    minOut.value = suggested;
    quotedGuard = minOut.value;
  }
  minOut.placeholder = 'min out (suggested ' + (suggested ? suggested + ' ' + unitHint(guardAsset) : DASH) + ')';
}

/**
 * A swap or wrap failed: a lost answer or a run past its time limit may have
 * moved the value, so it is never called failed, and the field that would
 * send it again is cleared.
 * @param {{error: string, kind: import('../services/bridge.js').FailureKind}} r
 * @param {string} doubt  the toast for an outcome in doubt
 * @param {string[]} fields  the inputs cleared then
 * @returns {void}
 */
function failed(r, doubt, fields) {
  if (isOffline(r.kind) && !outcomeInDoubt(r.kind)) {
    venueGate.down(r.error);
    toast('the exchange (veskx :8843) is unreachable — nothing was sent', 'err');
    return;
  }
  if (!outcomeInDoubt(r.kind)) {
    toast(short(bareError(r.error), 140), 'err');
    return;
  }
  for (const id of fields) input(id).value = '';
  toast(doubt, 'err');
}

/**
 * @param {import('../widgets/busy_button.js').BusyRun} run
 * @returns {Promise<void>}
 */
async function swapOnce(run) {
  if (!S.me) {
    toast('pick an identity first', 'err');
    return;
  }
  const t = formTrade();
  if (Number.isNaN(t.native)) {
    toast('need an amount', 'err');
    return;
  }
  const since = lockEpoch();
  const me = S.me;
  const read = minOutGuard(swapOutAsset(t.asset, t.pool), input('ex-minout').value);
  if ('error' in read) {
    toast(read.error, 'err');
    return;
  }
  const guard = read.guard;
  const text = swapConfirmText({ me, venue: t.pool, asset: t.asset, native: t.native, guard });
  if (!(await confirmDialog({ title: 'Confirm swap', text, confirmLabel: 'Swap', payment: true, since })) || lockedSince(since)) return;
  run.busy();
  const r = await askSwap({ asset: t.asset, native: t.native, guard, pool: t.pool, me });
  if (lockedSince(since)) return;
  if (r.ok) {
    const outcome = swapOutcome(r.value, t.asset, t.native, t.pool);
    toast(outcome.text, outcome.err ? 'err' : 'okay');
  } else {
    failed(r, 'the swap may have gone through — check My exchange balances and Recent trades before swapping again',
      ['ex-amt', 'ex-minout']);
  }
  await refreshExchange();
}

/**
 * @param {import('../widgets/busy_button.js').BusyRun} run
 * @returns {Promise<void>}
 */
async function wrapOnce(run) {
  if (!S.me) {
    toast('pick an identity first', 'err');
    return;
  }
  const sats = parseInt(input('ex-wrap-sats').value, 10);
  if (!(sats > 0)) {
    toast('need satoshis', 'err');
    return;
  }
  const since = lockEpoch();
  const me = S.me;
  const text = 'PAPER wrap ' + sats + ' sats → wBTC sub-ledger?\n\nPlaceholder custody — NO bitcoin is held (stage 0 bridge).';
  if (!(await confirmDialog({ title: 'Confirm wrap', text, confirmLabel: 'Wrap', payment: true, since })) || lockedSince(since)) return;
  run.busy();
  const r = await askWrap({ sats, me });
  if (lockedSince(since)) return;
  if (r.ok) {
    toast('wrapped ' + sats + ' sats (PAPER ' + r.value.proof + ') · wBTC ' + r.value.wbtc_sats, 'okay');
    input('ex-wrap-sats').value = '';
  } else {
    failed(r, 'the wrap may have gone through — check My exchange balances before wrapping again', ['ex-wrap-sats']);
    if (!outcomeInDoubt(r.kind)) return;
  }
  await refreshBalances();
}

/** @type {ReturnType<typeof oneAtATime> | null} */
let swapRunner = null;
/** @type {ReturnType<typeof oneAtATime> | null} */
let wrapRunner = null;

/**
 * Asks, then swaps once; a second press while one runs does nothing.
 * @returns {Promise<void>}
 */
export function swap() {
  swapRunner ??= oneAtATime(button('btn-ex-swap'), 'Swapping…');
  return swapRunner.run(swapOnce).finally(venueGate.hold);
}

/**
 * Asks, then wraps once; a second press while one runs does nothing.
 * @returns {Promise<void>}
 */
export function wrap() {
  wrapRunner ??= oneAtATime(button('btn-ex-wrap'), 'Wrapping…');
  return wrapRunner.run(wrapOnce).finally(venueGate.hold);
}

/**
 * @returns {void}
 */
export function wireExchange() {
  select('ex-asset').addEventListener('change', () => {
    formChanged();
    applyAsset();
  });
  select('ex-venue').addEventListener('change', () => {
    formChanged();
    applyGuardAsset();
  });
  input('ex-amt').addEventListener('input', formChanged);
  button('btn-ex-refresh').addEventListener('click', () => refreshExchange());
  button('btn-ex-bal').addEventListener('click', () => refreshBalances());
  button('btn-ex-quote').addEventListener('click', () => quote());
  button('btn-ex-swap').addEventListener('click', () => swap());
  button('btn-ex-wrap').addEventListener('click', () => wrap());
  applyAsset();
  registerTab('exchange', { show: refreshExchange });
}

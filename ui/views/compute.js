// The compute tab: price board, converter, buy form and job history, plus the
// job receipt in the context pane.
import { buy, jobs, providers as listProviders } from '../services/market.js';
import { addContextCase, cxRow, renderContext } from '../widgets/context.js';
import { confirmDialog } from '../widgets/dialog.js';
import { $, button, el, input } from '../lib/dom.js';
import { ago, aud, esc, isOffline, mono, murls, outcomeInDoubt, vesks } from '../format/format.js';
import { registerTab } from '../state/view_surface.js';
import {
  boardStats, buyConfirmText, converterCents, cut, DASH, estimateText, goneLabel, jobLines, metricsText, pickerLabel, purchaseUnits,
  purchaseLines, specTemplate, unitsFor, unitWord,
} from '../format/market_format.js';
import { lockEpoch, lockedSince } from '../state/lock_epoch.js';
import { serviceGate } from '../widgets/offline.js';
import { S } from '../state/settings.js';
import { page, setSelectedJob } from '../state/state.js';
import { toast } from '../widgets/toast.js';
import { refreshWallet } from './wallet.js';

const JOB_ROWS = 12;
/** What the market may take to run a job before it answers (the host's limit). */
const BUY_LIMIT_S = 180;

/** @typedef {import('../services/market.js').Provider} Provider */

/** @type {Provider[]} */
let providers = [];
/** The list before the last refresh: where a provider that left is still named. */
/** @type {Provider[]} */
let lastListed = [];
/** @type {import('../format/market_format.js').Job[]} */
let jobsList = [];
/**
 * The chosen provider when the market stopped listing it: the picker keeps
 * it, marked gone, until the user picks another (a choice never changes
 * behind the user, and nothing is bought from a provider that left).
 * @type {Provider | null}
 */
let gone = null;

/** The market's notice and the purchase that needs it. */
const market = serviceGate({
  tab: 'tab-compute',
  service: 'the compute market (vmarket)',
  effect: 'Prices and jobs are not shown, and Buy is off until it answers.',
  actions: ['btn-buy'],
  retry: () => refreshCompute(),
});

/**
 * @returns {HTMLSelectElement}
 */
function picker() {
  return /** @type {HTMLSelectElement} */ ($('buy-provider'));
}

/**
 * @returns {HTMLTextAreaElement}
 */
function specField() {
  return /** @type {HTMLTextAreaElement} */ ($('buy-spec'));
}

/**
 * @returns {Provider | undefined}
 */
function chosenProvider() {
  const id = picker().value;
  return id ? providers.find((p) => p.id === id) : undefined;
}

/**
 * One price-board row.
 * @param {Provider} p
 * @returns {HTMLElement}
 */
function boardRow(p) {
  const li = el('li', 'pb-row');
  const top = el('div', 'pb-top');
  top.append(el('span', 'pb-name', p.name ?? p.id));
  const price = el('span', 'pb-price num', vesks(p.price_cents_per_unit) + '/unit');
  price.title = murls(p.price_cents_per_unit) + ' /unit';
  top.append(price, el('span', 'chip', p.kind ?? ''));
  const stats = boardStats(p);
  li.append(top, el('div', 'pb-stats dim', stats.line), el('div', 'pb-desc', stats.desc));
  return li;
}

/**
 * Refills the picker, keeping the user's choice: a provider still listed
 * stays chosen; one that left stays chosen too, shown as gone.
 * @returns {void}
 */
function refillPicker() {
  const sel = picker();
  const before = sel.value;
  const options = [];
  for (const p of providers) {
    const o = new Option(pickerLabel(p), p.id);
    o.dataset.price = String(p.price_cents_per_unit ?? 0);
    o.dataset.kind = String(p.kind ?? '');
    options.push(o);
  }
  if (before && !providers.some((p) => p.id === before)) {
    gone = gone && gone.id === before ? gone : (lastListed.find((p) => p.id === before) ?? { id: before });
    const o = new Option(goneLabel(gone), before);
    o.dataset.gone = 'true';
    options.unshift(o);
  } else {
    gone = null;
  }
  sel.replaceChildren(...options);
  // A select shows its first option when it had no choice before.
  if (before) sel.value = before;
  sel.classList.toggle('gone', Boolean(gone));
}

/**
 * Sets the kind from the chosen provider, fills an empty spec with its kind's
 * template and recomputes the estimate.
 * @returns {void}
 */
function applyProvider() {
  const p = chosenProvider();
  if (p) {
    input('buy-kind').value = p.kind ?? '';
    if (!specField().value.trim()) specField().value = specTemplate(p.kind);
  }
  updateEstimate();
}

/**
 * @returns {void}
 */
function updateEstimate() {
  $('buy-est').textContent = estimateText(chosenProvider(), specField().value, input('buy-units').value);
}

/**
 * @returns {void}
 */
export function updateConverter() {
  const cents = converterCents(input('conv-amt').value);
  const list = $('conv-list');
  if (market.isDown()) {
    // The last prices may no longer hold.
    $('conv-eq').textContent = '= ' + DASH;
    list.replaceChildren(el('li', 'dim', 'no prices while the compute market is unreachable'));
    return;
  }
  if (cents == null || !providers.length) {
    $('conv-eq').textContent = '= ' + DASH;
    list.replaceChildren(el('li', 'dim', 'type a Vesks amount…'));
    return;
  }
  $('conv-eq').textContent = '= ' + vesks(cents) + ' of compute';
  list.replaceChildren(...providers.map((p) => {
    const li = el('li', 'conv-row');
    li.append(el('span', 'conv-name', p.name ?? p.id), el('span', 'chip', p.kind ?? ''));
    const units = unitsFor(cents, p.price_cents_per_unit);
    li.append(units > 0
      ? el('span', 'conv-units num', '≈ ' + units.toLocaleString() + ' ' + unitWord(p.kind, true))
      : el('span', 'conv-units num none', DASH));
    return li;
  }));
}

/**
 * A list from the market, or null after showing the failure in place of the
 * list it concerns.
 * @template T
 * @param {Promise<import('../services/market.js').OutcomeOf<T[]>>} asked
 * @param {string} listId
 * @returns {Promise<T[] | null>}
 */
async function marketList(asked, listId) {
  const r = await asked;
  if (r.ok) {
    market.up();
    return r.value;
  }
  if (isOffline(r.kind)) {
    market.down(r.error);
    $(listId).replaceChildren(el('li', 'dim', 'not shown while the compute market is unreachable'));
    updateConverter();
  } else {
    market.up();
    $(listId).replaceChildren(el('li', 'dim err-row', cut(r.error, 140)));
  }
  return null;
}

/**
 * Asks the market for its providers and redraws the board, picker and converter.
 * @returns {Promise<void>}
 */
export async function refreshProviders() {
  const listed = await marketList(listProviders(), 'price-board');
  if (!listed) return;
  lastListed = providers;
  providers = listed;
  $('price-board').replaceChildren(...(providers.length
    ? providers.map(boardRow)
    : [el('li', 'dim', 'no providers listed')]));
  refillPicker();
  applyProvider();
  updateConverter();
}

/**
 * One job-history row: a button that opens the receipt.
 * @param {import('../format/market_format.js').Job} j
 * @returns {HTMLElement}
 */
function jobRow(j) {
  const li = el('li');
  const b = /** @type {HTMLButtonElement} */ (el('button', 'job-row'));
  b.type = 'button';
  if (j.job_id === page.selectedJob) b.classList.add('active');
  b.setAttribute('aria-pressed', j.job_id === page.selectedJob ? 'true' : 'false');
  const t = jobLines(j);
  const top = el('span', 'job-top');
  top.append(el('span', 'job-id', t.head), el('span', 'job-amt num', t.amount));
  b.append(top, el('span', 'job-line dim', t.line), el('span', 'job-line mono dim', t.anchor));
  b.addEventListener('click', () => {
    setSelectedJob(j.job_id ?? null);
    for (const other of document.querySelectorAll('#jobs .job-row')) {
      other.classList.toggle('active', other === b);
      other.setAttribute('aria-pressed', other === b ? 'true' : 'false');
    }
    renderContext();
  });
  li.append(b);
  return li;
}

/**
 * Asks the market for its jobs and shows the newest twelve.
 * @returns {Promise<void>}
 */
export async function refreshJobs() {
  const listed = await marketList(jobs(), 'jobs');
  if (!listed) return;
  jobsList = listed;
  const rows = jobsList.slice(-JOB_ROWS).reverse();
  $('jobs').replaceChildren(...(rows.length ? rows.map(jobRow) : [el('li', 'dim', 'no jobs yet — buy your first compute above')]));
  if (page.activeTab === 'compute' && page.selectedJob) renderContext();
}

/**
 * The result box of a settled purchase.
 * @param {import('../format/market_format.js').Job} job
 * @returns {void}
 */
function showResult(job) {
  const box = $('buy-result');
  box.replaceChildren(...purchaseLines(job).map((l, i) => el('div', i === 0 ? 'br-head' : 'br-line', l)));
  box.hidden = false;
}

let buying = false;

/**
 * Why nothing can be bought from the chosen provider right now, or null.
 * @returns {string | null}
 */
function choiceRefusal() {
  if (gone && picker().value === gone.id) {
    return (gone.name ?? gone.id) + ' is no longer listed by the market — nothing was bought; pick another provider';
  }
  return chosenProvider() ? null : 'no provider selected';
}

/**
 * Runs a purchase once the user has agreed to its units, price and total in
 * the page's dialog. The market answers only once the job has settled (up to
 * three minutes), so the button says so while the rest of the page stays
 * usable. A purchase whose answer was lost is never reported as failed.
 * @returns {Promise<void>}
 */
export async function buyCompute() {
  if (buying) return;
  const refusal = choiceRefusal();
  const p = chosenProvider();
  if (refusal || !p) {
    toast(refusal ?? 'no provider selected', 'err');
    return;
  }
  const units = purchaseUnits(input('buy-units').value, specField().value);
  if (units == null) {
    toast('need units (form field or spec.frames/tokens)', 'err');
    return;
  }
  const kind = input('buy-kind').value.trim() || (p.kind ?? '');
  const spec = specField().value.trim() || '{}';
  const since = lockEpoch();
  buying = true;
  try {
    const agreed = await confirmDialog({
      title: 'Confirm purchase', text: buyConfirmText(p, units, kind), confirmLabel: 'Buy', cancelLabel: 'Cancel', payment: true, since,
    });
    if (!agreed || lockedSince(since)) return;
    // The providers poll may have run while the dialog was open: buy only what was agreed to.
    const now = providers.find((x) => x.id === p.id);
    if (!now || picker().value !== p.id) {
      toast((p.name ?? p.id) + ' is no longer listed by the market — nothing was bought; pick another provider', 'err');
      return;
    }
    if (Number(now.price_cents_per_unit) !== Number(p.price_cents_per_unit)) {
      toast('the price changed to ' + vesks(now.price_cents_per_unit) + '/' + unitWord(now.kind, false) + ' — nothing was bought', 'err');
      return;
    }
    await runPurchase(since, { buyer: 'vesk-wallet:' + (S.me || 'anon'), providerId: p.id, kind, units, specJson: spec });
  } finally {
    buying = false;
  }
}

/**
 * The purchase itself, with the button busy and the wait shown meanwhile.
 * @param {number} since  the lock epoch the purchase began in
 * @param {{buyer: string, providerId: string, kind: string, units: number, specJson: string}} args
 * @returns {Promise<void>}
 */
async function runPurchase(since, args) {
  const btn = button('btn-buy');
  const wait = $('buy-wait');
  btn.disabled = true;
  btn.textContent = 'buying…';
  btn.setAttribute('aria-busy', 'true');
  $('buy-result').hidden = true;
  const started = Date.now();
  const tick = () => {
    const s = Math.floor((Date.now() - started) / 1000);
    wait.textContent = 'the market runs the job before it answers — up to ' + BUY_LIMIT_S + ' s · ' + s + ' s so far';
  };
  tick();
  wait.hidden = false;
  const timer = setInterval(tick, 1000);
  try {
    const r = await buy(args);
    if (lockedSince(since)) return;
    if (r.ok) {
      const j = r.value;
      showResult(j);
      toast('compute bought — ' + vesks(j.actual_cents) + ' became ' + metricsText(j.metrics), 'okay');
    } else if (outcomeInDoubt(r.kind)) {
      toast('the purchase may have gone through — check the job history and the wallet\'s activity before buying again', 'err');
    } else if (isOffline(r.kind)) {
      market.down(r.error);
      toast('the compute market (vmarket) is unreachable — nothing was bought', 'err');
      return;
    } else {
      toast(r.error, 'err');
      return;
    }
    refreshJobs();
    refreshProviders();
    refreshWallet();
  } finally {
    clearInterval(timer);
    wait.hidden = true;
    btn.disabled = false;
    btn.textContent = 'Buy';
    btn.removeAttribute('aria-busy');
    market.hold();
  }
}

/**
 * The job receipt for the context pane when a job is selected on this tab.
 * @returns {string | null}
 */
function jobReceipt() {
  if (page.activeTab !== 'compute' || !page.selectedJob) return null;
  const j = jobsList.find((x) => x.job_id === page.selectedJob);
  if (!j) return null;
  const anchor = j.anchor ?? {};
  const dash = esc(DASH);
  let html = '<div class="cx-card"><div class="card-title"><span class="dot"></span>' + esc('Job ' + j.job_id) + '</div>';
  html += cxRow('provider', esc(j.provider ?? DASH));
  html += cxRow('kind', esc(j.kind ?? DASH));
  html += cxRow('settled', '<span class="num">' + esc(vesks(j.actual_cents)) + '</span> <span class="dim">' + esc('= ' + aud(j.actual_cents)) + '</span>', 'gold wrap');
  html += cxRow('metrics', esc(metricsText(j.metrics)), 'wrap');
  html += cxRow('when', esc(ago(Number(j.ts) * 1000)));
  html += '</div><div class="cx-card"><div class="card-title"><span class="dot"></span>On-chain anchor</div>';
  html += cxRow('tx', anchor.tx ? mono(anchor.tx, 12, 8) : dash);
  html += cxRow('object', esc(anchor.object_id ?? DASH), 'wrap');
  html += cxRow('sha256', anchor.sha256 ? mono(anchor.sha256, 12, 8) : dash);
  html += '</div><div class="cx-card"><div class="card-title"><span class="dot"></span>What this bought</div>';
  html += '<p class="cx-output">' + esc(j.output || DASH) + '</p></div>';
  return html;
}

/**
 * @returns {Promise<void>}
 */
async function refreshCompute() {
  await Promise.all([refreshProviders(), refreshJobs()]);
}

/**
 * @returns {void}
 */
export function wireCompute() {
  button('btn-refresh-compute').addEventListener('click', () => refreshCompute());
  button('btn-buy').addEventListener('click', () => buyCompute());
  input('conv-amt').addEventListener('input', updateConverter);
  picker().addEventListener('change', () => {
    specField().value = '';
    applyProvider();
  });
  specField().addEventListener('input', updateEstimate);
  input('buy-units').addEventListener('input', updateEstimate);
  addContextCase(jobReceipt);
  registerTab('compute', { show: refreshCompute, poll: refreshProviders });
}

// The network tab: a health card per service of the wider local system, the
// tunnels this wallet is using with what each far end can see, and the static
// trust card. Refreshed when shown and on Rescan; never polled.
import { probeAll } from '../services/market.js';
import { $, button, el } from '../lib/dom.js';
import { registerTab } from '../state/view_surface.js';
import { cut, DASH } from '../format/market_format.js';
import { cardStatus, netSummary, offlineOwn, ownServices, tunnels, tunnelTarget, urlKey } from '../format/network_format.js';
import { serviceGate } from '../widgets/offline.js';
import { DEFAULT_RELAY, S } from '../state/settings.js';
import { toast } from '../widgets/toast.js';
import { SERVICES } from './network_services.js';

/**
 * @typedef {import('./network_services.js').ServiceRow} ServiceRow
 * @typedef {import('../format/network_format.js').CardStatus} CardStatus
 */

/**
 * A status dot and its label.
 * @param {CardStatus} st
 * @returns {HTMLElement}
 */
function statusEl(st) {
  const s = el('span', 'net-status');
  s.title = st.title;
  s.append(el('span', 'net-dot ' + st.dot), el('span', 'net-label', st.label));
  return s;
}

/**
 * @param {string} text
 * @param {boolean} lit
 * @param {string} title
 * @returns {HTMLElement}
 */
function badge(text, lit, title) {
  const b = el('span', 'net-badge' + (lit ? ' lit' : ''), text);
  b.title = title;
  return b;
}

/**
 * One service card.
 * @param {ServiceRow} row
 * @param {CardStatus} st
 * @returns {HTMLElement}
 */
function card(row, st) {
  const c = el('li', 'net-card' + (st.dot === 'live' ? ' live' : ''));
  c.title = row.url ? row.url + ' — ' + st.title : st.title;
  const head = el('div', 'net-head');
  head.append(el('span', 'net-ico', row.icon), el('span', 'net-name', row.name));
  const where = (row.port != null ? ':' + row.port : DASH) + (row.fleet && row.host ? ' · ' + row.host : '');
  c.append(head, el('div', 'net-port mono dim', where), statusEl(st), el('p', 'net-desc', row.desc));
  const badges = el('div', 'net-badges');
  badges.append(
    badge('DATA', row.data, row.data ? 'carries user content (messages/files/payloads)' : 'carries no user content'),
    badge('VALUE', row.value, row.value ? 'moves, holds or mints money' : 'no money flows'),
    badge('TRUST', row.trust, (row.trust ? 'encrypted / verified transport — ' : 'no transport auth — ') + row.note));
  c.append(badges, el('p', 'net-note dim', row.note));
  return c;
}

/**
 * @param {Map<string, boolean>} results  probe outcome by URL
 * @returns {void}
 */
function drawGrid(results) {
  $('net-grid').replaceChildren(...SERVICES.map((row) =>
    card(row, cardStatus(row, row.url ? results.get(urlKey(row.url)) : undefined))));
}

/**
 * @param {Map<string, boolean>} results
 * @returns {void}
 */
function drawTunnels(results) {
  $('tunnels-body').replaceChildren(...tunnels(S, DEFAULT_RELAY).map((t) => {
    // A URL the grid does not list shows as down.
    const ok = results.get(urlKey(t.url)) ?? false;
    const li = el('li', 'tn-row');
    const head = el('div', 'tn-head');
    head.append(el('span', 'net-ico', t.icon), el('span', 'tn-name', t.name),
      el('span', 'tn-target mono dim', tunnelTarget(t)),
      el('span', 'grow'), statusEl(cardStatus({ url: t.url, port: null, dir: '', fleet: t.fleet }, ok)));
    li.append(head, el('div', 'tn-trust', t.trust), el('div', 'tn-sees dim', 'what this tunnel can see: ' + t.sees));
    return li;
  }));
}

let scanning = false;

/** The notice naming which of this wallet's own services did not answer. */
const ownGate = serviceGate({
  tab: 'tab-network',
  service: 'a service this wallet uses',
  effect: 'The views that rely on it say so as well; the cards below show every service.',
  actions: [],
  retry: () => refreshNetwork(),
});

/**
 * Shows which own services are unreachable (by the probes' kinds), or hides
 * the notice.
 * @param {Map<string, import('../services/market.js').OutcomeOf<any>>} outcomes  by URL
 * @returns {void}
 */
function noteOwn(outcomes) {
  const gone = offlineOwn(ownServices(S, DEFAULT_RELAY), outcomes);
  if (gone) ownGate.down(gone.detail, gone.service);
  else ownGate.up();
}

/**
 * Probes every service with a URL at once and redraws the grid, summary and
 * tunnels. A refresh requested while one runs is dropped.
 * @returns {Promise<void>}
 */
export async function refreshNetwork() {
  if (scanning) return;
  scanning = true;
  try {
    drawGrid(new Map());
    const byUrl = await probeAll(SERVICES.filter((r) => r.url).map((r) => urlKey(/** @type {string} */ (r.url))));
    /** @type {Map<string, boolean>} */
    const results = new Map([...byUrl].map(([u, o]) => [u, o.ok]));
    drawGrid(results);
    $('net-summary').textContent = netSummary(SERVICES, results);
    $('net-grid-note').textContent = 'status = GET /health · ports from scripts/manifest.json';
    drawTunnels(results);
    noteOwn(byUrl);
  } catch (e) {
    $('net-grid').replaceChildren(el('li', 'dim err-row', cut(e, 160)));
  } finally {
    scanning = false;
  }
}

/**
 * @returns {void}
 */
export function wireNetwork() {
  button('btn-net-rescan').addEventListener('click', () => {
    toast('rescanning network…');
    refreshNetwork();
  });
  registerTab('network', { show: refreshNetwork });
}

// The network tab: a health card per service of the wider local system, the
// tunnels this wallet is using with what each far end can see, and the static
// trust card. Refreshed when shown and on Rescan; never polled.
import { attempt } from '../services/bridge.js';
import { $, button, el } from '../lib/dom.js';
import { registerTab } from '../state/hooks.js';
import { cut, DASH } from '../format/market_format.js';
import { isOffline, serviceGate } from '../widgets/offline.js';
import { DEFAULT_RELAY, S } from '../state/settings.js';
import { toast } from '../widgets/toast.js';
import { SERVICES } from './network_services.js';

const CHAIN_URL = 'http://127.0.0.1:9000';
const BRIDGE_URL = 'http://127.0.0.1:8837';

/**
 * @typedef {import('./network_services.js').ServiceRow} ServiceRow
 * @typedef {'unk' | 'live' | 'down' | 'na'} Dot
 * @typedef {{dot: Dot, label: string, title: string}} CardStatus
 */

/**
 * @param {string} url
 * @returns {string}
 */
function urlKey(url) {
  return url.replace(/\/+$/, '');
}

/**
 * The status of a row: undefined probe means not probed yet.
 * @param {{port: number | null, url: string | null, dir: string, fleet?: boolean}} row
 * @param {boolean | undefined} ok
 * @returns {CardStatus}
 */
export function cardStatus(row, ok) {
  if (!row.url) {
    return {
      dot: 'na',
      label: 'no HTTP — ' + (row.port != null ? ':' + row.port : 'rides ' + row.dir),
      title: 'not HTTP-probeable (CLI/stdio/offline by design)',
    };
  }
  if (ok === undefined) return { dot: 'unk', label: 'unknown', title: 'not probed yet' };
  if (ok) return { dot: 'live', label: 'live', title: '/health OK' };
  if (row.fleet) return { dot: 'down', label: 'unreachable from this device', title: 'fleet host did not answer /health' };
  return { dot: 'down', label: 'down', title: '/health probe failed' };
}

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
 * The tunnels this wallet uses right now, in order.
 * @returns {Array<{icon: string, name: string, url: string, label?: string, fleet?: boolean, trust: string, sees: string}>}
 */
function tunnels() {
  const relays = Array.isArray(S.relays) && S.relays.length ? S.relays : [S.relay || DEFAULT_RELAY];
  /** @type {Array<{icon: string, name: string, url: string, label?: string, fleet?: boolean, trust: string, sees: string}>} */
  const list = [{
    icon: '💬', name: 'Chat tunnel', url: relays[0] || DEFAULT_RELAY,
    trust: 'end-to-end encrypted · verified · contact-pinned — relay stores ciphertext it cannot open', sees: 'ciphertext only',
  }];
  if (relays.length > 1) {
    list.push({
      icon: '💬', name: 'Chat tunnel (2nd relay)', url: relays[1], fleet: !relays[1].includes('127.0.0.1'),
      trust: 'same sealed-envelope model — polled + merged for recv', sees: 'ciphertext only',
    });
  }
  list.push(
    { icon: '◆', name: 'Money tunnel', url: S.tallyd,
      trust: 'HMAC-signed requests · every spend holds escrow before release', sees: 'balances, memos, receipts' },
    { icon: '⛓', name: 'Chain tunnel', url: CHAIN_URL, label: '127.0.0.1:9000 · Ruzededi consensus',
      trust: 'receipts + data anchors are public and consensus-ordered', sees: 'public anchors + receipts (no secrets)' },
    { icon: '🌉', name: 'Bridge', url: BRIDGE_URL, label: '127.0.0.1:8837 · token-authed',
      trust: 'Bearer-token authed, tailnet-only — cookie mints on first ?t= hit', sees: 'transcripts & whitelisted files you expose' });
  return list;
}

/**
 * @param {Map<string, boolean>} results
 * @returns {void}
 */
function drawTunnels(results) {
  $('tunnels-body').replaceChildren(...tunnels().map((t) => {
    // A URL the grid does not list shows as down.
    const ok = results.get(urlKey(t.url)) ?? false;
    const li = el('li', 'tn-row');
    const head = el('div', 'tn-head');
    head.append(el('span', 'net-ico', t.icon), el('span', 'tn-name', t.name),
      el('span', 'tn-target mono dim', t.label ?? t.url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '')),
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
 * This wallet's own services, named as the notice names them.
 * @returns {Array<{url: string, name: string}>}
 */
function ownServices() {
  const relays = Array.isArray(S.relays) && S.relays.length ? S.relays : [S.relay || DEFAULT_RELAY];
  return [
    { url: S.tallyd, name: 'the ledger (tallyd)' },
    ...relays.map((url, i) => ({ url, name: relays.length > 1 ? 'relay ' + (i + 1) : 'the relay' })),
    { url: S.market, name: 'the compute market (vmarket)' },
  ].filter((x) => typeof x.url === 'string' && x.url);
}

/**
 * Shows which own services are unreachable (by the probes' kinds), or hides
 * the notice. A service at a URL the grid does not probe is not judged here.
 * @param {Map<string, import('../services/bridge.js').Outcome>} outcomes
 * @returns {void}
 */
function noteOwn(outcomes) {
  const gone = ownServices().filter((s) => {
    const o = outcomes.get(urlKey(s.url));
    return o && !o.ok && isOffline(o.kind);
  });
  if (!gone.length) {
    ownGate.up();
    return;
  }
  const names = gone.map((s) => s.name);
  const service = names.length > 1 ? names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1] : names[0];
  const details = gone.map((s) => {
    const o = /** @type {{ok: false, error: string}} */ (outcomes.get(urlKey(s.url)));
    return o.error;
  });
  ownGate.down(details.join(' · '), service);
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
    const urls = [...new Set(SERVICES.filter((r) => r.url).map((r) => urlKey(/** @type {string} */ (r.url))))];
    const outcomes = await Promise.all(urls.map((url) => attempt('relay_probe', { url })));
    /** @type {Map<string, import('../services/bridge.js').Outcome>} */
    const byUrl = new Map(urls.map((u, i) => [u, outcomes[i]]));
    /** @type {Map<string, boolean>} */
    const results = new Map(urls.map((u, i) => [u, outcomes[i].ok]));
    drawGrid(results);
    const probeable = SERVICES.filter((r) => r.url);
    const reachable = probeable.filter((r) => results.get(urlKey(/** @type {string} */ (r.url)))).length;
    $('net-summary').textContent = reachable + '/' + probeable.length + ' reachable · ' + SERVICES.length + ' services';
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

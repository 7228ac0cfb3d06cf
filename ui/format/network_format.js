// The network tab's rules: a card's status from its probe, the tunnels this
// wallet uses with the settings it runs on, and which of its own services the
// probes say cannot be reached (by the failure's kind). No DOM and no host here.
import { isOffline } from './format.js';

const DEFAULT_CHAIN = 'http://127.0.0.1:9000';
const DEFAULT_BRIDGE = 'http://127.0.0.1:8837';

/**
 * @typedef {'unk' | 'live' | 'down' | 'na'} Dot
 * @typedef {{dot: Dot, label: string, title: string}} CardStatus
 * @typedef {{icon: string, name: string, url: string, label?: string, fleet?: boolean, trust: string, sees: string}} Tunnel
 * @typedef {{tallyd?: string, relay?: string, relays?: string[], market?: string}} Urls  the settings' service URLs
 */

/**
 * One spelling of a URL for matching probes to rows (no trailing slash).
 * @param {string} url
 * @returns {string}
 */
export function urlKey(url) {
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
 * The relays in use: the list when there is one, else the single relay, else the default.
 * @param {Urls} s
 * @param {string} fallback
 * @returns {string[]}
 */
export function relaysOf(s, fallback) {
  return Array.isArray(s.relays) && s.relays.length ? s.relays : [s.relay || fallback];
}

/**
 * The tunnels this wallet uses right now, in order.
 * @param {Urls} s
 * @param {string} defaultRelay
 * @returns {Tunnel[]}
 */
export function tunnels(s, defaultRelay) {
  const relays = relaysOf(s, defaultRelay);
  /** @type {Tunnel[]} */
  const list = [{
    icon: '💬', name: 'Chat tunnel', url: relays[0] || defaultRelay,
    trust: 'end-to-end encrypted · verified · contact-pinned — relay stores ciphertext it cannot open', sees: 'ciphertext only',
  }];
  if (relays.length > 1) {
    list.push({
      icon: '💬', name: 'Chat tunnel (2nd relay)', url: relays[1], fleet: !relays[1].includes('127.0.0.1'),
      trust: 'same sealed-envelope model — polled + merged for recv', sees: 'ciphertext only',
    });
  }
  list.push(
    { icon: '◆', name: 'Money tunnel', url: s.tallyd ?? '',
      trust: 'HMAC-signed requests · every spend holds escrow before release', sees: 'balances, memos, receipts' },
    { icon: '⛓', name: 'Chain tunnel', url: DEFAULT_CHAIN, label: '127.0.0.1:9000 · Ruzededi consensus',
      trust: 'receipts + data anchors are public and consensus-ordered', sees: 'public anchors + receipts (no secrets)' },
    { icon: '🌉', name: 'Bridge', url: DEFAULT_BRIDGE, label: '127.0.0.1:8837 · token-authed',
      trust: 'Bearer-token authed, tailnet-only — cookie mints on first ?t= hit', sees: 'transcripts & whitelisted files you expose' });
  return list;
}

/**
 * A tunnel's target as shown: its label, else the URL without its scheme.
 * @param {Tunnel} t
 * @returns {string}
 */
export function tunnelTarget(t) {
  return t.label ?? t.url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
}

/**
 * This wallet's own services, named as the offline notice names them.
 * @param {Urls} s
 * @param {string} defaultRelay
 * @returns {Array<{url: string, name: string}>}
 */
export function ownServices(s, defaultRelay) {
  const relays = relaysOf(s, defaultRelay);
  return [
    { url: s.tallyd ?? '', name: 'the ledger (tallyd)' },
    ...relays.map((url, i) => ({ url, name: relays.length > 1 ? 'relay ' + (i + 1) : 'the relay' })),
    { url: s.market ?? '', name: 'the compute market (vmarket)' },
  ].filter((x) => typeof x.url === 'string' && x.url);
}

/**
 * Which own services the probes say cannot be reached (by their kinds): the
 * services as one phrase ("relay 1 and the ledger (tallyd)") and the probes'
 * words; null when none. A service at a URL that was not probed is not judged.
 * @param {Array<{url: string, name: string}>} own
 * @param {Map<string, {ok: boolean, error?: string, kind?: string}>} outcomes  by urlKey
 * @returns {{service: string, detail: string} | null}
 */
export function offlineOwn(own, outcomes) {
  const gone = own.filter((s) => {
    const o = outcomes.get(urlKey(s.url));
    return o && !o.ok && isOffline(o.kind);
  });
  if (!gone.length) return null;
  const names = gone.map((s) => s.name);
  const service = names.length > 1 ? names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1] : names[0];
  const detail = gone.map((s) => String(/** @type {{error?: string}} */ (outcomes.get(urlKey(s.url))).error ?? '')).join(' · ');
  return { service, detail };
}

/**
 * The summary over the grid: reachable of probeable, and how many services.
 * @param {Array<{url: string | null}>} rows
 * @param {Map<string, boolean>} results  probe ok by urlKey
 * @returns {string}
 */
export function netSummary(rows, results) {
  const probeable = rows.filter((r) => r.url);
  const reachable = probeable.filter((r) => results.get(urlKey(/** @type {string} */ (r.url)))).length;
  return reachable + '/' + probeable.length + ' reachable · ' + rows.length + ' services';
}

// The compute market's and the health probes' door: market_providers,
// market_jobs, market_buy, relay_probe and svc_status, their replies read into plain
// values. Every function resolves with an Outcome (the views decide by a
// failure's kind: an unreachable market, a purchase in doubt), never rejects.
// The market URL comes from the settings.
import { attempt } from './bridge.js';
import { S } from '../state/settings.js';

/**
 * @template T
 * @typedef {{ok: true, value: T} | {ok: false, error: string, kind: import('./bridge.js').FailureKind}} OutcomeOf
 */

/**
 * @typedef {object} Provider
 * @property {string} id
 * @property {string} [name]
 * @property {string} [kind]
 * @property {number} [price_cents_per_unit]
 * @property {number} [reputation]
 * @property {number} [jobs_done]
 * @property {number} [earnings_cents]
 * @property {string} [description]
 * @property {number} [stake_cents]
 */

/**
 * The objects of a list reply ([] when the reply is not a list).
 * @param {unknown} reply
 * @returns {any[]}
 */
export function objectsOf(reply) {
  return Array.isArray(reply) ? reply.filter((x) => x && typeof x === 'object') : [];
}

/**
 * @param {string} command
 * @returns {Promise<OutcomeOf<any[]>>}
 */
async function marketList(command) {
  const r = await attempt(command, { market: S.market });
  return r.ok ? { ok: true, value: objectsOf(r.value) } : r;
}

/**
 * market_providers: the listed providers, objects only, in the market's order.
 * @returns {Promise<OutcomeOf<Provider[]>>}
 */
export function providers() {
  return marketList('market_providers');
}

/**
 * market_jobs: the job history, objects only, oldest first.
 * @returns {Promise<OutcomeOf<import('../format/market_format.js').Job[]>>}
 */
export function jobs() {
  return marketList('market_jobs');
}

/**
 * market_buy: runs one job and answers once it has settled (up to 180 s). The
 * value is the settled job ({} for a reply that is not an object).
 * @param {{buyer: string, providerId: string, kind: string, units: number, specJson: string}} order
 * @returns {Promise<OutcomeOf<import('../format/market_format.js').Job>>}
 */
export async function buy(order) {
  const r = await attempt('market_buy', { market: S.market, ...order });
  if (!r.ok) return r;
  return { ok: true, value: r.value && typeof r.value === 'object' ? r.value : {} };
}

/**
 * relay_probe: GET url + "/health" (3 s). A failure keeps its kind, so a
 * caller can tell a service that cannot be reached from one that answered badly.
 * @param {string} url
 * @returns {Promise<OutcomeOf<any>>}
 */
export function probe(url) {
  return attempt('relay_probe', { url });
}

/**
 * @typedef {{ok: true, info: any} | {ok: false, error: string}} ServiceProbe
 */

/**
 * A probe as svc_status answers it, read: up with what the service said, or
 * down with why ("down" when it gave no reason).
 * @param {any} p
 * @returns {ServiceProbe}
 */
function serviceProbe(p) {
  return p && p.ok === true ? { ok: true, info: p.info } : { ok: false, error: String((p && p.error) || 'down') };
}

/**
 * svc_status: the ledger, the first relay and the market probed in one call.
 * @param {{tallyd: string, relay: string, market: string}} urls
 * @returns {Promise<OutcomeOf<{tallyd: ServiceProbe, relay: ServiceProbe, market: ServiceProbe}>>}
 */
export async function serviceStatus(urls) {
  const r = await attempt('svc_status', urls);
  if (!r.ok) return r;
  const v = r.value || {};
  return { ok: true, value: { tallyd: serviceProbe(v.tallyd), relay: serviceProbe(v.relay), market: serviceProbe(v.market) } };
}

/**
 * Probes every URL at once (each once, however often it is listed).
 * @param {string[]} urls  already in one spelling (see urlKey)
 * @returns {Promise<Map<string, OutcomeOf<any>>>}
 */
export async function probeAll(urls) {
  const unique = [...new Set(urls)];
  const outcomes = await Promise.all(unique.map(probe));
  return new Map(unique.map((u, i) => [u, outcomes[i]]));
}

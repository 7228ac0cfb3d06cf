// The agents tab: every ledger agent with its balance, holds and spending
// against its daily cap; revoke and restore for the agents a local identity owns.
import { loadAgents, setAgentRevoked } from '../services/ledger.js';
import { serviceGate } from '../widgets/offline.js';
import { $, el } from '../lib/dom.js';
import { isOffline, vesks } from '../format/format.js';
import { registerTab } from '../state/view_surface.js';
import { cut, DASH, spendBar } from '../format/market_format.js';
import { toast } from '../widgets/toast.js';

export const NO_SECRET_TITLE = 'phase 0: no local secret for this agent';

/** What the list shows now, as JSON text: owned map and report agents. */
let lastDrawn = '';

/** The ledger's notice; revoking and restoring go with the list. */
const ledger = serviceGate({
  tab: 'tab-agents',
  service: 'the ledger (tallyd)',
  effect: 'Agents, balances and caps are not shown, and nothing can be revoked or restored until it answers.',
  actions: [],
  retry: () => refreshAgents(),
});

/**
 * One agent row.
 * @param {any} a
 * @param {Record<string, string>} owned  agent id -> local handle
 * @returns {HTMLElement}
 */
function agentRow(a, owned) {
  const id = String(a.agent_id ?? '');
  const handle = Object.prototype.hasOwnProperty.call(owned, id) ? owned[id] : undefined;
  const li = el('li', 'ag-row');
  const head = el('div', 'ag-head');
  head.append(el('span', 'ag-name', String(a.name ?? id)));
  if (handle) head.append(el('span', 'chip ag-owner', '@' + handle));
  head.append(a.revoked ? el('span', 'ag-badge rev', 'REVOKED') : el('span', 'ag-badge ok', 'active'));
  head.append(el('span', 'grow'));

  const btn = /** @type {HTMLButtonElement} */ (el('button', 'btn mini' + (a.revoked ? '' : ' danger'), a.revoked ? 'Restore' : 'Revoke'));
  btn.type = 'button';
  btn.dataset.agent = id;
  btn.setAttribute('aria-label', (a.revoked ? 'Restore ' : 'Revoke ') + String(a.name ?? id));
  if (!handle) {
    btn.disabled = true;
    btn.title = NO_SECRET_TITLE;
  } else {
    btn.addEventListener('click', () => setRevoked(id, !a.revoked, btn));
  }
  head.append(btn);

  const bar = spendBar(a);
  const track = el('div', 'ag-bar' + (bar.hot ? ' hot' : ''));
  track.setAttribute('role', 'meter');
  track.setAttribute('aria-label', 'spent today');
  track.setAttribute('aria-valuemin', '0');
  track.setAttribute('aria-valuemax', '100');
  track.setAttribute('aria-valuenow', String(bar.pct));
  const fill = el('span', 'ag-fill');
  fill.style.width = bar.pct + '%';
  track.append(fill);

  li.append(head,
    el('div', 'ag-line mono', id + ' · balance ' + vesks(a.balance) + ' · holds ' + (a.open_holds ?? 0)),
    track,
    el('div', 'ag-line dim', 'spent today ' + vesks(bar.spent) + ' / cap ' + vesks(bar.cap) + ' (' + bar.pct + '%)'));
  return li;
}

/**
 * Revokes (revoked true) or restores an agent, then reloads the list.
 * @param {string} agentId
 * @param {boolean} revoked
 * @param {HTMLButtonElement} btn
 * @returns {Promise<void>}
 */
async function setRevoked(agentId, revoked, btn) {
  btn.disabled = true;
  const r = await setAgentRevoked(agentId, revoked);
  btn.disabled = false;
  if (r.ok) toast(revoked ? 'agent revoked' : 'agent restored', 'okay');
  else toast(isOffline(r.kind) ? 'the ledger (tallyd) is unreachable — nothing was changed' : r.error, 'err');
  await refreshAgents(agentId);
}

/**
 * Reloads the owned-agent map and the ledger's report.
 * @param {string} [focusAgent]  the agent whose button gets keyboard focus after the redraw
 * @returns {Promise<void>}
 */
export async function refreshAgents(focusAgent) {
  const r = await loadAgents();
  if (!r.ok) {
    if (isOffline(r.kind)) {
      ledger.down(r.error);
      $('agents-day').textContent = 'day ' + DASH;
      $('agents').replaceChildren(el('li', 'dim', 'not shown while the ledger is unreachable'));
    } else {
      ledger.up();
      $('agents').replaceChildren(el('li', 'dim err-row', cut(r.error, 140)));
    }
    lastDrawn = '';
    return;
  }
  ledger.up();
  const map = r.value.owned;
  $('agents-day').textContent = 'day ' + r.value.report.day;
  const agents = r.value.report.agents;
  // An unchanged ledger leaves the list alone (thousands of rows every 8 s otherwise).
  const drawn = JSON.stringify([map, agents]);
  if (drawn === lastDrawn && focusAgent === undefined) return;
  lastDrawn = drawn;
  // A redraw keeps keyboard focus on the same agent's button.
  const focused = /** @type {HTMLElement | null} */ (document.activeElement);
  const focusedAgent = focusAgent ?? (focused && $('agents').contains(focused) ? focused.dataset.agent : undefined);
  $('agents').replaceChildren(...(agents.length
    ? agents.map((a) => agentRow(a, map))
    : [el('li', 'dim', 'no agents at the ledger yet')]));
  if (focusedAgent !== undefined) {
    for (const b of $('agents').querySelectorAll('button[data-agent]')) {
      if (/** @type {HTMLElement} */ (b).dataset.agent === focusedAgent) /** @type {HTMLElement} */ (b).focus();
    }
  }
}

/**
 * @returns {void}
 */
export function wireAgents() {
  registerTab('agents', { show: () => refreshAgents(), poll: () => refreshAgents() });
}

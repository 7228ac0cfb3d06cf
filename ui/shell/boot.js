// Boot routing (shell only, lock screen, onboarding or the main view), the
// service pills and the periodic timers.
import { showMeChip, updateAccountChip } from '../widgets/account.js';
import { hasHost } from '../services/bridge.js';
import { probe, serviceStatus } from '../services/market.js';
import { earlyVaultStatus, listIdentities } from '../services/vault.js';
import { renderContext } from '../widgets/context.js';
import { $ } from '../lib/dom.js';
import { short } from '../format/format.js';
import { announceMainEntered, runTabHook } from '../state/view_surface.js';
import { onEnterMainRequest } from '../state/navigation.js';
import { loadIdentities } from '../widgets/identities.js';
import { S } from '../state/settings.js';
import { lockedNow, markBooted, page, setVaultInfo } from '../state/state.js';
import { loadedOnboarding, loadMainViews, loadOnboarding } from './view_loader.js';
import { hideLock, showLock } from '../views/lock.js';

const STATUS_MS = 10000;

/** Per-tab pollers: each does its tab's periodic work only while that tab is active and unlocked. */
export const POLLERS = [
  { tab: 'wallet', ms: 5000 },
  { tab: 'chat', ms: 3000 },
  { tab: 'contacts', ms: 8000 },
  { tab: 'compute', ms: 8000 },
  { tab: 'agents', ms: 8000 },
];

/**
 * @param {string} id
 * @param {boolean} ok
 * @param {string} title
 * @returns {void}
 */
function setPill(id, ok, title) {
  const pill = $(id);
  pill.classList.toggle('ok', ok);
  pill.classList.toggle('bad', !ok);
  if (pill.title !== title) pill.title = title; // unchanged: no attribute write every 10 s
}

/**
 * @param {string} id
 * @param {import('../services/market.js').ServiceProbe} probe
 * @returns {void}
 */
function applyProbe(id, probe) {
  setPill(id, probe.ok, probe.ok ? String(JSON.stringify(probe.info)) : probe.error);
}

/**
 * Probes the ledger, the market and every configured relay and colours the
 * three pills. Never toasts: on any failure the pills keep their state.
 * @returns {Promise<void>}
 */
export async function refreshStatus() {
  try {
    const relays = S.relays.slice();
    const status = await serviceStatus({ tallyd: S.tallyd, relay: relays[0], market: S.market });
    if (!status.ok) return;
    applyProbe('pill-tallyd', status.value.tallyd);
    applyProbe('pill-market', status.value.market);
    // svc_status has just probed the first relay: only the others are asked.
    const first = status.value.relay;
    const results = await Promise.all(relays.map((url, i) =>
      (i === 0 ? (first.ok ? { ok: true } : { ok: false, error: first.error }) : probe(url))));
    let title = 'relays:';
    let anyUp = false;
    results.forEach((r, i) => {
      if (r.ok) {
        anyUp = true;
        title += '\n✔ ' + relays[i];
      } else {
        title += '\n✘ ' + relays[i] + ' — ' + short(r.error, 40);
      }
    });
    setPill('pill-relay', anyUp, title);
  } catch {
    // The pills keep their previous state.
  }
}

let statusTimer = false;

/**
 * The health pills poll from the first time the lock screen or the main view
 * shows, locked or not; started once.
 * @returns {void}
 */
function startStatusTimer() {
  if (statusTimer) return;
  statusTimer = true;
  setInterval(refreshStatus, STATUS_MS);
}

/**
 * @returns {void}
 */
function startTimers() {
  startStatusTimer();
  for (const { tab, ms } of POLLERS) {
    setInterval(() => {
      if (lockedNow() || page.activeTab !== tab) return;
      runTabHook(tab, 'poll');
    }, ms);
  }
}

/**
 * Enters the main view: loads its views (the first time) and their data
 * and, the first time, starts the timers. Also run after an unlock and after onboarding.
 * @returns {Promise<void>}
 */
export async function enterMain() {
  // Nothing but an unlock leaves the lock screen ("Enter wallet →" under it included).
  if (page.lockShowing) return;
  showMeChip();
  const ids = await loadIdentities();
  if (!S.me) {
    (await loadOnboarding()).showOnboarding(ids);
    return;
  }
  hideLock();
  (await loadedOnboarding())?.hideOnboarding();
  await loadMainViews();
  // Locked again while the views loaded: the next unlock loads their data.
  if (page.lockShowing) return;
  updateAccountChip();
  refreshStatus();
  announceMainEntered();
  renderContext();
  if (page.booted) return;
  markBooted();
  startTimers();
}

onEnterMainRequest(enterMain);

/**
 * Decides where the user lands. Returns the route taken.
 * @returns {Promise<'shell' | 'lock' | 'onboard' | 'main'>}
 */
export async function boot() {
  if (!hasHost()) {
    showMeChip();
    return 'shell';
  }
  try {
    setVaultInfo(await earlyVaultStatus());
  } catch {
    // No answer about a vault: boot goes on as if there were none (the lock needs one to unlock).
    setVaultInfo(null);
  }
  if (page.vaultInfo && page.vaultInfo.vault_exists) {
    await loadIdentities();
    updateAccountChip();
    showLock('', page.vaultInfo);
    // The health pills poll while locked; nothing else does until unlock.
    refreshStatus();
    startStatusTimer();
    return 'lock';
  }
  /** @type {string[]} */
  let ids = [];
  try {
    ids = await listIdentities();
  } catch {
    // Without the list there is nothing to enter: onboarding offers to make or import one.
    ids = [];
  }
  if (ids.length === 0) {
    (await loadOnboarding()).showOnboarding([]);
    return 'onboard';
  }
  await enterMain();
  return 'main';
}

// Views load on first use. A locked start needs only the shell and the lock
// screen; the main view's modules (wallet, messenger, community) load when
// the main view is entered, every other tab's when it first shows, the
// drawer's when it first opens and onboarding's when it is needed. Each view
// is imported and wired once; a failed import is tried again next time.

import { short } from '../format/format.js';
import { toast } from '../widgets/toast.js';

/** @type {Map<string, Promise<any>>} */
const started = new Map();

/**
 * A failed load (or a fault while wiring or opening what it loaded), drawn
 * as a toast; the next use tries the import again.
 * @param {string} what  e.g. "the compute tab"
 * @returns {(e: unknown) => void}
 */
export function toastLoadFailure(what) {
  return (e) => toast('could not open ' + what + ' — ' + short(String(e), 90), 'err');
}

/**
 * Runs `load` once per key and shares its promise; forgets a rejection.
 * @template T
 * @param {string} key
 * @param {() => Promise<T>} load
 * @returns {Promise<T>}
 */
function once(key, load) {
  let p = started.get(key);
  if (!p) {
    p = load();
    started.set(key, p);
    p.catch(() => started.delete(key));
  }
  return p;
}

/**
 * The onboarding overlay's module, wired.
 * @returns {Promise<typeof import('../views/onboarding.js')>}
 */
export function loadOnboarding() {
  return once('onboarding', async () => {
    const m = await import('../views/onboarding.js');
    m.wireOnboarding();
    return m;
  });
}

/**
 * The onboarding module when it has loaded, else null (its overlay is then hidden).
 * @returns {Promise<typeof import('../views/onboarding.js')> | null}
 */
export function loadedOnboarding() {
  return started.get('onboarding') ?? null;
}

/**
 * The settings drawer's module, wired.
 * @returns {Promise<typeof import('../views/drawer.js')>}
 */
export function loadDrawer() {
  return once('drawer', async () => {
    const m = await import('../views/drawer.js');
    m.wireDrawer();
    return m;
  });
}

/**
 * The main view's modules, wired in the order their hooks expect: the
 * background receive replaces the chat tab's timer poll, and the community
 * half plugs into the wired messenger.
 * @returns {Promise<void>}
 */
export function loadMainViews() {
  return once('main', async () => {
    const [wallet, chat, background, community] = await Promise.all([
      import('../views/wallet.js'),
      import('../views/chat/index.js'),
      import('../views/chat/background.js'),
      import('../views/community/index.js'),
    ]);
    wallet.wireWallet();
    chat.wireChat();
    background.wireBackground();
    community.wireCommunity();
  });
}

/** @type {Record<string, () => Promise<void>>} */
const TAB_VIEWS = {
  compute: () => import('../views/compute.js').then((m) => m.wireCompute()),
  exchange: () => import('../views/exchange.js').then((m) => m.wireExchange()),
  agents: () => import('../views/agents.js').then((m) => m.wireAgents()),
  network: () => import('../views/network.js').then((m) => m.wireNetwork()),
  contacts: () => import('../views/contacts.js').then((m) => m.wireContacts()),
  files: () => import('../views/files.js').then((m) => m.wireFiles()),
};

/**
 * The view behind a tab, wired (wallet and chat are part of the main view).
 * @param {string} tab
 * @returns {Promise<void>}
 */
export function loadTabView(tab) {
  const load = TAB_VIEWS[tab];
  return load ? once(tab, load) : loadMainViews();
}

// What views offer the shell, registered when each view is wired: a tab's
// show/poll/leave, work on entering the main view, what runs when the wallet
// locks or the settings are saved, and the transient surfaces Escape closes.
// Each registry is private and written only through its named function; the
// shell (and the one view that raises an event) reads it through the others,
// so the shell depends on the views and never the other way round.

/**
 * @typedef {object} TabHooks
 * @property {() => unknown} [show]   refresh when the tab is shown
 * @property {() => unknown} [poll]   periodic refresh while the tab is active
 * @property {() => void} [leave]     the tab is being left
 */

/**
 * A transient surface Escape may close.
 * @typedef {{isOpen: () => boolean, close: () => void}} EscapeLayer
 */

/** @type {Map<string, TabHooks>} */
const tabs = new Map();
/** @type {Array<() => unknown>} */
const mainEntered = [];
/** @type {Array<() => unknown>} */
const lockListeners = [];
/** @type {Array<(modeChanged: boolean) => unknown>} */
const settingsListeners = [];
/** @type {EscapeLayer[]} */
const escapeLayers = [];
/** @type {Array<() => void>} */
const escapeFallbacks = [];

/**
 * A listener draws its own failures where it shows them (a tab in place, a
 * refresh in its card); what still escapes one is a fault of the page, kept
 * in the console with the event it broke, and never stops the other listeners.
 * @param {string} event
 * @param {unknown} error
 * @returns {void}
 */
function reportFault(event, error) {
  console.error(`${event}:`, error);
}

/**
 * Runs each listener on its own: one that throws or rejects is reported and
 * the others still run.
 * @param {string} event
 * @param {ReadonlyArray<(...args: any[]) => unknown>} listeners
 * @param {unknown[]} args
 * @returns {Promise<void>}
 */
function runEach(event, listeners, args) {
  return Promise.all([...listeners].map((listener) =>
    Promise.resolve().then(() => listener(...args)).catch((e) => reportFault(event, e)))).then(() => {});
}

/**
 * A tab's hooks; a second registration for the same tab adds to the first
 * (the background receive replaces the chat tab's poll).
 * @param {string} tab
 * @param {TabHooks} hooks
 * @returns {void}
 */
export function registerTab(tab, hooks) {
  tabs.set(tab, { ...tabs.get(tab), ...hooks });
}

/**
 * @param {string} tab
 * @returns {Readonly<TabHooks>}
 */
export function tabHooksOf(tab) {
  return tabs.get(tab) ?? {};
}

/**
 * Runs a tab's hook, reporting what escapes it.
 * @param {string} tab
 * @param {'show' | 'poll'} which
 * @returns {Promise<void>}
 */
export function runTabHook(tab, which) {
  const hook = tabs.get(tab)?.[which];
  return hook ? runEach(`${tab} ${which}`, [hook], []) : Promise.resolve();
}

/**
 * Work to do each time the main view is entered (boot, unlock, onboarding).
 * @param {() => unknown} load
 * @returns {void}
 */
export function onMainEntered(load) {
  mainEntered.push(load);
}

/** @returns {Promise<void>} */
export function announceMainEntered() {
  return runEach('entering the main view', mainEntered, []);
}

/**
 * Runs when the wallet locks (e.g. a view closes its open conversation).
 * Listeners run in registration order, synchronously: the lock screen covers
 * nothing until they are done.
 * @param {() => void} listener
 * @returns {void}
 */
export function onLock(listener) {
  lockListeners.push(listener);
}

/**
 * @returns {void}
 */
export function announceLock() {
  for (const listener of lockListeners) {
    try {
      listener();
    } catch (e) {
      reportFault('locking', e);
    }
  }
}

/**
 * Runs after the settings drawer saved; the argument says whether the
 * publishing mode changed.
 * @param {(modeChanged: boolean) => unknown} listener
 * @returns {void}
 */
export function onSettingsSaved(listener) {
  settingsListeners.push(listener);
}

/**
 * @param {boolean} modeChanged
 * @returns {Promise<void>}
 */
export function announceSettingsSaved(modeChanged) {
  return runEach('applying the settings', settingsListeners, [modeChanged]);
}

/**
 * A surface Escape closes when it is open; `top` puts it above those
 * registered before it.
 * @param {EscapeLayer} layer
 * @param {{top?: boolean}} [where]
 * @returns {void}
 */
export function addEscapeLayer(layer, where = {}) {
  if (where.top) escapeLayers.unshift(layer);
  else escapeLayers.push(layer);
}

/**
 * Closed together when Escape finds no layer open (menus, pop-ups, the drawer).
 * @param {() => void} close
 * @returns {void}
 */
export function addEscapeFallback(close) {
  escapeFallbacks.push(close);
}

/**
 * Escape: closes the top-most open layer, or else every fallback.
 * @returns {void}
 */
export function closeTopLayer() {
  const open = escapeLayers.find((layer) => layer.isOpen());
  if (open) {
    open.close();
    return;
  }
  for (const close of escapeFallbacks) close();
}

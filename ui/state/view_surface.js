// Where views plug into the shell: what a tab does when shown or polled, what
// runs on entering the main view, extra context-pane cases and the transient
// surfaces Escape closes. The shell owns none of the views; it only calls them.

/**
 * @typedef {object} TabHooks
 * @property {() => unknown} [show]   refresh when the tab is shown
 * @property {() => unknown} [poll]   periodic refresh while the tab is active
 * @property {() => void} [leave]     the tab is being left
 */

/** @type {Map<string, TabHooks>} */
export const tabHooks = new Map();

/** @type {Array<() => unknown>} */
export const mainLoaders = [];

/**
 * A context-pane case: HTML (already escaped) when it applies, else null.
 * @typedef {() => string | null} ContextCase
 */

/**
 * A context-pane case that may hand over built nodes instead of HTML.
 * @typedef {() => string | Node | null} ContextPaneCase
 */

/** @type {ContextPaneCase[]} */
export const contextCases = [];

/** Cards placed before "My identity" in the default context (e.g. a workspace). */
/** @type {ContextCase[]} */
export const contextLeads = [];

/**
 * A transient surface Escape may close; earlier entries sit on top.
 * @typedef {{isOpen: () => boolean, close: () => void}} EscapeLayer
 */

/** @type {EscapeLayer[]} */
export const escapeLayers = [];

/** Closed together when Escape finds no layer open (menus, pop-ups, the drawer). */
/** @type {Array<() => void>} */
export const escapeFallbacks = [];

/**
 * Page-wide actions owned by one module and called by others without a cyclic import.
 * @type {{lock: ((silent: boolean) => unknown) | null, enterMain: (() => Promise<void>) | null}}
 */
export const actions = { lock: null, enterMain: null };

/** Run when the wallet locks (e.g. a view closes its open conversation). */
/** @type {Array<() => void>} */
export const lockListeners = [];

/** Run after the settings drawer saves; the argument says whether the publishing mode changed. */
/** @type {Array<(modeChanged: boolean) => unknown>} */
export const settingsSavedListeners = [];

/**
 * @param {string} tab
 * @param {TabHooks} hooks
 * @returns {void}
 */
export function registerTab(tab, hooks) {
  tabHooks.set(tab, { ...tabHooks.get(tab), ...hooks });
}

// How views ask for what the shell owns (which tab shows, the onboarding
// overlay, entering the main view) without importing it. The shell answers when it wires itself, so
// it depends on the views and never the other way round. Before that nothing
// is asked of a view, so an unanswered request is a wiring fault: it throws.

/** @type {((tab: string) => void) | null} */
let showTab = null;
/** @type {(() => Promise<void>) | null} */
let setPassword = null;

/**
 * The shell's answer to requestTab.
 * @param {(tab: string) => void} handler
 * @returns {void}
 */
export function onTabRequest(handler) {
  showTab = handler;
}

/**
 * Asks for a tab to be shown (an unknown name changes nothing).
 * @param {string} tab
 * @returns {void}
 */
export function requestTab(tab) {
  if (!showTab) throw new Error('no tab handler: the shell is not wired');
  showTab(tab);
}

/**
 * The shell's answer to requestSetPassword.
 * @param {() => Promise<void>} handler
 * @returns {void}
 */
export function onSetPasswordRequest(handler) {
  setPassword = handler;
}

/**
 * Asks for the onboarding overlay's set-password step (a wallet without a vault).
 * @returns {Promise<void>}
 */
export function requestSetPassword() {
  if (!setPassword) return Promise.reject(new Error('no set-password handler: the shell is not wired'));
  return setPassword();
}

/** @type {(() => Promise<void>) | null} */
let enterMain = null;

/**
 * The shell's answer to requestEnterMain.
 * @param {() => Promise<void>} handler
 * @returns {void}
 */
export function onEnterMainRequest(handler) {
  enterMain = handler;
}

/**
 * Asks for the main view (after an unlock or onboarding): its views load and
 * their data is read.
 * @returns {Promise<void>}
 */
export function requestEnterMain() {
  if (!enterMain) return Promise.reject(new Error('no main-view handler: the shell is not wired'));
  return enterMain();
}

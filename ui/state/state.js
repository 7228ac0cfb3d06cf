// Page-wide state held in memory only (lost on reload). Modules read and set
// fields of `page`; the persisted settings live in settings.js.

/**
 * @typedef {object} PageState
 * @property {string} activeTab
 * @property {string | null} selectedPeer
 * @property {string | null} selectedContact
 * @property {string | null} selectedJob
 * @property {string | null} selectedFile
 * @property {string | null} activePeer
 * @property {object | null} activeGroup
 * @property {string | null} activeChannel
 * @property {object | null} openThread     the channel thread shown in the context pane
 * @property {{handle?: string, code?: string, fingerprint?: string} | null} myCode
 * @property {unknown[] | null} contactsCache
 * @property {any} vaultInfo                the last vault_status reply, or null
 * @property {boolean} booted              the timers have been started
 * @property {string | null} sessionPw     the app password, in script memory only
 * @property {boolean} lockShowing
 * @property {Record<string, string>} ownedAgents  agent id -> local handle
 */

/** @type {PageState} */
export const page = {
  activeTab: 'wallet',
  selectedPeer: null,
  selectedContact: null,
  selectedJob: null,
  selectedFile: null,
  activePeer: null,
  activeGroup: null,
  activeChannel: null,
  openThread: null,
  myCode: null,
  contactsCache: null,
  vaultInfo: null,
  booted: false,
  sessionPw: null,
  lockShowing: false,
  ownedAgents: {},
};

/**
 * Locked: a vault exists and either no session password is held or the lock
 * screen is up. Pollers do nothing while this holds.
 * @returns {boolean}
 */
export function lockedNow() {
  return Boolean(page.vaultInfo && page.vaultInfo.vault_exists) && (!page.sessionPw || page.lockShowing);
}

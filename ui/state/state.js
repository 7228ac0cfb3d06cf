// Page-wide state held in memory only (lost on reload); the persisted
// settings live in settings.js. Every module reads `page`, whose fields are
// getters: none can be assigned. Each group of fields changes only through
// its own function below, so the fields that belong together (which
// conversation is open) always change together.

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
const fields = {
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

/** @type {Readonly<PageState>} */
export const page = /** @type {Readonly<PageState>} */ (Object.freeze(Object.defineProperties({},
  Object.fromEntries(Object.keys(fields).map((key) => [key, {
    enumerable: true,
    get: () => fields[/** @type {keyof PageState} */ (key)],
  }])))));

/**
 * Locked: a vault exists and either no session password is held or the lock
 * screen is up. Pollers do nothing while this holds.
 * @returns {boolean}
 */
export function lockedNow() {
  return Boolean(fields.vaultInfo && fields.vaultInfo.vault_exists) && (!fields.sessionPw || fields.lockShowing);
}

// ---- the shell ----

/** @param {string} tab @returns {void} */
export function setActiveTab(tab) {
  fields.activeTab = tab;
}

/** The timers have been started (once). @returns {void} */
export function markBooted() {
  fields.booted = true;
}

// ---- the open conversation: one of a peer, a group or a channel ----

/**
 * A direct conversation opens (it is also the selected peer).
 * @param {string} peer
 * @returns {void}
 */
export function openedDirect(peer) {
  Object.assign(fields, { activePeer: peer, selectedPeer: peer, activeGroup: null, activeChannel: null });
}

/**
 * A group opens; a channel's thread pane goes with the channel.
 * @param {object} group
 * @returns {void}
 */
export function openedGroup(group) {
  Object.assign(fields, { activePeer: null, selectedPeer: null, activeGroup: group, activeChannel: null, openThread: null });
}

/**
 * A channel opens.
 * @param {string} channelId
 * @returns {void}
 */
export function openedChannel(channelId) {
  Object.assign(fields, { activePeer: null, selectedPeer: null, activeGroup: null, activeChannel: channelId });
}

/** Nothing is open (the chat closed, the wallet locked). @returns {void} */
export function closedConversation() {
  Object.assign(fields, { activePeer: null, selectedPeer: null, activeGroup: null, activeChannel: null, openThread: null });
}

/**
 * The channel thread the context pane shows, or null.
 * @param {object | null} thread
 * @returns {void}
 */
export function setOpenThread(thread) {
  fields.openThread = thread;
}

// ---- selections of the other tabs ----

/** @param {string | null} handle @returns {void} */
export function setSelectedContact(handle) {
  fields.selectedContact = handle;
}

/** @param {string | null} jobId @returns {void} */
export function setSelectedJob(jobId) {
  fields.selectedJob = jobId;
}

/** @param {string | null} key @returns {void} */
export function setSelectedFile(key) {
  fields.selectedFile = key;
}

// ---- what was read from the host ----

/**
 * The contacts as the Contacts tab last read them.
 * @param {unknown[]} list
 * @returns {void}
 */
export function setContacts(list) {
  fields.contactsCache = list;
}

/**
 * Contacts read by a view that only needs them once: kept unless a list is
 * already there (the Contacts tab's own read is fresher).
 * @param {unknown[]} list
 * @returns {void}
 */
export function offerContacts(list) {
  if (fields.contactsCache == null) fields.contactsCache = list;
}

/** @param {any} status the last vault_status reply, or null @returns {void} */
export function setVaultInfo(status) {
  fields.vaultInfo = status;
}

/** @param {{handle?: string, code?: string, fingerprint?: string} | null} code @returns {void} */
export function setMyCode(code) {
  fields.myCode = code;
}

/** @param {Record<string, string>} agents agent id -> local handle @returns {void} */
export function setOwnedAgents(agents) {
  fields.ownedAgents = agents;
}

// ---- the lock ----

/**
 * The app password for this session (script memory only), or null.
 * @param {string | null} password
 * @returns {void}
 */
export function setSessionPassword(password) {
  fields.sessionPw = password;
}

/** @param {boolean} showing @returns {void} */
export function setLockShowing(showing) {
  fields.lockShowing = showing;
}

// The persisted settings object. It lives in local storage as one JSON text;
// everything else the page holds is lost on reload.

export const SETTINGS_KEY = 'veskwallet.settings';
export const DEFAULT_TALLYD = 'http://127.0.0.1:8823';
export const DEFAULT_RELAY = 'http://127.0.0.1:8830';
export const DEFAULT_MARKET = 'http://127.0.0.1:8824';
export const DEFAULT_PAIRING_URL = 'http://192.168.1.20:8837/phone';
const MODES = ['auto', 'mock', 'real'];

/**
 * @typedef {object} Settings
 * @property {string} tallyd
 * @property {string} relay
 * @property {string} market
 * @property {string[]} relays
 * @property {number} autolock_min
 * @property {string | null} me
 * @property {string} rerozoz_mode
 * @property {Record<string, number>} seen
 * @property {Record<string, boolean>} muted
 * @property {Record<string, number>} anchored
 * @property {Record<string, number>} chSeen
 * @property {boolean} comms_seeded
 * @property {string} pairing_url  the phone bridge's page on the private network (shown, never called)
 * @property {number} recv_every_s  seconds between background receives; 0 = only while a conversation is open
 * @property {boolean} notify       desktop notifications for new messages and payments
 * @property {boolean} notify_text  notifications carry the message text
 * @property {boolean} keep_receiving  closing the window hides it; receiving and notifications go on
 * @property {boolean} start_at_login  with keep_receiving: the app starts hidden at login
 * @property {number} zoom          the window's zoom level, 0.5 .. 2
 */

/**
 * A fresh defaults object (fresh, so no two settings share nested objects).
 * @returns {Settings}
 */
export function defaultSettings() {
  return {
    tallyd: DEFAULT_TALLYD,
    relay: DEFAULT_RELAY,
    market: DEFAULT_MARKET,
    relays: [DEFAULT_RELAY],
    autolock_min: 5,
    me: null,
    rerozoz_mode: 'auto',
    seen: {},
    muted: {},
    anchored: {},
    chSeen: {},
    comms_seeded: false,
    pairing_url: DEFAULT_PAIRING_URL,
    recv_every_s: 30,
    notify: true,
    notify_text: false,
    keep_receiving: false,
    start_at_login: false,
    zoom: 1,
  };
}

/**
 * Stored text merged over the defaults, top-level fields only (a stored field
 * replaces its default wholesale). Text that is missing, not JSON or not an
 * object gives the defaults. `relays` always ends up a non-empty list.
 * @param {string | null | undefined} text
 * @returns {Settings}
 */
export function parseSettings(text) {
  /** @type {any} */
  let stored = null;
  try {
    stored = text ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  const s = defaultSettings();
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) Object.assign(s, stored);
  if (!Array.isArray(s.relays) || s.relays.length === 0) {
    s.relays = [typeof s.relay === 'string' && s.relay ? s.relay : DEFAULT_RELAY];
  }
  return s;
}

/**
 * @param {string} url
 * @returns {string}
 */
function trimUrl(url) {
  const t = String(url ?? '').trim();
  return t.endsWith('/') ? t.slice(0, -1) : t;
}

/**
 * The settings drawer's fields, normalised as they are saved.
 * @param {{tallyd: string, market: string, relaysText: string, autolock: string, mode: string}} form
 * @returns {{tallyd: string, market: string, relays: string[], relay: string, autolock_min: number, rerozoz_mode: string}}
 */
export function normaliseSettingsForm(form) {
  /** @type {string[]} */
  const relays = [];
  for (const line of String(form.relaysText ?? '').split('\n')) {
    const url = trimUrl(line);
    if (!/^https?:\/\//.test(url) || relays.includes(url)) continue;
    relays.push(url);
  }
  if (relays.length === 0) relays.push(DEFAULT_RELAY);
  const autolockText = String(form.autolock ?? '').trim();
  const minutes = /^[+-]?\d+$/.test(autolockText) ? Number(autolockText) : NaN;
  return {
    tallyd: trimUrl(form.tallyd) || DEFAULT_TALLYD,
    market: trimUrl(form.market) || DEFAULT_MARKET,
    relays,
    relay: relays[0],
    autolock_min: Number.isInteger(minutes) && minutes >= 1 && minutes <= 120 ? minutes : 5,
    rerozoz_mode: MODES.includes(form.mode) ? form.mode : 'auto',
  };
}

/**
 * @returns {Storage | null}
 */
function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * @returns {Settings}
 */
function loadStoredSettings() {
  const store = typeof window === 'undefined' ? null : storage();
  try {
    return parseSettings(store ? store.getItem(SETTINGS_KEY) : null);
  } catch {
    return defaultSettings();
  }
}

/** The page's one settings object; views change its fields, then save. */
export const S = loadStoredSettings();

/**
 * Writes the whole settings object back to local storage.
 * @returns {void}
 */
export function saveSettings() {
  const store = storage();
  if (!store) return;
  try {
    store.setItem(SETTINGS_KEY, JSON.stringify(S));
  } catch {
    // A full or blocked storage keeps the in-memory settings for this session.
  }
}

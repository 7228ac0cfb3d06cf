// The page's only way to the host.

/**
 * @typedef {{invoke: (name: string, args: object) => Promise<any>}} VeskHost
 */

/**
 * @returns {VeskHost | undefined}
 */
function host() {
  return /** @type {any} */ (window).veskHost;
}

/**
 * Whether the page runs inside the host (the bridge object is present).
 * @returns {boolean}
 */
export function hasHost() {
  return Boolean(host());
}

/**
 * Calls a host command. Resolves with its value; rejects with the host's error
 * string. Outside the host it throws before any call.
 * @param {string} name
 * @param {object} [args]
 * @returns {Promise<any>}
 */
export function inv(name, args = {}) {
  const h = host();
  if (!h) throw new Error('not running inside the Vesk Wallet host');
  return h.invoke(name, args);
}

/**
 * The answer to a call early.js made before the modules loaded, once; later
 * (or when the early call was not made) the call is made now.
 * @param {string} name
 * @returns {Promise<any>}
 */
export function earlyAnswer(name) {
  const early = /** @type {any} */ (window).veskEarly;
  const asked = early && early[name];
  if (asked) {
    delete early[name];
    return asked;
  }
  return inv(name);
}

// The page's only way to the host.

/**
 * A failure's kind, as the host names it: "failed", "bad_input",
 * "unreachable" (the request never left), "timeout", "outcome_unknown" (a
 * value-moving request was sent and its answer did not come), "refused",
 * "bad_reply" or "tool_failed".
 * @typedef {'failed' | 'bad_input' | 'unreachable' | 'timeout' | 'outcome_unknown' | 'refused' | 'bad_reply' | 'tool_failed'} FailureKind
 */

/**
 * @typedef {{ok: true, value: any} | {ok: false, error: string, kind: FailureKind}} Outcome
 */

/**
 * @typedef {{invoke: (name: string, args: object) => Promise<any>, attempt?: (name: string, args: object) => Promise<Outcome>}} VeskHost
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
 * Calls a host command and always resolves: with {ok: true, value}, or with
 * {ok: false, error, kind} so that the caller decides by the kind of the
 * failure, never by its words. Outside the host it throws before any call,
 * as `inv` does.
 * @param {string} name
 * @param {object} [args]
 * @returns {Promise<Outcome>}
 */
export function attempt(name, args = {}) {
  const h = host();
  if (!h) throw new Error('not running inside the Vesk Wallet host');
  if (h.attempt) return h.attempt(name, args);
  // A bridge without kinds: every failure is of the plain kind.
  return h.invoke(name, args).then(
    (value) => ({ ok: true, value }),
    (e) => ({ ok: false, error: String(e), kind: 'failed' }));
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

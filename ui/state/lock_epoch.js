// How many times the wallet has locked since the page loaded. A flow that
// may pay takes the epoch when it begins and gives up when it has moved: an
// answer that arrives, or a dialog that would open, after a lock the flow
// began before must ask or pay nothing.

let epoch = 0;

/**
 * The current lock epoch.
 * @returns {number}
 */
export function lockEpoch() {
  return epoch;
}

/**
 * Whether the wallet has locked since `since` was taken with lockEpoch().
 * @param {number} since
 * @returns {boolean}
 */
export function lockedSince(since) {
  return epoch !== since;
}

/**
 * Called by the lock screen each time it covers the app.
 * @returns {void}
 */
export function noteLock() {
  epoch += 1;
}

// Which of the open channel's posts the feed draws: the newest when it
// opens, older pages added above as the reader scrolls up (the newest then
// dropped beyond the window's size) and newer ones again on the way down.
// The publishing tool reads a channel whole, so the window is the page's
// own: it bounds what is in the document, not what is read.

/** Posts the feed holds at most. */
export const FEED_MAX = 240;
/** Posts one scroll step adds. */
export const FEED_PAGE = 80;
/** Posts a channel opens with. */
export const FEED_OPEN = 120;

/**
 * @typedef {object} FeedWindow
 * @property {string} channel
 * @property {number} start  the first post drawn
 * @property {number} end    the index after the last post drawn
 * @property {number} total  the channel's posts when the window was last set
 */

/** @type {FeedWindow | null} */
let win = null;

/**
 * The next open starts from the newest posts.
 * @returns {void}
 */
export function forgetFeedWindow() {
  win = null;
}

/**
 * The window of channel `channel` now that it has `total` posts: a new
 * channel, or one that lost posts (read afresh from another source), starts
 * at its newest; one that reaches its end takes in what came, trimmed to
 * the window's size while the reader follows the end.
 * @param {string} channel
 * @param {number} total
 * @param {boolean} following  the reader is at the bottom of the newest posts
 * @returns {{start: number, end: number}}
 */
export function feedWindow(channel, total, following) {
  if (!win || win.channel !== channel || total < win.total) {
    win = { channel, start: Math.max(0, total - FEED_OPEN), end: total, total };
  } else {
    if (win.end >= win.total) win.end = total;
    if (following && win.end === total && win.end - win.start > FEED_MAX) win.start = win.end - FEED_MAX;
    win.total = total;
  }
  return { start: win.start, end: win.end };
}

/**
 * Moves the window a page up (older) or down (newer), keeping its size;
 * false when it already holds that end.
 * @param {'up' | 'down'} way
 * @returns {boolean}
 */
export function stepFeedWindow(way) {
  if (!win) return false;
  if (way === 'up') {
    if (win.start === 0) return false;
    win.start = Math.max(0, win.start - FEED_PAGE);
    win.end = Math.min(win.end, win.start + FEED_MAX);
    return true;
  }
  if (win.end >= win.total) return false;
  win.end = Math.min(win.total, win.end + FEED_PAGE);
  win.start = Math.max(win.start, win.end - FEED_MAX);
  return true;
}

/**
 * Whether the window holds the oldest post, and the newest.
 * @returns {{top: boolean, bottom: boolean}}
 */
export function feedEdges() {
  return { top: !win || win.start === 0, bottom: !win || win.end >= win.total };
}

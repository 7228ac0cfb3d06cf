// Where the messenger's other halves plug in, registered when they are wired:
// the group thread (its poll, send and redraw), the community channels (their
// poll while live) and the social layer (presence, typing, mention keys). The
// messenger's own modules call the named runners below and never import the
// halves, so a lower chat module reaches an upper one without an import cycle.
// Each registry is private and written only through its named function.

/**
 * @typedef {object} GroupThread
 * @property {() => Promise<void>} poll      the open group's share of a poll (sync)
 * @property {() => Promise<void>} send      send the composer's text to the open group
 * @property {(opts?: {keepScroll?: boolean, bottom?: boolean, reveal?: boolean}) => void} redraw  redraw the open group's transcript
 */

/**
 * @typedef {object} ChannelFeed
 * @property {() => boolean} live            channels mode is real
 * @property {() => unknown} poll            the open channel's share of a poll
 */

/** @type {GroupThread} */
let group = { poll: async () => {}, send: async () => {}, redraw: () => {} };
/** @type {ChannelFeed | null} */
let channels = null;
/** @type {(handle: string) => string} */
let presenceDotOf = () => '';

/** @type {Array<() => unknown>} */
const pollExtras = [];
/** @type {Array<() => unknown>} */
const tabShown = [];
/** @type {Array<() => unknown>} */
const afterSend = [];
/** @type {Array<(box: HTMLTextAreaElement) => unknown>} */
const typing = [];
/** @type {Array<(box: HTMLTextAreaElement, e: KeyboardEvent) => boolean>} */
const composerKeys = [];
/** @type {Array<() => void>} */
const closeViews = [];
/** @type {Array<(peer: string | null, thread: {msgs?: unknown[], total?: number} | null) => void>} */
const threadDrawn = [];
/** @type {() => void} */
let mediaRedraw = () => {};
/** @type {Array<(list: any[]) => unknown>} */
const convosRead = [];

/**
 * Runs each listener on its own, so one that fails leaves the others running,
 * and drops what it rejects with: every runner below says why that is sound.
 * @param {ReadonlyArray<(...args: any[]) => unknown>} listeners
 * @param {unknown[]} args
 * @returns {void}
 */
function runEachSilently(listeners, args) {
  for (const listener of listeners) Promise.resolve().then(() => listener(...args)).catch(() => {});
}

/** @param {GroupThread} thread @returns {void} */
export function provideGroupThread(thread) {
  group = thread;
}

/** @returns {Readonly<GroupThread>} */
export function groupThread() {
  return group;
}

/** @param {ChannelFeed} feed @returns {void} */
export function provideChannelFeed(feed) {
  channels = feed;
}

/**
 * The channels' share of a poll, or null when they are not live.
 * @returns {(() => unknown) | null}
 */
export function liveChannelPoll() {
  return channels && channels.live() ? channels.poll : null;
}

/** @param {(handle: string) => string} dot @returns {void} */
export function providePresenceDot(dot) {
  presenceDotOf = dot;
}

/**
 * Escaped HTML before a rail handle (empty without the social layer).
 * @param {string} handle
 * @returns {string}
 */
export function presenceDot(handle) {
  return presenceDotOf(handle);
}

/** Each poll, before anything else (presence, beacons). @param {() => unknown} extra @returns {void} */
export function onPoll(extra) {
  pollExtras.push(extra);
}

/** @returns {void} */
export function runPollExtras() {
  // Presence, beacons and the rail mark are silent by design; the next poll runs them again.
  runEachSilently(pollExtras, []);
}

/** Extra work when the chat tab is shown (channels, workspaces). @param {() => unknown} extra @returns {void} */
export function onChatShown(extra) {
  tabShown.push(extra);
}

/** @returns {void} */
export function runChatShown() {
  // Refreshes (channels, listings, workspaces) that draw their own state, repeated by the next showing or poll.
  runEachSilently(tabShown, []);
}

/** After a direct message went out (e.g. clear the typing mark). @param {() => unknown} after @returns {void} */
export function onAfterSend(after) {
  afterSend.push(after);
}

/** @returns {void} */
export function runAfterSend() {
  // The typing mark cleared, the rail caught up: the next poll repeats both.
  runEachSilently(afterSend, []);
}

/** The composer's text changed. @param {(box: HTMLTextAreaElement) => unknown} listener @returns {void} */
export function onTyping(listener) {
  typing.push(listener);
}

/** @param {HTMLTextAreaElement} box @returns {void} */
export function runTyping(box) {
  // Typing notices are silent by design: a lost one is replaced by the next keystroke.
  runEachSilently(typing, [box]);
}

/**
 * A composer key handler that returns true when it consumed the key (the mention pop-up).
 * @param {(box: HTMLTextAreaElement, e: KeyboardEvent) => boolean} consume
 * @returns {void}
 */
export function onComposerKey(consume) {
  composerKeys.push(consume);
}

/**
 * @param {HTMLTextAreaElement} box
 * @param {KeyboardEvent} e
 * @returns {boolean} whether a handler consumed the key
 */
export function composerKeyConsumed(box, e) {
  return composerKeys.some((consume) => consume(box, e));
}

/** The chat closed: drop channel views and panes. @param {() => void} close @returns {void} */
export function onCloseViews(close) {
  closeViews.push(close);
}

/** @returns {void} */
export function closeExtensionViews() {
  for (const close of closeViews) close();
}

/**
 * Run after the poll drew the open direct conversation (peer, thread: the
 * window shown, with the thread's whole length in `total`).
 * @param {(peer: string | null, thread: {msgs?: unknown[], total?: number} | null) => void} listener
 * @returns {void}
 */
export function afterThreadDrawn(listener) {
  threadDrawn.push(listener);
}

/**
 * @param {string | null} peer
 * @param {{msgs?: unknown[], total?: number} | null} thread
 * @returns {void}
 */
export function announceThreadDrawn(peer, thread) {
  for (const listener of threadDrawn) listener(peer, thread);
}

/** What redraws the media a load finished (the thread view). @param {() => void} redraw @returns {void} */
export function provideMediaRedraw(redraw) {
  mediaRedraw = redraw;
}

/** @returns {void} */
export function redrawMedia() {
  mediaRedraw();
}

/**
 * Run with every conversation list read, before the rail and badge are drawn
 * (unread marks of new conversations, notifications).
 * @param {(list: any[]) => unknown} listener
 * @returns {void}
 */
export function afterConvosRead(listener) {
  convosRead.push(listener);
}

/**
 * Runs them all and waits for them, each on its own.
 * @param {any[]} list
 * @returns {Promise<void>}
 */
export async function announceConvosRead(list) {
  // Each draws its own failures; one that throws must not hold the rail back.
  await Promise.all(convosRead.map((listener) => Promise.resolve().then(() => listener(list)).catch(() => {})));
}

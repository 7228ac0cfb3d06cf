// What the page asks of the window it runs in: the zoom level, whether
// closing the window only hides it, the login autostart, and quitting. They
// go to the window's script message handler "veskWindow", never through host
// commands: a browser on the development server has no window, keeps its own
// zoom keys and shows none of these settings.
import { S, saveSettings } from '../state/settings.js';

/** The zoom levels the keys step through (WebKit's zoom level, 50–200 %). */
export const ZOOM_STEPS = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

/** Called with the new level whenever the zoom changes (the drawer shows it). */
const zoomListeners = /** @type {((level: number) => void)[]} */ ([]);

/**
 * Run with the new level whenever the zoom changes (the drawer's figure).
 * @param {(level: number) => void} listener
 * @returns {void}
 */
export function onZoomChange(listener) {
  zoomListeners.push(listener);
}

/**
 * @returns {{postMessage: (text: string) => Promise<unknown>} | null}
 */
function channel() {
  const handlers = /** @type {any} */ (window).webkit?.messageHandlers;
  return handlers?.veskWindow ?? null;
}

/**
 * Whether the page runs in the desktop window (not a browser).
 * @returns {boolean}
 */
export function inWindow() {
  return channel() !== null;
}

/**
 * A stored level held to the steps: the nearest one, 1 when not a number.
 * @param {unknown} level
 * @returns {number}
 */
export function normaliseZoom(level) {
  const n = Number(level);
  if (typeof level !== 'number' || !Number.isFinite(n)) return 1;
  return ZOOM_STEPS.reduce((best, step) => (Math.abs(step - n) < Math.abs(best - n) ? step : best), 1);
}

/**
 * The level one step up (+1) or down (-1) from `level`, or 1 for 0;
 * the ends stay where they are.
 * @param {number} level
 * @param {-1 | 0 | 1} direction
 * @returns {number}
 */
export function stepZoom(level, direction) {
  if (direction === 0) return 1;
  const at = ZOOM_STEPS.indexOf(normaliseZoom(level));
  return ZOOM_STEPS[Math.min(ZOOM_STEPS.length - 1, Math.max(0, at + direction))];
}

/**
 * "125 %".
 * @param {number} level
 * @returns {string}
 */
export function zoomText(level) {
  return Math.round(normaliseZoom(level) * 100) + ' %';
}

/**
 * Sends one request to the window; its answer, or why there is none.
 * @param {Record<string, unknown>} request
 * @returns {Promise<{ok: boolean, error?: string}>}
 */
export async function tellWindow(request) {
  const ch = channel();
  if (!ch) return { ok: false, error: 'not running in the window' };
  try {
    const reply = await ch.postMessage(JSON.stringify(request));
    const answer = typeof reply === 'string' ? JSON.parse(reply) : reply;
    return answer && typeof answer === 'object' ? answer : { ok: false, error: 'no answer from the window' };
  } catch (e) {
    return { ok: false, error: String(e) };
  }
}

/**
 * What the window should hold, from the settings: autostart only while
 * closing keeps receiving.
 * @returns {{zoom: number, keep_receiving: boolean, start_at_login: boolean}}
 */
export function windowState() {
  const keep = S.keep_receiving === true;
  return { zoom: normaliseZoom(S.zoom), keep_receiving: keep, start_at_login: keep && S.start_at_login === true };
}

/**
 * Tells the window the settings' state (at load and after a save).
 * @returns {Promise<{ok: boolean, error?: string}>}
 */
export function syncWindow() {
  return tellWindow(windowState());
}

/**
 * Sets, stores and applies a zoom level.
 * @param {number} level
 * @returns {Promise<void>}
 */
export async function setZoom(level) {
  S.zoom = normaliseZoom(level);
  saveSettings();
  for (const listener of zoomListeners) listener(S.zoom);
  await tellWindow({ zoom: S.zoom });
}

/**
 * Ctrl+= and Ctrl++ zoom in, Ctrl+- out, Ctrl+0 back to 100 % (the number
 * pad's keys too), whatever shows, the lock screen included.
 * @param {KeyboardEvent} e
 * @returns {void}
 */
export function onZoomKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
  /** @type {-1 | 0 | 1 | null} */
  let direction = null;
  if (e.key === '=' || e.key === '+' || e.code === 'NumpadAdd') direction = 1;
  else if (e.key === '-' || e.code === 'NumpadSubtract') direction = -1;
  else if (e.key === '0' || e.code === 'Numpad0' || (e.code === 'Digit0' && !e.shiftKey)) direction = 0;
  if (direction === null) return;
  e.preventDefault();
  // A window that could not zoom shows it by not zooming; the level is stored either way.
  void setZoom(stepZoom(normaliseZoom(S.zoom), direction));
}

/**
 * In the window: the zoom keys, and the stored state handed to the window.
 * @returns {void}
 */
export function installWindowHost() {
  if (!inWindow()) return;
  window.addEventListener('keydown', onZoomKey);
  // The drawer shows the window's state, and any refusal, when it next applies the settings.
  void syncWindow();
}

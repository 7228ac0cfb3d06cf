// Tab switching and the window's keyboard shortcuts.
import { bannerVisible, hideBanner } from '../widgets/banner.js';
import { renderContext } from '../widgets/context.js';
import { $ } from '../lib/dom.js';
import { closeTopLayer, runTabHook, tabHooksOf } from '../state/view_surface.js';
import { lockWallet } from '../views/lock.js';
import { overlayUp } from '../widgets/overlay.js';
import { lockedNow, page, setActiveTab } from '../state/state.js';
import { loadMainViews, loadTabView, toastLoadFailure } from './view_loader.js';

/** Ctrl/Cmd + 1..8 in this order (not the sidebar's). */
export const TAB_ORDER = ['wallet', 'chat', 'compute', 'exchange', 'contacts', 'files', 'agents', 'network'];

/**
 * Shows a tab, refreshes its data and redraws the context pane.
 * @param {string} tab
 * @returns {void}
 */
export function switchTab(tab) {
  if (!TAB_ORDER.includes(tab)) return;
  const leaving = page.activeTab;
  for (const btn of document.querySelectorAll('#sidebar [data-tab]')) {
    btn.classList.toggle('active', /** @type {HTMLElement} */ (btn).dataset.tab === tab);
  }
  for (const name of TAB_ORDER) $('tab-' + name).classList.toggle('active', name === tab);
  setActiveTab(tab);
  if (!(tab === 'chat' && page.openThread)) $('cx-head').textContent = 'Context';
  if (leaving !== tab) tabHooksOf(leaving).leave?.();
  loadTabView(tab).then(() => {
    // Left again while its view loaded: the next visit refreshes it.
    if (page.activeTab === tab) runTabHook(tab, 'show');
  }, toastLoadFailure('the ' + tab + ' tab'));
  renderContext();
}

/**
 * Escape closes the top-most transient surface; the lock screen and the
 * onboarding overlay are never closed by it.
 * @returns {void}
 */
function closeTopSurface() {
  if (bannerVisible()) {
    hideBanner(true);
    return;
  }
  closeTopLayer();
}

/**
 * The digit 1..8 of a key event, or 0.
 * @param {KeyboardEvent} e
 * @returns {number}
 */
function tabDigit(e) {
  const m = /^Digit([1-8])$/.exec(e.code) || /^([1-8])$/.exec(e.key);
  return m ? Number(m[1]) : 0;
}

/**
 * @param {KeyboardEvent} e
 * @returns {void}
 */
export function onKeyDown(e) {
  if (e.key === 'Escape' && !e.ctrlKey && !e.metaKey && !e.altKey) {
    closeTopSurface();
    return;
  }
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
  const digit = tabDigit(e);
  if (digit) {
    e.preventDefault();
    // Behind the lock screen, onboarding or a dialog there is no tab to show, and
    // switching would fetch view data while locked.
    if (!overlayUp() && !lockedNow()) switchTab(TAB_ORDER[digit - 1]);
    return;
  }
  if (e.key === 'l' || e.key === 'L') {
    e.preventDefault();
    if (page.sessionPw) lockWallet(false);
    return;
  }
  findShortcut(e);
}

/**
 * Ctrl+K: the quick switcher; Ctrl+Shift+F: the rail's search of every
 * conversation. Only in the unlocked main view, with nothing over it.
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function findShortcut(e) {
  const k = e.code === 'KeyK' || e.key === 'k' || e.key === 'K';
  const f = e.code === 'KeyF' || e.key === 'f' || e.key === 'F';
  if (!(k && !e.shiftKey) && !(f && e.shiftKey)) return;
  e.preventDefault();
  if (overlayUp() || lockedNow() || !page.booted) return;
  if (k) {
    loadMainViews()
      .then(() => import('../views/switcher.js'))
      .then((m) => m.openSwitcher())
      .catch(toastLoadFailure('the quick switcher'));
    return;
  }
  if (page.activeTab !== 'chat') switchTab('chat');
  const field = /** @type {HTMLInputElement} */ ($('chat-search'));
  field.focus();
  field.select();
}

/**
 * @returns {void}
 */
export function installShortcuts() {
  window.addEventListener('keydown', onKeyDown);
}

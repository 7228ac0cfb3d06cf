// The settings drawer's frame: whether it shows. Its view (views/drawer.js)
// fills it; the shell closes it with the other transient surfaces.
import { $ } from '../lib/dom.js';

/**
 * @returns {boolean}
 */
export function drawerOpen() {
  return $('drawer').classList.contains('open');
}

/**
 * @param {boolean} open
 * @returns {void}
 */
export function setDrawer(open) {
  const d = $('drawer');
  d.classList.toggle('open', open);
  d.setAttribute('aria-hidden', open ? 'false' : 'true');
}

// Full-window overlays (lock screen, onboarding) make everything behind them
// inert, so neither Tab nor a screen reader reaches the app underneath.
import { $ } from './dom.js';

/**
 * Sets #app inert exactly while an overlay shows.
 * @returns {void}
 */
export function syncOverlayInert() {
  const up = !$('lock-screen').hidden || !$('onboard').hidden;
  const app = $('app');
  app.inert = up;
  if (up) app.setAttribute('aria-hidden', 'true');
  else app.removeAttribute('aria-hidden');
}

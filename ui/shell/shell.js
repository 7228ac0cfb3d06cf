// Wires the static parts of the document: sidebar navigation, banner buttons,
// the lock button and the context pane's fold toggle; the drawer's own view
// opens and fills it.
import { hideBanner } from '../widgets/banner.js';
import { wireContextFold } from '../widgets/context.js';
import { $ } from '../lib/dom.js';
import { onSetPasswordRequest, onTabRequest } from '../state/navigation.js';
import { drawerOpen, setDrawer } from '../widgets/drawer_panel.js';
import { addEscapeFallback } from '../state/view_surface.js';
import { lockWallet } from '../views/lock.js';
import { switchTab } from './tabs.js';
import { loadDrawer, loadOnboarding, toastLoadFailure } from './view_loader.js';

/**
 * @returns {void}
 */
export function wireShell() {
  // What views ask of the shell (state/navigation.js).
  onTabRequest(switchTab);
  onSetPasswordRequest(() => loadOnboarding().then((ob) => ob.showSetPassword()));
  for (const btn of document.querySelectorAll('#sidebar [data-tab]')) {
    btn.addEventListener('click', () => switchTab(/** @type {HTMLElement} */ (btn).dataset.tab || 'wallet'));
  }
  $('btn-banner-ack').addEventListener('click', () => hideBanner(true));
  $('btn-banner-contacts').addEventListener('click', () => {
    hideBanner(false);
    switchTab('contacts');
  });
  // The drawer's view loads with its first opening.
  $('btn-account').addEventListener('click', () => {
    loadDrawer()
      .then((drawer) => (drawerOpen() ? drawer.closeDrawer() : drawer.openDrawer()))
      .catch(toastLoadFailure('the settings'));
  });
  $('btn-lock-now').addEventListener('click', () => {
    lockWallet(false);
  });
  addEscapeFallback(() => setDrawer(false));
  wireContextFold();
}

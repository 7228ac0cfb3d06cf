// The onboarding overlay. Boot routing shows it when there is no identity; the
// create, restore and import steps are added by the onboarding view.
import { $ } from '../dom.js';

/**
 * @returns {void}
 */
export function showOnboarding() {
  $('onboard').hidden = false;
}

/**
 * @returns {void}
 */
export function hideOnboarding() {
  $('onboard').hidden = true;
}

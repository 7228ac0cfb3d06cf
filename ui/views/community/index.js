// The chat tab's community half: channels first, so the social layer finds
// the channel functions filled in when it wires itself.
import { wireChannels } from './channels/index.js';
import { wireSocial } from './social/index.js';

/**
 * @returns {void}
 */
export function wireCommunity() {
  wireChannels();
  wireSocial();
}

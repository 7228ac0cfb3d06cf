// The social layer over the community channels: workspaces, presence and
// typing, threads, reactions, pins, search, mentions, and phone pairing.
import { socialExt } from '../ext.js';

/**
 * Wires the social layer into the chat tab and fills `socialExt`.
 * @returns {void}
 */
export function wireSocial() {
  void socialExt;
}

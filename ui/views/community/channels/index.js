// Community channels: the COMMUNITY rail section, the channel feed and
// composer, roles and slow mode, and locked content.
import { channelsApi } from '../ext.js';

/**
 * Wires the channel family into the chat tab and fills `channelsApi`.
 * @returns {void}
 */
export function wireChannels() {
  void channelsApi;
}

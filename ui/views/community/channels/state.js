// The channel family's memory (lost on reload): what the probe found, the
// channel list, the loaded posts, missing channels, per-channel metadata and
// the posts typed in mock mode.
import { modeOf } from '../../../format/channel_format.js';
import { S } from '../../../state/settings.js';

/** @typedef {import('../ext.js').ChannelRecord} ChannelRecord */
/** @typedef {import('../ext.js').ChannelPost} ChannelPost */
/** @typedef {import('../../../format/channel_format.js').ChannelMeta} ChannelMeta */

/**
 * @typedef {object} ChannelState
 * @property {{dovovud: boolean, channels: boolean, seal: boolean, probed: boolean}} caps
 * @property {ChannelRecord[]} list
 * @property {Record<string, ChannelPost[]>} posts     real posts per channel
 * @property {Record<string, ChannelPost[]>} myMock    posts typed in mock mode per channel
 * @property {Set<string>} missing                    channels the server does not know
 * @property {boolean} offline
 * @property {Record<string, ChannelMeta>} meta
 * @property {ChannelPost[]} drawn                     the open channel's posts as last drawn
 * @property {Set<string>} unfolded                   unsigned posts the user asked to see (post ids)
 */

/** @type {ChannelState} */
export const ch = {
  caps: { dovovud: false, channels: false, seal: false, probed: false },
  list: [],
  posts: {},
  myMock: {},
  missing: new Set(),
  offline: false,
  meta: {},
  drawn: [],
  unfolded: new Set(),
};

/**
 * @param {'channels' | 'pay'} kind
 * @returns {'real' | 'mock' | 'pending'}
 */
export function mode(kind) {
  return modeOf(kind, ch.caps, S.rerozoz_mode);
}

/**
 * @returns {boolean}
 */
export function live() {
  return mode('channels') === 'real';
}

/**
 * The record of a listed channel.
 * @param {string} id
 * @returns {ChannelRecord | undefined}
 */
export function channelOf(id) {
  return ch.list.find((c) => c.id === id);
}

/**
 * A channel's display name: from the list, else the id.
 * @param {string} id
 * @returns {string}
 */
export function channelName(id) {
  return channelOf(id)?.name || id;
}

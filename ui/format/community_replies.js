// The community tools' replies in the shapes the views draw from: which
// publishing tools work, the listings on sale, a channel's slow mode and roles.
import { normaliseChannel } from './channel_format.js';

/**
 * @typedef {object} ListedItem
 * @property {string} listing_id
 * @property {string} title  the listing id when the tool gave no title
 * @property {number} price_cents
 * @property {string | null} preview_text
 * @property {string | null} seller_handle
 */

/**
 * @typedef {{dovovud: boolean, channels: boolean, seal: boolean}} PublishingCaps
 */

/** @typedef {import('./channel_format.js').ChannelMeta} ChannelMeta */

/**
 * Which publishing tools answered; anything but a plain true is "no".
 * @param {unknown} caps
 * @returns {PublishingCaps}
 */
export function capsOf(caps) {
  const c = /** @type {any} */ (caps);
  return { dovovud: c?.dovovud === true, channels: c?.channels === true, seal: c?.seal === true };
}

/** The caps of a host that could not be asked: no tool works. */
export const NO_CAPS = Object.freeze(capsOf(null));

/**
 * The channels a list reply holds, normalised, those without an id dropped.
 * @param {unknown} res
 * @returns {import('./channel_format.js').ChannelRecord[]}
 */
export function channelsOf(res) {
  const raw = /** @type {any} */ (res)?.channels;
  return (Array.isArray(raw) ? raw : []).map(normaliseChannel).filter((c) => c.id);
}

/**
 * The posts a read reply holds (an array, empty when it held none).
 * @param {unknown} res
 * @returns {import('./channel_format.js').ChannelPost[]}
 */
export function postsOf(res) {
  const raw = /** @type {any} */ (res)?.posts;
  return Array.isArray(raw) ? raw : [];
}

/**
 * The listings a reply holds, each with its fields defaulted; entries
 * without an id are dropped.
 * @param {unknown} res
 * @returns {ListedItem[]}
 */
export function listingsOf(res) {
  const raw = /** @type {any} */ (res)?.listings;
  /** @type {ListedItem[]} */
  const out = [];
  for (const l of Array.isArray(raw) ? raw : []) {
    const id = typeof l?.listing_id === 'string' ? l.listing_id : '';
    if (!id) continue;
    out.push({
      listing_id: id,
      title: (typeof l.title === 'string' && l.title) || id,
      price_cents: Number(l.price_cents) || 0,
      preview_text: typeof l.preview_text === 'string' ? l.preview_text : null,
      seller_handle: typeof l.seller_handle === 'string' ? l.seller_handle : null,
    });
  }
  return out;
}

/**
 * The workspace a channel record names, or "".
 * @param {unknown} channel
 * @returns {string}
 */
export function workspaceIdOf(channel) {
  const w = /** @type {any} */ (channel)?.workspace_id;
  return typeof w === 'string' ? w : '';
}

/**
 * A channel's slow mode (0 when off or unreadable) with its workspace's owner
 * and roles (none when the workspace was not read).
 * @param {unknown} channel
 * @param {unknown} workspace
 * @returns {ChannelMeta}
 */
export function channelMetaOf(channel, workspace) {
  const ws = /** @type {any} */ (workspace);
  const roles = ws?.roles && typeof ws.roles === 'object' && !Array.isArray(ws.roles) ? ws.roles : {};
  const secs = Number(/** @type {any} */ (channel)?.slowmode_seconds);
  return {
    slowmode_seconds: Number.isFinite(secs) && secs > 0 ? secs : 0,
    owner: typeof ws?.owner === 'string' ? ws.owner : null,
    roles,
  };
}

// The community's host commands: the social server (workspaces, channels,
// roles, pairing, reactions, mentions, search), the channel tool and the
// listings of locked content. Views import these, never the bridge.
import { attempt, inv } from './bridge.js';
import { capsOf, channelMetaOf, channelsOf, listingsOf, NO_CAPS, postsOf, workspaceIdOf } from '../format/community_replies.js';
import { digestTxOf } from '../format/channel_format.js';

/** @typedef {import('../format/community_replies.js').PublishingCaps} PublishingCaps */
/** @typedef {import('../format/community_replies.js').ListedItem} ListedItem */
/** @typedef {import('../format/channel_format.js').ChannelMeta} ChannelMeta */

/**
 * Reads a path of the social server. Rejects with the host's error.
 * @param {string} path
 * @returns {Promise<any>}  the server's JSON as it came
 */
export function socialGet(path) {
  return inv('rerozoz_get', { path });
}

/**
 * Posts a body to a path of the social server. Rejects with the host's error.
 * @param {string} path
 * @param {unknown} body
 * @returns {Promise<any>}
 */
export function socialPost(path, body) {
  return inv('rerozoz_post', { path, body });
}

/**
 * Deletes at a path of the social server. Rejects with the host's error.
 * @param {string} path
 * @param {unknown} body
 * @returns {Promise<any>}
 */
export function socialDelete(path, body) {
  return inv('rerozoz_delete', { path, body });
}

/**
 * Which publishing tools work. Never rejects: a host that cannot say has none.
 * @returns {Promise<PublishingCaps>}
 */
export async function publishingCaps() {
  try {
    return capsOf(await inv('rerozoz_capable', {}));
  } catch {
    return { ...NO_CAPS };
  }
}

/**
 * The channel tool's channels, normalised. Rejects with the host's error.
 * @returns {Promise<import('../format/channel_format.js').ChannelRecord[]>}
 */
export async function channelList() {
  return channelsOf(await inv('veskch_list', {}));
}

/**
 * A channel's posts. Rejects with the host's error.
 * @param {string} channel
 * @returns {Promise<import('../format/channel_format.js').ChannelPost[]>}
 */
export async function channelRead(channel) {
  return postsOf(await inv('veskch_read', { channel }));
}

/**
 * Posts to a channel as `me`, as a reply to post `replyTo` when given.
 * Rejects with the host's error.
 * @param {string} me
 * @param {string} channel
 * @param {string} text
 * @param {number} [replyTo]
 * @returns {Promise<void>}
 */
export async function channelPost(me, channel, text, replyTo) {
  await inv('veskch_post', replyTo === undefined ? { me, channel, text } : { me, channel, text, replyTo });
}

/**
 * Anchors a channel's digest. Rejects with the host's error.
 * @param {string} channel
 * @returns {Promise<string | null>}  the anchor's transaction, when the tool printed one
 */
export async function channelDigest(channel) {
  const res = await inv('veskch_digest', { channel });
  return digestTxOf(res?.stdout);
}

/**
 * A live channel's slow mode and its workspace's owner and roles, or null
 * when the channel record could not be read. A workspace that could not be
 * read gives no roles; slow mode still applies.
 * @param {string} channel
 * @returns {Promise<ChannelMeta | null>}
 */
export async function channelMeta(channel) {
  let record;
  try {
    record = await socialGet('/channels/' + channel);
  } catch {
    return null;
  }
  const wid = workspaceIdOf(record);
  let workspace = null;
  if (wid) {
    try {
      workspace = await socialGet('/workspaces/' + wid);
    } catch {
      // the roles stay empty
    }
  }
  return channelMetaOf(record, workspace);
}

/**
 * The messenger's home folder as the host reports it. Rejects with the host's error.
 * @returns {Promise<string | null>}
 */
export async function messengerHome() {
  const info = await inv('veskchat_home_info', {});
  return typeof info?.home === 'string' ? info.home : null;
}

/**
 * The listings on sale that `me` can see, normalised. Rejects with the host's error.
 * @param {string} me
 * @returns {Promise<ListedItem[]>}
 */
export async function listingsFor(me) {
  return listingsOf(await inv('dovovud_listings', { me }));
}

/**
 * Seals the file at `path` for `to` at a price. Rejects with the host's error.
 * @param {string} me
 * @param {{to: string, path: string, cents: number, title: string, preview: string}} a
 * @returns {Promise<void>}
 */
export async function sendLocked(me, a) {
  await inv('dovovud_send_locked', {
    me, to: a.to, path: a.path, priceCents: a.cents, title: a.title, previewText: a.preview,
  });
}

/**
 * Buys and unlocks a listing at the price the user agreed to. An Outcome:
 * "outcome_unknown" or "timeout" means it may have been paid, "refused" that
 * the listing changed. The value is the tool's reply ({unlocked, path, error}).
 * @param {string} me
 * @param {string} listingId
 * @param {number} priceCents
 * @returns {Promise<import('./bridge.js').Outcome>}
 */
export function buyUnlock(me, listingId, priceCents) {
  return attempt('dovovud_buy_unlock', { me, listingId, priceCents });
}

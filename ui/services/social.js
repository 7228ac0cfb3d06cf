// The community's host commands: the social server (workspaces, channels and
// their roles, presence, threads, reactions, pins, search), the channel tool and
// the listings of locked content. Views import these, never the bridge.
import { attempt, inv } from './bridge.js';
import {
  capsOf, channelMetaOf, channelsOf, createdOf, listingsOf, NO_CAPS, pinsOf, postsOf, presenceOf, reactionMapOf, searchHitsOf,
  threadOf, workspaceDetailOf, workspaceIdOf, workspacesOf,
} from '../format/community_replies.js';
import { digestTxOf } from '../format/channel_format.js';
import { searchPath } from '../format/social_format.js';

/** @typedef {import('../format/community_replies.js').PublishingCaps} PublishingCaps */
/** @typedef {import('../format/community_replies.js').ListedItem} ListedItem */
/** @typedef {import('../format/channel_format.js').ChannelMeta} ChannelMeta */
/** @typedef {import('../format/community_replies.js').Workspace} Workspace */
/** @typedef {import('../format/community_replies.js').WorkspaceDetail} WorkspaceDetail */
/** @typedef {import('../format/community_replies.js').Presence} Presence */
/** @typedef {import('../format/community_replies.js').PinRecord} PinRecord */
/** @typedef {import('../format/community_replies.js').ThreadPost} ThreadPost */
/** @typedef {import('../format/community_replies.js').ReactionMap} ReactionMap */
/** @typedef {import('../format/community_replies.js').SearchHit} SearchHit */

/**
 * One path segment: an id from the server or a tool is encoded, so a "/" or
 * "?" in it cannot reach another endpoint.
 * @param {string | number} id
 * @returns {string}
 */
function seg(id) {
  return encodeURIComponent(String(id));
}

/**
 * @param {string} path
 * @returns {Promise<unknown>}  the server's JSON as it came
 */
function get(path) {
  return inv('rerozoz_get', { path });
}

/**
 * @param {string} path
 * @param {unknown} body
 * @returns {Promise<unknown>}
 */
function post(path, body) {
  return inv('rerozoz_post', { path, body });
}

/**
 * @param {string} path
 * @param {unknown} body
 * @returns {Promise<unknown>}
 */
function del(path, body) {
  return inv('rerozoz_delete', { path, body });
}

// Every social-server action below rejects with the host's error string
// exactly as `inv` does; the views toast it, or stay silent where they say why.

/**
 * The listed workspaces.
 * @returns {Promise<Workspace[]>}
 */
export async function workspaceList() {
  return workspacesOf(await get('/workspaces'));
}

/**
 * A workspace's owner, members, roles and channels.
 * @param {string} workspaceId
 * @returns {Promise<WorkspaceDetail>}
 */
export async function workspaceDetail(workspaceId) {
  return workspaceDetailOf(await get('/workspaces/' + seg(workspaceId)));
}

/**
 * Creates a workspace owned by `owner`.
 * @param {{name: string, topic: string, owner: string}} w
 * @returns {Promise<{id: string, name: string}>}  the new workspace's id and name
 */
export async function createWorkspace(w) {
  return createdOf(await post('/workspaces', { name: w.name, topic: w.topic, owner: w.owner }), 'workspace_id', w.name);
}

/**
 * Joins a workspace as `handle`.
 * @param {string} workspaceId
 * @param {string} handle
 * @returns {Promise<void>}
 */
export async function joinWorkspace(workspaceId, handle) {
  await post('/workspaces/' + seg(workspaceId) + '/join', { handle });
}

/**
 * Creates a channel, inside a workspace when one is given.
 * @param {{name: string, topic: string, creator: string}} c
 * @param {string | null} workspaceId
 * @returns {Promise<{id: string, name: string}>}  the new channel's id and name
 */
export async function createChannel(c, workspaceId) {
  const path = workspaceId ? '/workspaces/' + seg(workspaceId) + '/channels' : '/channels';
  return createdOf(await post(path, { name: c.name, topic: c.topic, creator_handle: c.creator }), 'channel_id', c.name);
}

/**
 * Searches public posts, within a workspace when one is given.
 * @param {string} query  trimmed
 * @param {string | null} workspaceId
 * @returns {Promise<{count: number, results: SearchHit[]}>}
 */
export async function searchPosts(query, workspaceId) {
  return searchHitsOf(await get(searchPath(query, workspaceId)));
}

/**
 * Who is online and who is typing to whom.
 * @returns {Promise<Presence>}
 */
export async function presence() {
  return presenceOf(await get('/presence'));
}

/**
 * Announces `handle` as online, typing to `typingTo` when given.
 * @param {string} handle
 * @param {string} [typingTo]
 * @returns {Promise<void>}
 */
export async function announcePresence(handle, typingTo) {
  await post('/presence', typingTo === undefined ? { handle, status: 'online' } : { handle, status: 'online', typing_to: typingTo });
}

/**
 * A channel's pinned posts.
 * @param {string} channelId
 * @returns {Promise<PinRecord[]>}
 */
export async function channelPins(channelId) {
  return pinsOf(await get('/channels/' + seg(channelId) + '/pins'));
}

/**
 * Pins a post to its channel as `by`.
 * @param {string} channelId
 * @param {string} postId
 * @param {string} by
 * @returns {Promise<void>}
 */
export async function pinPost(channelId, postId, by) {
  await post('/channels/' + seg(channelId) + '/pins', { post_id: postId, by });
}

/**
 * Takes a post's pin away.
 * @param {string} channelId
 * @param {string} postId
 * @returns {Promise<void>}
 */
export async function unpinPost(channelId, postId) {
  await del('/channels/' + seg(channelId) + '/pins', { post_id: postId });
}

/**
 * A post's thread: the parent and its replies.
 * @param {string} channelId
 * @param {number} seq  the parent's sequence number
 * @returns {Promise<{parent: ThreadPost | null, replies: ThreadPost[]}>}
 */
export async function postThread(channelId, seq) {
  return threadOf(await get('/channels/' + seg(channelId) + '/thread/' + seg(seq)));
}

/**
 * The reactions on a post, read afresh.
 * @param {string} postId
 * @returns {Promise<ReactionMap>}
 */
export async function reactionsOn(postId) {
  const res = await get('/reactions?post_id=' + encodeURIComponent(postId));
  return reactionMapOf(/** @type {any} */ (res)?.reactions);
}

/**
 * Adds `by`'s reaction to a post, or takes it back when `add` is false.
 * @param {string} postId
 * @param {string} emoji
 * @param {string} by
 * @param {boolean} add
 * @returns {Promise<void>}
 */
export async function react(postId, emoji, by, add) {
  const body = { post_id: postId, emoji, by };
  await (add ? post('/reactions', body) : del('/reactions', body));
}

/**
 * Which publishing tools work. Never rejects: a host that cannot say has none.
 * @returns {Promise<PublishingCaps>}
 */
export async function publishingCaps() {
  try {
    return capsOf(await inv('rerozoz_capable', {}));
  } catch {
    // the channels then run on the mock store, which their mode chip says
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
    record = await get('/channels/' + seg(channel));
  } catch {
    // no slow mode or roles to show: the caller keeps what it had
    return null;
  }
  const wid = workspaceIdOf(record);
  let workspace = null;
  if (wid) {
    try {
      workspace = await get('/workspaces/' + seg(wid));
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

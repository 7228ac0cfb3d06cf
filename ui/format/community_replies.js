// The community tools' replies in the shapes the views draw from: which
// publishing tools work, the listings on sale, a channel's slow mode and roles,
// and the social server's workspaces, presence, threads, reactions, pins and
// search hits. Texts stay as the server sent them: escaping is the views' job.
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

/**
 * @param {unknown} v
 * @returns {string}
 */
function text(v) {
  return typeof v === 'string' ? v : '';
}

/**
 * An id the server may send as a number.
 * @param {unknown} v
 * @returns {string}
 */
function idText(v) {
  return typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
}

/**
 * @param {unknown} v
 * @returns {number}  0 unless a finite number
 */
function num(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/**
 * @param {unknown} v
 * @returns {v is Record<string, any>}
 */
function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/**
 * @param {unknown} v
 * @returns {any[]}
 */
function list(v) {
  return Array.isArray(v) ? v : [];
}

/**
 * @param {unknown} v
 * @returns {string[]}
 */
function handles(v) {
  return list(v).filter((h) => typeof h === 'string');
}

/**
 * A map keyed by handles or emoji from a reply's object: only entries `read`
 * accepts (it answers null to drop one). The map has no prototype, so a handle
 * such as "constructor" finds nothing it was not given.
 * @template T
 * @param {unknown} raw
 * @param {(v: unknown) => T | null} read
 * @returns {Record<string, T>}
 */
function mapOf(raw, read) {
  /** @type {Record<string, T>} */
  const out = Object.create(null);
  if (!isRecord(raw)) return out;
  for (const [k, v] of Object.entries(raw)) {
    const entry = read(v);
    if (entry !== null) out[k] = entry;
  }
  return out;
}

/**
 * @typedef {object} Workspace
 * @property {string} workspace_id
 * @property {string} name  the id when the server gave no name
 * @property {string} topic
 * @property {string | null} owner
 * @property {string[]} members
 * @property {string[]} channels  channel ids
 */

/**
 * @typedef {object} WorkspaceDetail
 * @property {string | null} owner
 * @property {string[]} members
 * @property {Record<string, string>} roles  handle to role ("mod" marks a moderator)
 * @property {import('./channel_format.js').ChannelRecord[]} channels  in the rail's shape
 */

/**
 * The workspaces a list reply holds; entries without an id are dropped.
 * @param {unknown} res
 * @returns {Workspace[]}
 */
export function workspacesOf(res) {
  /** @type {Workspace[]} */
  const out = [];
  for (const w of list(/** @type {any} */ (res)?.workspaces)) {
    if (!isRecord(w) || typeof w.workspace_id !== 'string') continue;
    out.push({
      workspace_id: w.workspace_id,
      name: text(w.name) || w.workspace_id,
      topic: text(w.topic),
      owner: typeof w.owner === 'string' ? w.owner : null,
      members: handles(w.members),
      channels: handles(w.channels),
    });
  }
  return out;
}

/**
 * A workspace's detail: owner, members, roles and its channels as the rail
 * draws them (a channel without an id is dropped; its name falls back to the id).
 * @param {unknown} res
 * @returns {WorkspaceDetail}
 */
export function workspaceDetailOf(res) {
  const d = isRecord(res) ? res : {};
  /** @type {import('./channel_format.js').ChannelRecord[]} */
  const channels = [];
  for (const c of list(d.channels_meta)) {
    if (!isRecord(c) || typeof c.channel_id !== 'string') continue;
    const digest = isRecord(c.last_digest) && typeof c.last_digest.tx === 'string' ? c.last_digest.tx : null;
    channels.push({
      id: c.channel_id,
      name: text(c.name) || c.channel_id,
      topic: text(c.topic),
      posts: typeof c.posts_count === 'number' && Number.isFinite(c.posts_count) ? c.posts_count : null,
      digest_tx: digest,
    });
  }
  return {
    owner: typeof d.owner === 'string' ? d.owner : null,
    members: handles(d.members),
    roles: mapOf(d.roles, (r) => (typeof r === 'string' ? r : null)),
    channels,
  };
}

/**
 * What a create answered: the new thing's id and name, each falling back to
 * the name asked for.
 * @param {unknown} res
 * @param {string} idKey  "workspace_id" or "channel_id"
 * @param {string} asked
 * @returns {{id: string, name: string}}
 */
export function createdOf(res, idKey, asked) {
  const r = isRecord(res) ? res : {};
  return { id: idText(r[idKey]), name: text(r.name) || asked };
}

/**
 * @typedef {object} PresenceEntry
 * @property {string} status
 * @property {number} seen_at  ms since the epoch, 0 when unknown
 * @property {number} expires_at
 */

/**
 * @typedef {object} TypingMark
 * @property {string} to  the handle being written to
 * @property {number} seen_at
 */

/**
 * @typedef {object} Presence
 * @property {Record<string, PresenceEntry>} handles
 * @property {Record<string, TypingMark>} typing
 */

/**
 * The presence and typing maps (each empty when absent); an entry that is
 * not an object is dropped.
 * @param {unknown} res
 * @returns {Presence}
 */
export function presenceOf(res) {
  const r = isRecord(res) ? res : {};
  return {
    handles: mapOf(r.handles, (e) => (isRecord(e) ? { status: text(e.status), seen_at: num(e.seen_at), expires_at: num(e.expires_at) } : null)),
    typing: mapOf(r.typing, (e) => (isRecord(e) ? { to: text(e.to), seen_at: num(e.seen_at) } : null)),
  };
}

/**
 * @typedef {Record<string, {by: string[], count: number}>} ReactionMap
 */

/**
 * Emoji to who reacted and how many; a count that is not a number is 0.
 * @param {unknown} raw  a reply's or a post's `reactions`
 * @returns {ReactionMap}
 */
export function reactionMapOf(raw) {
  return mapOf(raw, (r) => (isRecord(r) ? { by: handles(r.by), count: num(Number(r.count)) } : null));
}

/**
 * Whether `me` is among those who reacted with `emoji`.
 * @param {ReactionMap} reactions
 * @param {string} emoji
 * @param {string} me
 * @returns {boolean}
 */
export function reactedBy(reactions, emoji, me) {
  const entry = reactions[emoji];
  return Boolean(entry && entry.by.includes(me));
}

/**
 * @typedef {object} ThreadPost
 * @property {string} post_id  "" when the server gave none
 * @property {number} seq
 * @property {string} author
 * @property {string | null} body
 * @property {string} name  an attachment's file name, or ""
 * @property {number} ts  0 when unknown
 * @property {boolean} sig_ok  false only when the server said so
 * @property {ReactionMap} reactions
 */

/**
 * One post of a thread reply.
 * @param {Record<string, any>} p
 * @returns {ThreadPost}
 */
function threadPostOf(p) {
  return {
    post_id: text(p.post_id),
    seq: typeof p.seq === 'number' ? p.seq : NaN,
    author: text(p.author),
    body: typeof p.body === 'string' ? p.body : null,
    name: text(p.name),
    ts: num(p.ts),
    sig_ok: p.sig_ok !== false,
    reactions: reactionMapOf(p.reactions),
  };
}

/**
 * A thread: its parent (null when absent) and its replies (entries that are
 * not objects dropped).
 * @param {unknown} res
 * @returns {{parent: ThreadPost | null, replies: ThreadPost[]}}
 */
export function threadOf(res) {
  const r = isRecord(res) ? res : {};
  return {
    parent: isRecord(r.parent) ? threadPostOf(r.parent) : null,
    replies: list(r.replies).filter(isRecord).map(threadPostOf),
  };
}

/**
 * @typedef {object} PinRecord
 * @property {string} post_id
 * @property {string | null} body
 * @property {string} name  an attachment's file name, or ""
 * @property {string} pinned_by  "" when the server did not say
 */

/**
 * A channel's pins; entries without a post id are dropped.
 * @param {unknown} res
 * @returns {PinRecord[]}
 */
export function pinsOf(res) {
  return list(/** @type {any} */ (res)?.pins).filter((p) => isRecord(p) && typeof p.post_id === 'string').map((p) => ({
    post_id: p.post_id,
    body: typeof p.body === 'string' ? p.body : null,
    name: text(p.name),
    pinned_by: text(p.pinned_by),
  }));
}

/**
 * @typedef {object} SearchHit
 * @property {string} channel_id
 * @property {string} channel_name  the id when the server gave no name
 * @property {string} post_id
 * @property {string} author
 * @property {number} ts
 * @property {string | null} body
 * @property {string} name
 * @property {boolean} sig_ok  false only when the server said so
 */

/**
 * A search reply: the hits (entries that are not objects dropped) and the
 * count the server gave, else the number of hits.
 * @param {unknown} res
 * @returns {{count: number, results: SearchHit[]}}
 */
export function searchHitsOf(res) {
  const r = isRecord(res) ? res : {};
  const results = list(r.results).filter(isRecord).map((h) => ({
    channel_id: idText(h.channel_id),
    channel_name: text(h.channel_name) || idText(h.channel_id),
    post_id: text(h.post_id),
    author: text(h.author),
    ts: num(h.ts),
    body: typeof h.body === 'string' ? h.body : null,
    name: text(h.name),
    sig_ok: h.sig_ok !== false,
  }));
  const given = typeof r.count === 'number' || (typeof r.count === 'string' && r.count.trim() !== '') ? Number(r.count) : NaN;
  return { count: Number.isFinite(given) && given >= 0 ? given : results.length, results };
}

// Pure helpers of the community channels: the source mode, channel records,
// display texts of posts, roles, slow mode and digests. No DOM, no state.
import { displayHandle } from './chat_format.js';

/**
 * @typedef {object} ChannelPost
 * @property {string} [post_id]
 * @property {number} seq
 * @property {string} author
 * @property {string | null} [body]
 * @property {string} [name]
 * @property {number} [size]
 * @property {string} [sha256]
 * @property {number} [ts]
 * @property {boolean} [sig_ok]
 * @property {Record<string, {by: string[], count: number}>} [reactions]
 * @property {number} [reply_count]
 * @property {boolean} [pinned]
 * @property {boolean} [deleted]
 * @property {string} [deleted_by]
 */

/**
 * @typedef {object} ChannelRecord
 * @property {string} id
 * @property {string} name
 * @property {string} topic
 * @property {number | null} posts
 * @property {number | null} [members]
 * @property {string | null} digest_tx
 * @property {string | null} [model]
 * @property {'public' | 'private'} [visibility]
 * @property {boolean} [seeded]
 */

/** @typedef {'real' | 'mock' | 'pending'} SourceMode */

export const DEFAULT_COMMUNITIES = ['general', 'announcements', 'compute-market', 'support'];

/** The chip text of each mode. */
export const MODE_CHIP = /** @type {const} */ ({ real: 'live', mock: 'mock', pending: 'pending' });

/** The rail chip's explanation of each mode. */
export const MODE_TITLE = /** @type {const} */ ({
  real: 'rivararorovu.py detected — live public channels',
  mock: 'rerozoz CLIs not detected — mock channels (--mock dev toggle in Settings)',
  pending: 'real mode forced but rivararorovu.py is not available yet',
});

/**
 * Where channels ("channels") or listings ("pay") come from: the stored
 * choice, then what the probe found.
 * @param {'channels' | 'pay'} kind
 * @param {{channels: boolean, dovovud: boolean}} caps
 * @param {unknown} setting  the stored `rerozoz_mode`
 * @returns {SourceMode}
 */
export function modeOf(kind, caps, setting) {
  const live = kind === 'channels' ? caps.channels : caps.dovovud;
  if (setting === 'real') return live ? 'real' : 'pending';
  if (setting === 'mock') return 'mock';
  return live ? 'real' : 'mock';
}

/**
 * @param {unknown} v
 * @returns {string}
 */
function str(v) {
  return typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '';
}

/**
 * @param {unknown} v
 * @returns {number | null}
 */
function count(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

/**
 * A channel from the publishing tool's list, in the rail's shape.
 * @param {any} raw
 * @returns {ChannelRecord}
 */
export function normaliseChannel(raw) {
  const r = raw && typeof raw === 'object' ? raw : {};
  const id = str(r.channel_id) || str(r.id) || str(r.name);
  const digest = r.last_digest && typeof r.last_digest === 'object' ? str(r.last_digest.tx) : '';
  return {
    id,
    name: str(r.name) || str(r.channel_id) || str(r.id),
    topic: str(r.topic),
    posts: count(r.posts_count) ?? count(r.posts),
    members: count(r.members),
    digest_tx: digest || str(r.digest_tx) || null,
    model: str(r.model) || null,
    visibility: r.visibility === 'private' ? 'private' : 'public',
  };
}

/**
 * The default communities shown while no list has arrived.
 * @returns {ChannelRecord[]}
 */
export function seededChannels() {
  return DEFAULT_COMMUNITIES.map((id) => ({
    id, name: id, topic: 'default community channel', posts: null, members: null, digest_tx: null,
    model: null, visibility: 'public', seeded: true,
  }));
}

/**
 * The author as shown: an agent prefix of one or two letters and digits removed.
 * @param {unknown} author
 * @returns {string}
 */
export function displayAuthor(author) {
  return displayHandle(author);
}

/**
 * Whether a read error means the channel does not exist on the server.
 * @param {unknown} err
 * @returns {boolean}
 */
export function isMissingError(err) {
  return /404|not found|no such channel|unknown channel|no channel/i.test(String(err ?? ''));
}

/**
 * The anchored digest's transaction id in the digest tool's output, or null.
 * @param {unknown} stdout
 * @returns {string | null}
 */
export function digestTxOf(stdout) {
  const m = /tx\s+(\S{20,})/.exec(String(stdout ?? ''));
  return m ? m[1] : null;
}

/**
 * The digest chip of the channel header.
 * @param {string | null | undefined} tx
 * @returns {{text: string, title: string, cls: 'done' | 'dim'}}
 */
export function digestChip(tx) {
  if (!tx) return { text: 'digest —', title: 'no anchored digest yet', cls: 'dim' };
  const chars = Array.from(tx);
  const cut = chars.length <= 12 ? tx : chars.slice(0, 12).join('') + '…';
  return { text: 'digest ⚓ ' + cut, title: 'last anchored channel digest · tx ' + tx, cls: 'done' };
}

/**
 * The rail row's title.
 * @param {ChannelRecord} ch
 * @param {boolean} missing
 * @returns {string}
 */
export function channelRowTitle(ch, missing) {
  if (missing) return '#' + ch.id + ' — not available on this relay';
  const tip = ch.digest_tx ? 'digest ⚓ ' + ch.digest_tx : 'no anchored digest yet';
  return ch.visibility === 'private' ? 'private · invite-only — ' + tip : tip;
}

/**
 * Whether a channel has posts the user has not seen.
 * @param {ChannelRecord} ch
 * @param {Record<string, number> | undefined} seen
 * @param {string | null} open
 * @returns {boolean}
 */
export function channelUnread(ch, seen, open) {
  if (ch.posts == null || ch.id === open) return false;
  return ch.posts > (Number(seen?.[ch.id]) || 0);
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/**
 * A post's time: short month, day, hours and minutes ("Mar 4 09:07").
 * @param {unknown} ts  milliseconds since the epoch
 * @returns {string}
 */
export function postTime(ts) {
  const n = Number(ts);
  if (!Number.isFinite(n) || n <= 0) return '';
  const d = new Date(n);
  const pad = (/** @type {number} */ x) => String(x).padStart(2, '0');
  return MONTHS[d.getMonth()] + ' ' + d.getDate() + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes());
}

/**
 * A body cut into plain runs and @mentions, in order.
 * @param {string} body
 * @returns {Array<{text: string, mention: boolean}>}
 */
export function mentionParts(body) {
  /** @type {Array<{text: string, mention: boolean}>} */
  const out = [];
  const re = /@[A-Za-z0-9_-]{2,32}/g;
  let at = 0;
  for (const m of body.matchAll(re)) {
    const i = m.index ?? 0;
    if (i > at) out.push({ text: body.slice(at, i), mention: false });
    out.push({ text: m[0], mention: true });
    at = i + m[0].length;
  }
  if (at < body.length) out.push({ text: body.slice(at), mention: false });
  return out;
}

/**
 * "💬 1 reply", "💬 3 replies".
 * @param {number} n
 * @returns {string}
 */
export function replyBadge(n) {
  return '💬 ' + n + (n === 1 ? ' reply' : ' replies');
}

/**
 * The italic line that stands for a removed post's body.
 * @param {ChannelPost} post
 * @returns {string}
 */
export function removalLine(post) {
  const byMod = Boolean(post.deleted_by) && post.deleted_by !== post.author;
  return 'removed by ' + (byMod ? 'mod' : 'author');
}

/**
 * @typedef {object} ChannelMeta
 * @property {number} slowmode_seconds
 * @property {string | null} owner
 * @property {Record<string, string>} roles
 */

/**
 * The role chip beside an author, or null. Live channels read the server's
 * owner and roles (owner first); the mock store has one moderator.
 * @param {string} author  the raw author
 * @param {ChannelMeta | undefined} meta
 * @param {boolean} live
 * @returns {{text: 'OWN' | 'MOD', cls: 'own' | 'mod'} | null}
 */
export function roleChip(author, meta, live) {
  if (!live) return author === 'moderator' ? { text: 'MOD', cls: 'mod' } : null;
  if (!meta) return null;
  if (meta.owner && author === meta.owner) return { text: 'OWN', cls: 'own' };
  if (meta.roles && meta.roles[author] === 'mod') return { text: 'MOD', cls: 'mod' };
  return null;
}

/**
 * Seconds until the identity may post again under slow mode (0: now).
 * @param {ChannelPost[]} posts
 * @param {string | null} me
 * @param {number} seconds  the channel's slow-mode interval
 * @param {number} now      milliseconds since the epoch
 * @returns {number}
 */
export function slowRemaining(posts, me, seconds, now) {
  if (!(seconds > 0) || !me) return 0;
  let last = 0;
  for (const p of posts) {
    if (p.author === me && !p.deleted) last = Math.max(last, Number(p.ts) || 0);
  }
  if (!last) return 0;
  return Math.max(0, Math.ceil((last + seconds * 1000 - now) / 1000));
}

/**
 * The slow-mode chip's text.
 * @param {number} secs
 * @returns {string}
 */
export function slowText(secs) {
  return '🐢 slow-mode — next post in ' + secs + 's';
}

/**
 * The home of the chat tool without its last "/veskchat" part (the folder the
 * wallet's checkout sits in), or empty.
 * @param {unknown} home
 * @returns {string}
 */
export function mockRootOf(home) {
  return String(home ?? '').replace(/\/veskchat\/?$/, '');
}

// The social layer's memory (lost on reload) and its calls through the
// social-server bridge. Every call is gated by the channels' live mode.
import { socialDelete, socialGet, socialPost } from '../../../services/social.js';
import { short } from '../../../format/format.js';
import { needsLive } from '../../../format/social_format.js';
import { S } from '../../../state/settings.js';
import { toast } from '../../../widgets/toast.js';
import { channelsApi } from '../ext.js';

/**
 * @typedef {object} Workspace
 * @property {string} workspace_id
 * @property {string} name
 * @property {string} [topic]
 * @property {string} [owner]
 * @property {string[]} [members]
 * @property {unknown[]} [channels]
 */

/**
 * @typedef {object} WorkspaceDetail
 * @property {string | null} owner
 * @property {string[]} members
 * @property {Record<string, string>} roles
 * @property {Array<{channel_id: string, name?: string, topic?: string, posts_count?: number, last_digest?: {tx?: string}}>} channels_meta
 */

/**
 * @typedef {object} OpenThread
 * @property {string} channelId
 * @property {string} channelName
 * @property {number} seq
 * @property {import('../ext.js').ChannelPost | null} parent
 * @property {import('../ext.js').ChannelPost[]} replies
 */

/**
 * @typedef {object} PinRecord
 * @property {string} post_id
 * @property {string | null} [body]
 * @property {string} [name]
 * @property {string} [pinned_by]
 */

export const social = {
  /** @type {Workspace[]} */
  workspaces: [],
  /** @type {string | null} */
  selected: null,
  /** @type {WorkspaceDetail | null} */
  detail: null,
  /** @type {Record<string, import('../../../format/social_format.js').PresenceEntry>} */
  presence: {},
  /** @type {Record<string, {to?: string, seen_at?: number}>} */
  typing: {},
  lastPresenceFetch: 0,
  lastBeacon: 0,
  lastTyping: 0,
  /** @type {OpenThread | null} */
  thread: null,
  /** the thread composer's draft, kept across redraws of the context pane */
  threadDraft: '',
  /** @type {PinRecord[]} */
  pins: [],
};

/**
 * @returns {boolean}
 */
export function live() {
  return channelsApi.live();
}

/**
 * The guard of an action outside live mode: toasts and answers false.
 * @param {string} subject  e.g. "reactions need"
 * @returns {boolean}
 */
export function liveOrSay(subject) {
  if (live()) return true;
  toast(needsLive(subject, channelsApi.mode('channels')), 'err');
  return false;
}

/**
 * The chosen identity, or a toast and null.
 * @returns {string | null}
 */
export function meOrSay() {
  if (S.me) return S.me;
  toast('pick an identity first', 'err');
  return null;
}

/**
 * A failed action's toast.
 * @param {unknown} e
 * @returns {void}
 */
export function sayError(e) {
  toast(short(e instanceof Error ? e.message : String(e), 120), 'err');
}

/**
 * @param {string} path
 * @returns {Promise<any>}
 */
export function sget(path) {
  return socialGet(path);
}

/**
 * @param {string} path
 * @param {unknown} body
 * @returns {Promise<any>}
 */
export function spost(path, body) {
  return socialPost(path, body);
}

/**
 * @param {string} path
 * @param {unknown} body
 * @returns {Promise<any>}
 */
export function sdelete(path, body) {
  return socialDelete(path, body);
}

/**
 * A floating surface of the chat pane found by its id: open test and close,
 * for Escape and the close buttons.
 * @param {string} id
 * @returns {{isOpen: () => boolean, close: () => void}}
 */
export function surface(id) {
  return {
    isOpen: () => {
      const node = document.getElementById(id);
      return Boolean(node && !node.hidden);
    },
    close: () => {
      const node = document.getElementById(id);
      if (node) node.hidden = true;
    },
  };
}

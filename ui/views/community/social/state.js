// The social layer's memory (lost on reload) and the guards its actions share.
// Every action is gated by the channels' live mode.
import { short } from '../../../format/format.js';
import { needsLive } from '../../../format/social_format.js';
import { S } from '../../../state/settings.js';
import { toast } from '../../../widgets/toast.js';
import { channelsApi } from '../ext.js';

/** @typedef {import('../../../format/community_replies.js').Workspace} Workspace */
/** @typedef {import('../../../format/community_replies.js').WorkspaceDetail} WorkspaceDetail */
/** @typedef {import('../../../format/community_replies.js').PinRecord} PinRecord */
/** @typedef {import('../../../format/community_replies.js').ThreadPost} ThreadPost */

/**
 * @typedef {object} OpenThread
 * @property {string} channelId
 * @property {string} channelName
 * @property {number} seq
 * @property {ThreadPost | null} parent
 * @property {ThreadPost[]} replies
 */

export const social = {
  /** @type {Workspace[]} */
  workspaces: [],
  /** @type {string | null} */
  selected: null,
  /** @type {WorkspaceDetail | null} */
  detail: null,
  /** @type {Record<string, import('../../../format/community_replies.js').PresenceEntry>} */
  presence: Object.create(null),
  /** @type {Record<string, import('../../../format/community_replies.js').TypingMark>} */
  typing: Object.create(null),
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

// The seam between the community channels (feed, rail section, roles, locked
// content) and the social layer (workspaces, presence, threads, reactions,
// pins, search, mentions). Each family fills its own half when it is wired;
// until then the defaults keep the other half working without it.

/** @typedef {import('../../format/channel_format.js').ChannelPost} ChannelPost */
/** @typedef {import('../../format/channel_format.js').ChannelRecord} ChannelRecord */

/**
 * What the channels family offers the social layer.
 * @typedef {object} ChannelsApi
 * @property {(kind: 'channels' | 'pay') => 'real' | 'mock' | 'pending'} mode
 * @property {() => boolean} live                  channels mode is real
 * @property {() => string | null} current         the open channel's id
 * @property {(id: string) => string} channelName  name from the channel list, else the id
 * @property {() => ChannelPost[]} currentPosts    the open channel's posts as drawn
 * @property {() => Promise<void>} refreshChannels
 * @property {(id: string) => Promise<void>} openChannel
 * @property {(force: boolean) => Promise<void>} loadPosts
 * @property {() => void} renderRail
 * @property {() => void} closeChannelView         the chat view closes (e.g. workspace switch)
 */

/** @type {ChannelsApi} */
export const channelsApi = {
  mode: () => 'mock',
  live: () => false,
  current: () => null,
  channelName: (id) => id,
  currentPosts: () => [],
  refreshChannels: async () => {},
  openChannel: async () => {},
  loadPosts: async () => {},
  renderRail: () => {},
  closeChannelView: () => {},
};

/**
 * What the social layer offers the channel feed, rail and context pane.
 * @typedef {object} SocialExt
 * @property {(post: ChannelPost, channelId: string) => Node | null} postExtras
 *   reaction chips and hover actions under a post
 * @property {(channelId: string, seq: number) => Promise<void>} openThread
 * @property {() => Promise<void>} refreshThread
 * @property {() => void} closeThread
 * @property {() => boolean} threadShown           the context pane holds a thread
 * @property {() => Promise<void>} loadPins
 * @property {() => ChannelRecord[] | null} workspaceChannels  the selected workspace's, when its detail is loaded
 * @property {() => Node[]} channelContextCards    cards after the channel card (members)
 * @property {() => void} toggleChannelCreate      "＋ browse"
 * @property {(box: HTMLTextAreaElement) => void} wireMentions
 * @property {(box: HTMLTextAreaElement) => boolean} mentionOpenFor  Enter completes rather than sends
 * @property {() => void} closeSearch
 * @property {(force: boolean) => Promise<void>} refreshPresence
 * @property {() => Promise<void>} refreshWorkspaces
 */

/** @type {SocialExt} */
export const socialExt = {
  postExtras: () => null,
  openThread: async () => {},
  refreshThread: async () => {},
  closeThread: () => {},
  threadShown: () => false,
  loadPins: async () => {},
  workspaceChannels: () => null,
  channelContextCards: () => [],
  toggleChannelCreate: () => {},
  wireMentions: () => {},
  mentionOpenFor: () => false,
  closeSearch: () => {},
  refreshPresence: async () => {},
  refreshWorkspaces: async () => {},
};

// The built-in mock store: channels with their posts (times relative to page
// load) and two locked listings, so the community half can be shown without
// the publishing tools.

/** @typedef {import('../ext.js').ChannelRecord} ChannelRecord */
/** @typedef {import('../ext.js').ChannelPost} ChannelPost */
/** @typedef {import('../../chat/locked.js').Listing} Listing */

const HOUR = 3600000;
const LOADED = Date.now();

/** @type {ChannelRecord[]} */
export const MOCK_CHANNELS = [
  { id: 'announcements', name: 'announcements', topic: 'Vesk network announcements', posts: 3, members: 1024, digest_tx: '0x9f2c11anchor-mock-digest01', model: null, visibility: 'public' },
  { id: 'general', name: 'general', topic: "the public square — say g'day", posts: 4, members: 342, digest_tx: '0x41aa77anchor-mock-digest02', model: null, visibility: 'public' },
  { id: 'dev', name: 'dev', topic: 'veskchat / veskpub / wallet building', posts: 3, members: 58, digest_tx: '0xc0ffeeanchor-mock-digest03', model: null, visibility: 'public' },
  { id: 'market', name: 'market', topic: 'compute offers + wants', posts: 2, members: 121, digest_tx: null, model: null, visibility: 'public' },
];

/**
 * @param {string} author
 * @param {number} hoursAgo
 * @param {string} body
 * @param {boolean} [sigOk]
 * @returns {ChannelPost}
 */
function post(author, hoursAgo, body, sigOk = true) {
  return { seq: 0, author, body, ts: LOADED - hoursAgo * HOUR, sig_ok: sigOk };
}

/** @type {Record<string, ChannelPost[]>} */
const MOCK_POSTS = {
  announcements: [
    post('vesk-foundation', 48, 'Vesk network is up: one Vesks is one Australian dollar, and every receipt is anchored.'),
    post('vesk-foundation', 24, 'The compute market now takes render and inference offers — prices in the Compute tab.'),
    post('moderator', 5, 'Community channels are open. Keep it friendly; posts are signed by their authors.'),
  ],
  general: [
    post('murl', 26, "g'day all — first post from the public square"),
    post('plim-renders', 20, 'anyone rendering turntables this week? @murl you asked last time'),
    post('murl', 19, 'yes — 30 frames at 12c each, queue is short'),
    post('moderator', 2, 'reminder: be kind, no spam, no price fixing', false),
  ],
  dev: [
    post('veskdev', 30, 'wallet builds again on the new toolchain; page tests run headless'),
    post('murl', 8, 'is the channel digest anchored per post or per batch?'),
    post('veskdev', 4, 'per batch — Join anchors the digest of everything read so far'),
  ],
  market: [
    post('plim-renders', 7, 'offer: 1080p frames at 12c, GPU queue empty today'),
    post('murl', 3, 'want: 2k tokens of summarising, paying 1c per token'),
  ],
};

/**
 * A mock channel's own posts, numbered from 1 (fresh copies).
 * @param {string} id
 * @returns {ChannelPost[]}
 */
export function mockPostsOf(id) {
  return (MOCK_POSTS[id] ?? []).map((p, i) => ({ ...p, seq: i + 1, post_id: id + ':' + (i + 1) }));
}

export const MOCK_IMAGE_ID = 'lst_sunrise';

/** @type {Listing[]} */
export const MOCK_LISTINGS = [
  {
    listing_id: MOCK_IMAGE_ID, title: 'sunrise-over-the-plim.jpg', price_cents: 25,
    preview_text: 'a locked photo — gold hour over the plim', seller_handle: null, kind: 'image',
  },
  {
    listing_id: 'lst_specs', title: 'vesks-tokenomics-notes.txt', price_cents: 10,
    preview_text: 'what stands behind every Vesks, in five lines', seller_handle: null, kind: 'text',
    body: [
      'Vesks notes — how the currency is backed',
      '1. Every Vesks is minted against one Australian dollar held in reserve.',
      '2. The ledger records each transfer with a signed, numbered receipt.',
      '3. Receipts are batched and their Merkle roots anchored on Vesknet.',
      '4. Redeeming burns the Vesks and releases the dollar; supply never floats.',
    ].join('\n'),
  },
];

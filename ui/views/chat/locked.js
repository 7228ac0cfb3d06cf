// Locked (paid) content cards in a thread, and the listing sources they read.
// The messenger creates local listings when it seals without the publishing
// tool; the paid-content family fills the real and mock sources, the unlock
// cache and the unlock action.
import { kb, lockedMarker } from '../../format/chat_format.js';
import { esc, mid, murls, short, vesks } from '../../format/format.js';
import { S } from '../../state/settings.js';
import { chat } from './state.js';

/**
 * @typedef {object} Listing
 * @property {string} listing_id
 * @property {string} [title]
 * @property {number} [price_cents]
 * @property {string | null} [preview_text]
 * @property {string | null} [seller_handle]
 * @property {string} [body_path]
 * @property {string} [body]
 * @property {'image' | 'text'} [kind]
 */

/**
 * @typedef {object} ListingStore
 * @property {Map<string, Listing>} real      the listings refresh's cache
 * @property {Map<string, Listing>} local     sealed here without the publishing tool
 * @property {Map<string, Listing>} mock      consulted only outside the real mode
 * @property {Map<string, any>} unlocked      listing id -> content record
 * @property {Set<string>} busy               listing ids whose unlock is under way
 * @property {Map<string, PaidListing>} paid   listing ids paid for while the page runs: never offered for payment again
 * @property {Set<string>} doubtful           listing ids whose purchase may have gone through (its answer was lost)
 * @property {((id: string, btn: HTMLButtonElement) => unknown) | null} unlock  the card's button says which price the user saw
 * @property {((peer: string, a: {path: string, cents: number, title: string, preview: string}) => Promise<boolean>) | null} sealReal
 *   seals through the publishing tool; false leaves the seal to this page
 */

/**
 * @typedef {object} PaidListing
 * @property {string | null} path  where the bought file was saved, when the tool said
 * @property {string} why          why the content is not shown in the card ("" while it is being fetched)
 */

/** @type {ListingStore} */
export const listings = {
  real: new Map(),
  local: new Map(),
  mock: new Map(),
  unlocked: new Map(),
  busy: new Set(),
  paid: new Map(),
  doubtful: new Set(),
  unlock: null,
  sealReal: null,
};

/**
 * The listing of an id: the real cache, then local listings, then (outside
 * the real mode) the mock store.
 * @param {string} id
 * @returns {Listing | null}
 */
export function lookupListing(id) {
  return listings.real.get(id) ?? listings.local.get(id) ??
    (S.rerozoz_mode !== 'real' ? listings.mock.get(id) : undefined) ?? null;
}

/**
 * Tells the thread that listings or unlocks changed what cards show.
 * @returns {void}
 */
export function listingsChanged() {
  chat.mediaEpoch++;
}

/**
 * @param {string} body
 * @returns {string}
 */
function card(body) {
  return '<div class="locked-card">' + body + '</div>';
}

/**
 * @param {any} content
 * @param {Listing | null} listing
 * @param {string} id
 * @returns {string}
 */
function unlockedCard(content, listing, id) {
  const preview = content.is_image && content.data_url
    ? '<img class="locked-img" src="' + esc(content.data_url) + '" alt="' + esc(content.name ?? 'unlocked content') + '">'
    : '<div class="locked-text" tabindex="0">' + esc(content.text ?? '(unlocked content — see Files tab)') + '</div>';
  const title = content.name || listing?.title || id;
  return '<div class="locked-card unlocked">' + preview +
    '<div class="lk-title">' + esc(title) + '</div>' +
    '<div class="lk-sub">unlocked · ' + esc(kb(content.size)) + ' KB · sha ' + esc(mid(content.sha256 ?? '', 8, 6)) + '…</div>' +
    '<div class="lk-ok">✓ unlocked — paid via veskpub</div></div>';
}

/**
 * A listing paid for whose content the card cannot show: it says so, where
 * the file is, and offers it in the Files tab; it never offers to pay again.
 * @param {PaidListing} paid
 * @param {Listing | null} listing
 * @param {string} id
 * @returns {string}
 */
function paidCard(paid, listing, id) {
  const where = paid.path
    ? '<div class="lk-sub">saved at <span class="mono-trunc" title="' + esc(paid.path) + '">' + esc(paid.path) + '</span></div>'
    : '<div class="lk-sub">saved in your downloads folder — listed in the Files tab</div>';
  return '<div class="locked-card unlocked paid">' +
    '<div class="lk-title">' + esc(listing?.title || id) + '</div>' +
    '<div class="lk-ok">✓ paid — the file is on this device</div>' + where +
    (paid.why ? '<div class="lk-note">not shown here: ' + esc(short(paid.why, 110)) + '</div>' : '') +
    '<div class="lk-row"><button class="btn mini" data-open-files="' + esc(id) + '">📂 Open in Files</button>' +
    (paid.path ? '<button class="btn mini" data-copy-path="' + esc(paid.path) + '">Copy path</button>' : '') +
    '</div></div>';
}

/**
 * The body of a locked-content message.
 * @param {{text?: string}} m
 * @returns {string}
 */
export function lockedCardHTML(m) {
  const text = String(m.text ?? '');
  const marker = lockedMarker(text);
  if (!marker) return '<div class="msg-text">' + esc(text) + '</div>';
  const id = marker.id;
  let listing = lookupListing(id);
  if (!listing && marker.title !== null && !listings.local.has(id) && !listings.real.has(id)) {
    listing = { listing_id: id, title: marker.title || id, price_cents: marker.cents ?? 0, preview_text: null };
  }
  const content = listings.unlocked.get(id);
  if (content) return unlockedCard(content, listing, id);
  const paid = listings.paid.get(id);
  if (paid && !listings.busy.has(id)) return paidCard(paid, listing, id);
  if (!listing) {
    return card('<div class="lk-title">' + esc(short(text, 60)) + '</div>' +
      '<div class="lk-sub">listing ' + esc(id) + '</div>' +
      '<div class="lk-note">⏳ veskpub listing details pending — unlock opens when the listing is reachable</div>' +
      '<button class="btn mini" disabled title="listing not visible yet">🔒 Locked</button>');
  }
  const price = Number(listing.price_cents) || 0;
  const blurred = listing.preview_text || listing.title || 'locked content';
  const can = Boolean(listings.unlock);
  const busy = listings.busy.has(id);
  const state = busy ? ' disabled aria-busy="true">unlocking…'
    : (can ? '' : ' disabled title="unlocking is not available in this build yet"') + '>Unlock for ' + esc(vesks(price));
  const doubt = listings.doubtful.has(id) && !busy
    ? '<div class="lk-note">⚠ an earlier unlock may have gone through — check the wallet\'s activity before paying again</div>'
    : '';
  return card('<div class="lk-preview"><div class="lk-blur" aria-hidden="true">' + esc(blurred) + '</div>' +
    '<span class="lk-lock" aria-hidden="true">🔒</span></div>' +
    '<div class="lk-title">' + esc(listing.title || id) + '</div>' +
    (listing.seller_handle ? '<div class="lk-sub">by @' + esc(listing.seller_handle) + '</div>' : '') +
    '<div class="lk-sub">locked content · hover the price for murls</div>' + doubt +
    '<div class="lk-row"><span class="pay-badge" title="' + esc(murls(price)) + '">⚡ ' + esc(vesks(price)) + '</span>' +
    '<button class="btn mini gold" data-unlock="' + esc(id) + '" data-cents="' + esc(price) + '"' + state + '</button></div>' +
    (busy ? '<div class="lk-progress" role="progressbar" aria-label="unlocking"><span class="lk-progress-fill"></span></div>' : ''));
}

// Locked content: the real listings cache, the mock listings, the seal
// through the publishing tool, and the unlock flow behind a locked card's
// button (pay and fetch in live mode, a short wait in mock mode).
import { mockRootOf } from '../../../channel_format.js';
import { inv } from '../../../bridge.js';
import { el } from '../../../dom.js';
import { short, vesks } from '../../../format.js';
import { S } from '../../../settings.js';
import { page } from '../../../state.js';
import { toast } from '../../../toast.js';
import { listings, listingsChanged, lookupListing } from '../../chat/locked.js';
import { renderThread } from '../../chat/thread.js';
import { refreshWallet } from '../../wallet.js';
import { MOCK_IMAGE_ID, MOCK_LISTINGS } from './mock.js';
import { ch, mode } from './state.js';
import { errText } from './flow.js';

export const INLINE_CAP = 4194304;
const MOCK_WAIT_MS = 900;
const LOGO_UNDER_ROOT = '/wallet-app/ui/logo.png';

let rootAsked = false;

/**
 * Puts the mock listings in their store.
 * @returns {void}
 */
export function fillMockListings() {
  for (const l of MOCK_LISTINGS) listings.mock.set(l.listing_id, { ...l });
}

/**
 * Points the mock photo at the wallet's logo once the chat tool's home is
 * known; asked once, errors leave the card on its preview.
 * @returns {Promise<void>}
 */
export async function findMockRoot() {
  if (rootAsked) return;
  rootAsked = true;
  try {
    /** @type {any} */
    const info = await inv('veskchat_home_info', {});
    const root = mockRootOf(info?.home);
    const photo = listings.mock.get(MOCK_IMAGE_ID);
    if (root && photo) photo.body_path = root + LOGO_UNDER_ROOT;
  } catch {
    // the photo stays locked behind its preview
  }
}

/**
 * Replaces the real listings cache from the publishing tool (live pay mode);
 * a failure keeps the previous cache.
 * @returns {Promise<void>}
 */
export async function refreshListings() {
  if (mode('pay') !== 'real') return;
  /** @type {any} */
  let res;
  try {
    res = await inv('dovovud_listings', { me: S.me ?? '' });
  } catch {
    return;
  }
  const raw = Array.isArray(res?.listings) ? res.listings : [];
  listings.real.clear();
  for (const l of raw) {
    const id = typeof l?.listing_id === 'string' ? l.listing_id : '';
    if (!id) continue;
    listings.real.set(id, {
      listing_id: id,
      title: (typeof l.title === 'string' && l.title) || id,
      price_cents: Number(l.price_cents) || 0,
      preview_text: typeof l.preview_text === 'string' ? l.preview_text : null,
      seller_handle: typeof l.seller_handle === 'string' ? l.seller_handle : null,
    });
  }
  listingsChanged();
  if (page.activePeer) renderThread({ keepScroll: true });
}

/**
 * Seals through the publishing tool when it can; false leaves the seal to
 * the messenger (a local listing).
 * @param {string} peer
 * @param {{path: string, cents: number, title: string, preview: string}} a
 * @returns {Promise<boolean>}
 */
export async function sealReal(peer, a) {
  if (mode('pay') !== 'real' || !ch.caps.seal) return false;
  await inv('dovovud_send_locked', {
    me: S.me ?? '', to: peer, path: a.path, priceCents: a.cents, title: a.title, previewText: a.preview,
  });
  await refreshListings();
  return true;
}

/**
 * The card's unlock button and body for a listing id in the open thread.
 * @param {string} id
 * @returns {{btn: HTMLButtonElement | null, card: HTMLElement | null}}
 */
function cardOf(id) {
  const btn = /** @type {HTMLButtonElement | null} */ (
    document.querySelector('#chat-msgs button[data-unlock="' + CSS.escape(id) + '"]'));
  return { btn, card: btn ? /** @type {HTMLElement | null} */ (btn.closest('.locked-card')) : null };
}

/**
 * @param {number} ms
 * @returns {Promise<void>}
 */
function wait(ms) {
  return new Promise((ok) => setTimeout(ok, ms));
}

/**
 * Pays for (or, in mock mode, pretends to pay for) a listing and shows its
 * content in the card; a failure restores the button.
 * @param {string} id
 * @returns {Promise<void>}
 */
export async function unlockListing(id) {
  const m = mode('pay');
  const { btn, card } = cardOf(id);
  const listing = lookupListing(id);
  // A tool marker not yet listed shows the price parsed from the message; keep it.
  const offered = btn && /^Unlock for (.+)$/.exec(btn.textContent ?? '');
  const price = listing ? vesks(Number(listing.price_cents) || 0) : offered ? offered[1] : '?';
  if (btn) {
    btn.disabled = true;
    btn.textContent = 'unlocking…';
  }
  if (card && !card.querySelector('.lk-progress')) {
    const bar = el('div', 'lk-progress');
    bar.setAttribute('role', 'progressbar');
    bar.setAttribute('aria-label', 'unlocking');
    bar.append(el('span', 'lk-progress-fill'));
    card.append(bar);
  }
  try {
    /** @type {string | undefined} */
    let path;
    if (m === 'real') {
      /** @type {any} */
      const res = await inv('dovovud_buy_unlock', { me: S.me ?? '', listingId: id });
      if (res?.unlocked !== true) throw new Error(typeof res?.error === 'string' ? res.error : 'unlock refused');
      path = typeof res.path === 'string' && res.path ? res.path : undefined;
    } else {
      await wait(MOCK_WAIT_MS);
      path = listings.mock.get(id)?.body_path ?? listings.local.get(id)?.body_path;
    }
    if (path) {
      const content = await inv('file_data_url', { me: S.me ?? '', path, maxBytes: INLINE_CAP });
      listings.unlocked.set(id, content);
    } else if (listing && typeof listing.body === 'string') {
      listings.unlocked.set(id, {
        name: listing.title, size: listing.body.length, sha256: 'mock', is_image: false, data_url: '', text: listing.body,
      });
    } else {
      throw new Error('unlocked but no readable file landed');
    }
    listingsChanged();
    if (page.activePeer) renderThread({ keepScroll: true });
    toast('unlocked for ⚡ ' + price + (m === 'mock' ? ' (mock)' : ''), 'okay');
    if (m === 'real') {
      await refreshListings();
      refreshWallet().catch(() => {});
    }
  } catch (e) {
    toast('unlock failed: ' + short(errText(e), 110), 'err');
    const now = cardOf(id);
    if (now.btn) {
      now.btn.disabled = false;
      now.btn.textContent = 'Unlock for ' + price;
    }
    now.card?.querySelector('.lk-progress')?.remove();
  }
}

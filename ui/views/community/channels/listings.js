// Locked content: the real listings cache, the mock listings, the seal
// through the publishing tool, and the unlock flow behind a locked card's
// button (pay and fetch in live mode, a short wait in mock mode).
import { mockRootOf } from '../../../format/channel_format.js';
import { fileDataUrl } from '../../../services/files.js';
import { buyUnlock, listingsFor, messengerHome, sendLocked } from '../../../services/social.js';
import { confirmDialog } from '../../../widgets/dialog.js';
import { lockEpoch, lockedSince } from '../../../state/lock_epoch.js';
import { short, vesks } from '../../../format/format.js';
import { S } from '../../../state/settings.js';
import { page } from '../../../state/state.js';
import { toast } from '../../../widgets/toast.js';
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
    const root = mockRootOf(await messengerHome());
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
  try {
    await loadRealListings();
  } catch {
    // cards keep what the previous cache gave them
  }
}

/**
 * Reads the listings from the publishing tool into the real cache and
 * redraws the open thread's cards; a failed read throws and keeps the cache.
 * @returns {Promise<void>}
 */
async function loadRealListings() {
  const got = await listingsFor(S.me ?? '');
  listings.real.clear();
  for (const l of got) listings.real.set(l.listing_id, l);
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
  await sendLocked(S.me ?? '', { ...a, to: peer });
  await refreshListings();
  return true;
}

/**
 * The listing as the publishing tool has it now, or null when it lists no
 * such id; a failed read throws.
 * @param {string} id
 * @returns {Promise<import('../../chat/locked.js').Listing | null>}
 */
async function freshListing(id) {
  await loadRealListings();
  return listings.real.get(id) ?? null;
}

/**
 * Asks the user to agree to a price other than the one the card showed.
 * @param {import('../../chat/locked.js').Listing} listing
 * @param {number} shownCents  NaN when the card showed none
 * @param {number} since  the unlock's lock epoch: after a lock, nothing is asked
 * @returns {Promise<boolean>}
 */
function agreeToPrice(listing, shownCents, since) {
  const asked = vesks(Number(listing.price_cents) || 0);
  const what = '"' + (listing.title || listing.listing_id) + '"';
  const before = Number.isFinite(shownCents)
    ? 'The card showed ' + vesks(shownCents) + ', but the seller\'s listing of ' + what + ' asks ' + asked + '.'
    : 'The seller\'s listing of ' + what + ' asks ' + asked + '.';
  return confirmDialog({
    title: 'The price is not what the card showed',
    text: before + ' Pay ' + asked + ' to unlock it?',
    confirmLabel: 'Pay ' + asked,
    cancelLabel: "Don't pay",
    payment: true,
    since,
  });
}

/**
 * Redraws the open thread's locked cards after their state changed.
 * @returns {void}
 */
function redrawCards() {
  listingsChanged();
  if (page.activePeer) renderThread({ keepScroll: true });
}

/**
 * @param {number} ms
 * @returns {Promise<void>}
 */
function wait(ms) {
  return new Promise((ok) => setTimeout(ok, ms));
}

/** Failure kinds after which a purchase may have gone through. */
const DOUBTFUL = new Set(['outcome_unknown', 'timeout']);
const MAYBE_UNLOCKED = 'the unlock may have gone through — check the wallet\'s activity before trying again';

/**
 * Asks before buying again a listing whose earlier purchase got no answer
 * (it may have been paid).
 * @param {import('../../chat/locked.js').Listing} listing
 * @param {number} since  the unlock's lock epoch: after a lock, nothing is asked
 * @returns {Promise<boolean>}
 */
function buyAgainAfterDoubt(listing, since) {
  const asked = vesks(Number(listing.price_cents) || 0);
  return confirmDialog({
    title: 'An earlier unlock may have gone through',
    text: 'The last unlock of "' + (listing.title || listing.listing_id) + '" got no answer: it may have gone through. ' +
      'Check the wallet\'s activity first. Try again and pay ' + asked + '?',
    confirmLabel: 'Pay ' + asked,
    cancelLabel: "Don't pay",
    payment: true,
    since,
  });
}

/**
 * Pays for (or, in mock mode, pretends to pay for) a listing and shows its
 * content in the card; a failure before paying restores the button. Before
 * paying, the listing is read afresh: an id the seller does not list is
 * refused, and a price other than the one on the clicked card is paid only
 * once the user agrees to it; the host is given that price and refuses any
 * other. Once paid, the listing is never offered for payment again while the
 * page runs, whether or not its content can be shown here.
 * @param {string} id
 * @param {HTMLButtonElement} [clicked]  the card's button; its price is the one the user saw
 * @returns {Promise<void>}
 */
export async function unlockListing(id, clicked) {
  if (listings.busy.has(id) || listings.paid.has(id)) return;
  const since = lockEpoch();
  const m = mode('pay');
  const listing = lookupListing(id);
  const shownCents = clicked && clicked.dataset.cents ? Number(clicked.dataset.cents) : NaN;
  let price = Number.isFinite(shownCents) ? vesks(shownCents) : listing ? vesks(Number(listing.price_cents) || 0) : '?';
  listings.busy.add(id);
  redrawCards();
  try {
    /** @type {string | undefined} */
    let path;
    /** @type {import('../../chat/locked.js').Listing | null} */
    let sold = listing;
    if (m === 'real') {
      try {
        sold = await freshListing(id);
      } catch (e) {
        throw new Error('could not read the listing, nothing was paid: ' + errText(e));
      }
      // A lock while the listing was read abandons the unlock, silently.
      if (lockedSince(since)) return;
      if (!sold) throw new Error('listing ' + id + ' is not on sale, nothing was paid');
      const cents = Number(sold.price_cents) || 0;
      price = vesks(cents);
      const agreed = (!listings.doubtful.has(id) || await buyAgainAfterDoubt(sold, since)) &&
        !lockedSince(since) && (cents === shownCents || await agreeToPrice(sold, shownCents, since));
      if (lockedSince(since)) return;
      if (!agreed) {
        toast('unlock cancelled — nothing was paid');
        return;
      }
      const out = await buyUnlock(S.me ?? '', id, cents);
      if (!out.ok && DOUBTFUL.has(out.kind)) {
        // Sent, and the answer was lost: never "failed", and the next try asks first.
        listings.doubtful.add(id);
        // The wallet's own refresh draws its failures; the toast below is what matters here.
        refreshWallet().catch(() => {});
        if (!lockedSince(since)) toast(MAYBE_UNLOCKED, 'err');
        return;
      }
      if (!out.ok) {
        // The host found the listing changed: the cards show what is listed now.
        if (out.kind === 'refused') refreshListings();
        throw new Error(out.error);
      }
      /** @type {any} */
      const res = out.value;
      if (res?.unlocked !== true) throw new Error(typeof res?.error === 'string' ? res.error : 'unlock refused');
      path = typeof res.path === 'string' && res.path ? res.path : undefined;
      listings.doubtful.delete(id);
      listings.paid.set(id, { path: path ?? null, why: '' });
      // The wallet's own refresh draws its failures; the unlock went through.
      refreshWallet().catch(() => {});
      if (lockedSince(since)) return;
    } else {
      await wait(MOCK_WAIT_MS);
      path = listings.mock.get(id)?.body_path ?? listings.local.get(id)?.body_path;
    }
    const paid = listings.paid.get(id);
    if (path) {
      try {
        listings.unlocked.set(id, await fileDataUrl(S.me ?? '', path, INLINE_CAP));
      } catch (e) {
        // Paid and saved, only too large (or unreadable) to show here: the card says where it is.
        if (!paid) throw e;
        paid.why = errText(e);
      }
    } else if (sold && typeof sold.body === 'string') {
      listings.unlocked.set(id, {
        name: sold.title, size: sold.body.length, sha256: 'mock', is_image: false, data_url: '', text: sold.body,
      });
    } else if (!paid) {
      throw new Error('unlocked but no readable file landed');
    }
    listings.busy.delete(id);
    redrawCards();
    if (listings.unlocked.has(id)) toast('unlocked for ⚡ ' + price + (m === 'mock' ? ' (mock)' : ''), 'okay');
    else toast('paid ⚡ ' + price + ' — the file is saved on this device, see its card', 'okay');
    if (m === 'real') await refreshListings();
  } catch (e) {
    toast('unlock failed: ' + short(errText(e), 110), 'err');
  } finally {
    if (listings.busy.delete(id)) redrawCards();
  }
}

// Pinned contacts: the list, pinning a handle as the keyserver answers it,
// accepting a signed invite and signing this identity's own. Each function
// returns a Promise of the reply already read that rejects with the host's
// error string, as `inv` does; a tool run that failed rejects with the
// tool's own words (its stderr, else its stdout).
import { inv } from './bridge.js';
import { acceptedFingerprint, text } from '../format/contact_format.js';

/** @typedef {import('../format/contact_format.js').Contact} Contact */

/**
 * list_contacts: the pins that are objects, in the host's order.
 * @param {string} me
 * @returns {Promise<Contact[]>}
 */
export function listContacts(me) {
  return inv('list_contacts', { me }).then(contactList);
}

/**
 * A list_contacts answer as a list of contacts: members that are no object left out.
 * @param {unknown} reply
 * @returns {Contact[]}
 */
export function contactList(reply) {
  return Array.isArray(reply) ? reply.filter((c) => c && typeof c === 'object') : [];
}

/**
 * invite_accept: the chat tool verifies the invite and pins the inviter's
 * keys; resolves the fingerprint it printed ("?" when it printed none).
 * @param {{me: string, uri: string, force: boolean, relay: string, tallyd: string}} args
 * @returns {Promise<string>}
 */
export function acceptInvite(args) {
  return inv('invite_accept', args).then((run) => {
    if (!run || run.code !== 0) throw (run && (run.stderr || run.stdout)) || 'accept failed';
    return acceptedFingerprint(run.stdout);
  });
}

/**
 * @typedef {{code: string, fingerprint: string, already: boolean}} PinResult
 */

/**
 * contact_pin_code: the keyserver's keys of `peer` pinned (or found pinned already).
 * @param {{me: string, peer: string, relay: string}} args
 * @returns {Promise<PinResult>}
 */
export function pinByCode(args) {
  return inv('contact_pin_code', args).then((r) => ({
    code: text(r && r.code),
    fingerprint: text(r && r.fingerprint),
    already: Boolean(r && r.already),
  }));
}

/**
 * @typedef {{uri: string, qr: string, fingerprint: string}} Invite
 */

/**
 * invite_create: a fresh signed invite of `me`, its QR image as a data URL.
 * @param {{me: string, relay: string, tallyd: string}} args
 * @returns {Promise<Invite>}
 */
export function createInvite(args) {
  return inv('invite_create', args).then((r) => ({
    uri: text(r && r.uri),
    qr: text(r && r.qr_data_url),
    fingerprint: text(r && r.fingerprint),
  }));
}

// The page's side of passkeys: the capability probe, enrolment and assertion
// through navigator.credentials, and the base64url helpers that carry the
// authenticator's bytes to the host, which does all the verifying; and the
// store's changes (remove, require). The host calls return Promises that
// reject with the host's error string, as `inv` does (pkRefresh never rejects).
import { inv } from './bridge.js';
import { S } from '../state/settings.js';

/**
 * @typedef {{checked: boolean, webauthn: boolean, platform: boolean, origin: string}} PkAvail
 */

/** The cached capability probe and the last webauthn_state reply. */
export const pk = {
  /** @type {PkAvail} */
  avail: { checked: false, webauthn: false, platform: false, origin: '' },
  /** @type {any} */
  state: null,
};

/**
 * Base64url without padding.
 * @param {ArrayBuffer | Uint8Array} bytes
 * @returns {string}
 */
export function u8b64u(bytes) {
  const u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let bin = '';
  for (let i = 0; i < u8.length; i += 0x8000) bin += String.fromCharCode(...u8.subarray(i, i + 0x8000));
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/**
 * Base64url (padding optional) to bytes.
 * @param {string} text
 * @returns {Uint8Array<ArrayBuffer>}
 */
export function b64uU8(text) {
  let b64 = String(text).replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
  while (b64.length % 4) b64 += '=';
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/**
 * Base64url of the text's UTF-8 bytes.
 * @param {string} text
 * @returns {string}
 */
export function utf8b64u(text) {
  return u8b64u(new TextEncoder().encode(text));
}

/**
 * The relying-party id for an origin: its host name, "localhost" when it does not parse.
 * @param {string} origin
 * @returns {string}
 */
export function pkRpId(origin) {
  try {
    return new URL(origin).hostname || 'localhost';
  } catch {
    return 'localhost';
  }
}

/**
 * Whether this web view exposes WebAuthn and a platform authenticator; asked once per page load.
 * @returns {Promise<PkAvail>}
 */
export async function pkProbe() {
  if (pk.avail.checked) return pk.avail;
  const w = /** @type {any} */ (window);
  const PKC = w.PublicKeyCredential;
  const creds = navigator.credentials;
  const webauthn = Boolean(PKC && creds && typeof creds.create === 'function' && typeof creds.get === 'function');
  let platform = false;
  if (PKC && typeof PKC.isUserVerifyingPlatformAuthenticatorAvailable === 'function') {
    try {
      platform = Boolean(await PKC.isUserVerifyingPlatformAuthenticatorAvailable());
    } catch {
      platform = false;
    }
  }
  let origin = '';
  try {
    origin = location.origin && location.origin !== 'null' ? location.origin : '';
  } catch {
    origin = '';
  }
  pk.avail = { checked: true, webauthn, platform, origin };
  return pk.avail;
}

/**
 * Re-reads the passkey state from the host; null when that fails.
 * @returns {Promise<any>}
 */
export async function pkRefresh() {
  try {
    pk.state = await inv('webauthn_state');
  } catch {
    pk.state = null;
  }
  return pk.state;
}

/**
 * @returns {boolean}
 */
export function pkEnrolled() {
  const s = pk.state;
  return Boolean(s && s.enrolled && Array.isArray(s.credentials) && s.credentials.length > 0);
}

/**
 * The host's text when the passkey store exists but cannot be read (what is
 * wrong, where the file is and the way out), else ''. While it is damaged the
 * host refuses every passkey change and the password unlock.
 * @returns {string}
 */
export function pkDamage() {
  const s = pk.state;
  return s && s.damaged === true ? String(s.error || 'passkey store damaged') : '';
}

/**
 * @returns {boolean}
 */
export function pkRequired() {
  return pkEnrolled() && Boolean(pk.state.require_passkey);
}

/**
 * Error text for the user: the message without a leading "Error: ".
 * @param {unknown} e
 * @returns {string}
 */
export function errText(e) {
  const text = e instanceof Error ? e.message : String(e);
  return text.replace(/^Error: /, '');
}

/**
 * Enrols a platform passkey: host challenge, navigator.credentials.create, host verification.
 * @param {string | null} [name]
 * @returns {Promise<any>} the webauthn_register reply
 */
export async function pkEnroll(name = null) {
  const avail = await pkProbe();
  if (!avail.webauthn) throw new Error('passkeys unavailable in this webview — password lock remains');
  const { challenge } = await inv('webauthn_challenge');
  const who = S.me || 'local';
  const cred = /** @type {PublicKeyCredential | null} */ (await navigator.credentials.create({
    publicKey: {
      challenge: b64uU8(challenge),
      rp: { id: pkRpId(avail.origin), name: 'Vesk Wallet' },
      user: { id: crypto.getRandomValues(new Uint8Array(16)), name: 'veskwallet:' + who, displayName: 'Vesk Wallet — ' + who },
      pubKeyCredParams: [{ type: 'public-key', alg: -7 }, { type: 'public-key', alg: -8 }],
      authenticatorSelection: { authenticatorAttachment: 'platform', userVerification: 'required', residentKey: 'preferred' },
      attestation: 'none',
      timeout: 60000,
    },
  }));
  if (!cred) throw new Error('no credential was created');
  const response = /** @type {AuthenticatorAttestationResponse} */ (cred.response);
  return inv('webauthn_register', {
    credentialId: u8b64u(cred.rawId),
    attestationObject: u8b64u(response.attestationObject),
    clientDataJson: utf8b64u(new TextDecoder().decode(response.clientDataJSON)),
    name: name || null,
  });
}

/**
 * Proves presence with an enrolled passkey; the host verifies and opens its freshness window.
 * @returns {Promise<any>} the webauthn_verify reply
 */
export async function pkAssert() {
  const avail = await pkProbe();
  if (!avail.webauthn) throw new Error('passkeys unavailable in this webview');
  if (!pkEnrolled()) await pkRefresh();
  if (!pkEnrolled()) throw new Error('no passkey enrolled yet');
  const { challenge } = await inv('webauthn_challenge');
  const got = /** @type {PublicKeyCredential | null} */ (await navigator.credentials.get({
    publicKey: {
      challenge: b64uU8(challenge),
      rpId: pkRpId(avail.origin),
      allowCredentials: pk.state.credentials.map((/** @type {{id: string}} */ c) => ({ type: 'public-key', id: b64uU8(c.id) })),
      userVerification: 'required',
      timeout: 60000,
    },
  }));
  if (!got) throw new Error('no assertion was made');
  const response = /** @type {AuthenticatorAssertionResponse} */ (got.response);
  return inv('webauthn_verify', {
    credentialId: u8b64u(got.rawId),
    authenticatorData: u8b64u(response.authenticatorData),
    clientDataJson: utf8b64u(new TextDecoder().decode(response.clientDataJSON)),
    signature: u8b64u(response.signature),
  });
}

/**
 * webauthn_remove for each of the credentials, one after another; the first
 * refusal stops the rest.
 * @param {string[]} credentialIds
 * @returns {Promise<void>}
 */
export async function pkRemove(credentialIds) {
  for (const credentialId of credentialIds) await inv('webauthn_remove', { credentialId });
}

/**
 * webauthn_set_require: whether a fresh assertion must precede every password unlock.
 * @param {boolean} require
 * @returns {Promise<void>}
 */
export async function pkSetRequired(require) {
  await inv('webauthn_set_require', { require });
}

/**
 * The ids of the enrolled credentials in the last state read.
 * @returns {string[]}
 */
export function pkCredentialIds() {
  return pkEnrolled() ? pk.state.credentials.map((/** @type {{id: string}} */ c) => String(c.id)) : [];
}

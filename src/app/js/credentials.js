// The window's WebAuthn interfaces. WebKitGTK has no PublicKeyCredential or
// navigator.credentials of its own, so this script gives the page both,
// backed by the host's FIDO2 client over the script message handler
// "veskWebauthn". Only what a web view lacks is defined; a web view that has
// both interfaces keeps its own.
//
// The host decides everything that matters: it takes the origin from the web
// view, builds the client data itself and talks to the security key. This
// script only turns the page's options into base64url text and the host's
// answer into the objects and DOMException names a browser would give.
(function installCredentials() {
  'use strict';
  const nativeCredentials = navigator.credentials;
  const hasCreds = Boolean(nativeCredentials && typeof nativeCredentials.create === 'function' &&
    typeof nativeCredentials.get === 'function');
  if (window.PublicKeyCredential && hasCreds) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.veskWebauthn;
  if (!channel) return;

  // Objects of these classes are made only here, never by the page.
  const token = Symbol('host-made');
  const illegal = () => new TypeError('Illegal constructor');

  /** @param {Uint8Array} u8 @returns {string} */
  function toB64u(u8) {
    let bin = '';
    for (let i = 0; i < u8.length; i += 0x8000) bin += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  /** @param {string} text @returns {ArrayBuffer} */
  function fromB64u(text) {
    let b64 = String(text).replace(/-/g, '+').replace(/_/g, '/');
    while (b64.length % 4) b64 += '=';
    const bin = atob(b64);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out.buffer;
  }

  /** A BufferSource as base64url; a TypeError for anything else, as the binding layer would. */
  function bufferText(value, what) {
    if (value instanceof ArrayBuffer) return toB64u(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) return toB64u(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    throw new TypeError(what + ' is not a BufferSource');
  }

  function readonly(target, fields) {
    for (const [key, value] of Object.entries(fields)) {
      Object.defineProperty(target, key, { value, enumerable: true, writable: false, configurable: false });
    }
  }

  class Credential {
    constructor(secret) {
      if (secret !== token) throw illegal();
    }
  }

  class AuthenticatorResponse {
    constructor(secret, clientDataJSON) {
      if (secret !== token) throw illegal();
      readonly(this, { clientDataJSON });
    }
  }

  class AuthenticatorAttestationResponse extends AuthenticatorResponse {
    constructor(secret, value) {
      super(secret, fromB64u(value.clientDataJSON));
      readonly(this, { attestationObject: fromB64u(value.attestationObject) });
      Object.defineProperty(this, 'hostMade', { value: Object.freeze({
        authenticatorData: value.authenticatorData, algorithm: value.algorithm }) });
    }
    getTransports() { return ['usb']; }
    getAuthenticatorData() { return fromB64u(this.hostMade.authenticatorData); }
    getPublicKeyAlgorithm() { return this.hostMade.algorithm; }
  }

  class AuthenticatorAssertionResponse extends AuthenticatorResponse {
    constructor(secret, value) {
      super(secret, fromB64u(value.clientDataJSON));
      readonly(this, {
        authenticatorData: fromB64u(value.authenticatorData),
        signature: fromB64u(value.signature),
        userHandle: value.userHandle ? fromB64u(value.userHandle) : null,
      });
    }
  }

  class PublicKeyCredential extends Credential {
    constructor(secret, rawIdText, response) {
      super(secret);
      readonly(this, {
        id: rawIdText,
        rawId: fromB64u(rawIdText),
        type: 'public-key',
        response,
        // A security key plugged into this machine is this app's platform authenticator.
        authenticatorAttachment: 'platform',
      });
    }
    getClientExtensionResults() { return {}; }
    static isUserVerifyingPlatformAuthenticatorAvailable() {
      return ask({ op: 'available' }).then((value) => value === true, () => false);
    }
    static isConditionalMediationAvailable() { return Promise.resolve(false); }
  }

  /** Sends one request to the host; resolves with its value or rejects with a DOMException. */
  function ask(request) {
    return Promise.resolve()
      .then(() => channel.postMessage(JSON.stringify(request)))
      .then((replyText) => {
        let reply;
        try {
          reply = JSON.parse(String(replyText));
        } catch {
          throw new DOMException('the host answered out of turn', 'UnknownError');
        }
        if (reply && reply.ok === true) return reply.value;
        const name = reply && typeof reply.name === 'string' ? reply.name : 'UnknownError';
        throw new DOMException(reply && typeof reply.message === 'string' ? reply.message : 'the request failed', name);
      }, (failure) => {
        if (failure instanceof DOMException) throw failure;
        throw new DOMException('the host could not be reached', 'UnknownError');
      });
  }

  /** Runs one exchange; an abort signal rejects at once and asks the host to stop. */
  function exchange(request, signal) {
    if (signal && signal.aborted) {
      return Promise.reject(signal.reason !== undefined ? signal.reason : new DOMException('aborted', 'AbortError'));
    }
    const running = ask(request);
    if (!signal) return running;
    return new Promise((resolve, reject) => {
      const onAbort = () => {
        ask({ op: 'cancel' }).catch(() => {});
        reject(signal.reason !== undefined ? signal.reason : new DOMException('aborted', 'AbortError'));
      };
      signal.addEventListener('abort', onAbort, { once: true });
      running.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
    });
  }

  function timeoutOf(options) {
    const t = Number(options.timeout);
    return Number.isFinite(t) && t > 0 ? Math.floor(t) : 0;
  }

  function descriptors(list, what) {
    if (list === undefined || list === null) return [];
    if (!Array.isArray(list)) throw new TypeError(what + ' is not a sequence');
    return list.filter((d) => d && d.type === 'public-key').map((d) => bufferText(d.id, what + ' id'));
  }

  function createRequest(pk) {
    if (!pk.rp || typeof pk.rp !== 'object') throw new TypeError('publicKey.rp is required');
    if (!pk.user || typeof pk.user !== 'object') throw new TypeError('publicKey.user is required');
    const userId = bufferText(pk.user.id, 'publicKey.user.id');
    const params = Array.isArray(pk.pubKeyCredParams) ? pk.pubKeyCredParams : [];
    const sel = pk.authenticatorSelection || {};
    return {
      op: 'create',
      challenge: bufferText(pk.challenge, 'publicKey.challenge'),
      rp: { id: pk.rp.id === undefined ? null : String(pk.rp.id), name: String(pk.rp.name ?? '') },
      user: { id: userId, name: String(pk.user.name ?? ''), displayName: String(pk.user.displayName ?? '') },
      algorithms: params.filter((p) => p && p.type === 'public-key').map((p) => Number(p.alg)),
      anyAlgorithm: params.length === 0,
      userVerification: String(sel.userVerification ?? 'preferred'),
      residentKey: String(sel.residentKey ?? (sel.requireResidentKey ? 'required' : 'discouraged')),
      excludeCredentials: descriptors(pk.excludeCredentials, 'publicKey.excludeCredentials'),
      timeout: timeoutOf(pk),
    };
  }

  function getRequest(pk) {
    return {
      op: 'get',
      challenge: bufferText(pk.challenge, 'publicKey.challenge'),
      rpId: pk.rpId === undefined ? null : String(pk.rpId),
      allowCredentials: descriptors(pk.allowCredentials, 'publicKey.allowCredentials'),
      userVerification: String(pk.userVerification ?? 'preferred'),
      timeout: timeoutOf(pk),
    };
  }

  /** The options' publicKey member, or the rejection a browser gives without one. */
  function publicKeyOf(options) {
    if (!options || typeof options !== 'object' || !options.publicKey || typeof options.publicKey !== 'object') {
      throw new DOMException('only public-key credentials are supported here', 'NotSupportedError');
    }
    return options.publicKey;
  }

  const credentials = {
    create(options) {
      return Promise.resolve().then(() => {
        const request = createRequest(publicKeyOf(options));
        return exchange(request, options.signal).then((value) => new PublicKeyCredential(
          token, value.rawId, new AuthenticatorAttestationResponse(token, value)));
      });
    },
    get(options) {
      return Promise.resolve().then(() => {
        const request = getRequest(publicKeyOf(options));
        return exchange(request, options.signal).then((value) => new PublicKeyCredential(
          token, value.rawId, new AuthenticatorAssertionResponse(token, value)));
      });
    },
    store() {
      return Promise.reject(new DOMException('storing credentials is not supported here', 'NotSupportedError'));
    },
    preventSilentAccess() { return Promise.resolve(); },
  };

  const define = (target, name, value) =>
    Object.defineProperty(target, name, { value, writable: true, configurable: true, enumerable: false });
  if (!window.PublicKeyCredential) {
    define(window, 'Credential', window.Credential || Credential);
    define(window, 'PublicKeyCredential', PublicKeyCredential);
    define(window, 'AuthenticatorResponse', AuthenticatorResponse);
    define(window, 'AuthenticatorAttestationResponse', AuthenticatorAttestationResponse);
    define(window, 'AuthenticatorAssertionResponse', AuthenticatorAssertionResponse);
  }
  if (!hasCreds) {
    Object.defineProperty(Navigator.prototype, 'credentials', {
      get() { return credentials; }, configurable: true, enumerable: true });
  }
})();

// The page's one door to the host: window.veskHost.invoke(name, args).
// The host answers every call with {"ok":true,"value":…} or {"ok":false,"error":"…"};
// this turns that into a promise that resolves with the value or rejects with
// the error string itself (a plain string, never an Error object).
//
// `send` is supplied by the front-end that embeds this file (the window's
// message handler, or the development server's loopback endpoint); it takes
// the request text and resolves with the reply text.
(function installHostBridge(send) {
  'use strict';
  if (window.veskHost) return;

  /**
   * @param {string} name
   * @param {object} [args]
   * @returns {Promise<unknown>}
   */
  function invoke(name, args) {
    let request;
    try {
      request = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('arguments are not serialisable: ' + String(e));
    }
    return Promise.resolve()
      .then(() => send(request))
      .then(
        (replyText) => {
          let reply;
          try {
            reply = JSON.parse(String(replyText));
          } catch (e) {
            throw 'host reply is not JSON';
          }
          if (reply && reply.ok === true) return reply.value;
          throw reply && typeof reply.error === 'string' ? reply.error : 'host reply has no result';
        },
        (failure) => {
          throw typeof failure === 'string' ? failure : 'host bridge failed: ' + String(failure && failure.message || failure);
        });
  }

  Object.defineProperty(window, 'veskHost', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})

// The page's one door to the host: window.veskHost.invoke(name, args).
// The host answers every call with {"ok":true,"value":…} or
// {"ok":false,"error":"…","kind":"…"}; this turns that into a promise that
// resolves with the value or rejects with the error string itself (a plain
// string, never an Error object). window.veskHost.attempt(name, args) makes
// the same call and always resolves, with {ok: true, value} or
// {ok: false, error, kind}: the way for code that decides by the kind of a
// failure (a payment whose answer was lost, say) rather than by its words.
//
// `send` is supplied by the front-end that embeds this file (the window's
// message handler, or the development server's loopback endpoint); it takes
// the request text and resolves with the reply text.
(function installHostBridge(send) {
  'use strict';
  if (window.veskHost) return;

  const KINDS = ['failed', 'bad_input', 'unreachable', 'timeout', 'outcome_unknown', 'refused', 'bad_reply', 'tool_failed'];

  /**
   * @param {string} error
   * @param {string} kind
   */
  function failure(error, kind) {
    return { ok: false, error, kind: KINDS.includes(kind) ? kind : 'failed' };
  }

  /**
   * @param {string} name
   * @param {object} [args]
   * @returns {Promise<{ok: true, value: unknown} | {ok: false, error: string, kind: string}>}
   */
  function attempt(name, args) {
    let request;
    try {
      request = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.resolve(failure('arguments are not serialisable: ' + String(e), 'bad_input'));
    }
    return Promise.resolve()
      .then(() => send(request))
      .then(
        (replyText) => {
          let reply;
          try {
            reply = JSON.parse(String(replyText));
          } catch (e) {
            return failure('host reply is not JSON', 'failed');
          }
          if (reply && reply.ok === true) return { ok: true, value: reply.value };
          if (reply && typeof reply.error === 'string') return failure(reply.error, String(reply.kind));
          return failure('host reply has no result', 'failed');
        },
        (problem) => failure(typeof problem === 'string' ? problem : 'host bridge failed: ' + String(problem && problem.message || problem), 'failed'));
  }

  /**
   * @param {string} name
   * @param {object} [args]
   * @returns {Promise<unknown>}
   */
  function invoke(name, args) {
    return attempt(name, args).then((r) => {
      if (r.ok) return r.value;
      throw r.error;
    });
  }

  Object.defineProperty(window, 'veskHost', {
    value: Object.freeze({ invoke, attempt }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})

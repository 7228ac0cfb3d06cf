// A fake host bridge for node tests of the page's services (no browser): it
// installs window.veskHost with `invoke` and `attempt` as the real bridge
// has them, answers by command name and records every call.

/** A failure the fake host answers with: the host's text and its kind. */
export class Failure {
  /** @param {string} kind @param {string} error */
  constructor(kind, error) {
    this.kind = kind;
    this.error = error;
  }
}

/**
 * Installs the fake: `answers[name](args)` gives the value, or throws a
 * Failure (anything else thrown is of kind "failed"). An unknown command
 * fails. Returns the calls made, in order.
 * @param {Record<string, (args: any) => any>} answers
 * @returns {Array<{name: string, args: any}>}
 */
export function fakeBridge(answers) {
  /** @type {Array<{name: string, args: any}>} */
  const calls = [];
  const run = async (/** @type {string} */ name, /** @type {any} */ args) => {
    calls.push({ name, args });
    const answer = answers[name];
    if (!answer) throw new Failure('failed', 'unknown command ' + name);
    try {
      return await answer(args);
    } catch (e) {
      throw e instanceof Failure ? e : new Failure('failed', String(e));
    }
  };
  /** @type {any} */ (globalThis).window = {
    veskHost: {
      invoke: (/** @type {string} */ name, /** @type {any} */ args) =>
        run(name, args).catch((e) => { throw e.error; }),
      attempt: (/** @type {string} */ name, /** @type {any} */ args) =>
        run(name, args).then((value) => ({ ok: true, value }), (e) => ({ ok: false, error: e.error, kind: e.kind })),
    },
  };
  return calls;
}

// The reference services the contacts and files tabs need end to end (anchor
// chain, relay with its keyserver, ledger) on free loopback ports, a chat-tool
// home laid out like `make run` does (links to the tools, data in the temp
// tree), identities made with the real chat tool, and the development server.
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, rm, symlink } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { launchChromium, startDevServer } from './devserver.mjs';
import { PYTHON, ROOT, openSeeded, startService, startTogether } from './rig.mjs';

export { PYTHON, ROOT, startService };

/**
 * Chain, relay (keyserver) and ledger under `work`, plus a chat-tool home.
 * @param {string} work a temporary directory
 */
export async function startStack(work) {
  const [chain, relay] = await startTogether([startService('chain.py', join(work, 'chain')),
    startService('relay.py', join(work, 'relay'), ['--name', 'relay'])]);
  const ledger = await startService('ledger.py', join(work, 'ledger'), ['--keyserver', relay.url]);
  const home = join(work, 'tools/veskchat');
  await mkdir(join(home, 'data'), { recursive: true });
  const toolDir = join(ROOT, 'siblings/veskchat');
  for (const f of await readdir(toolDir)) {
    if (f.endsWith('.py')) await symlink(join(toolDir, f), join(home, f));
  }
  const env = { VESKCHAT_HOME: home, VESKCHAT_PYTHON: PYTHON, VESKCHAT_CHAIN: chain.url };
  return {
    chain, relay, ledger, home, env,
    /** Runs the chat tool in the home as the host would. */
    tool: (args) => promisify(execFile)(PYTHON, [join(home, 'veskchat.py'), ...args],
      { env: { ...process.env, ...env }, timeout: 60000 }),
    stop: async () => {
      await ledger.stop();
      await relay.stop();
      await chain.stop();
    },
  };
}

/**
 * Creates an identity with a fresh phrase: keys published at the keyserver,
 * an agent claimed at the ledger.
 * @param {Awaited<ReturnType<typeof startStack>>} stack
 * @param {string} handle
 */
export async function makeIdentity(stack, handle) {
  const { stdout } = await promisify(execFile)(PYTHON, [join(ROOT, 'siblings/phrasekit/derive.py'), 'mnemonic', '--bits', '128']);
  await stack.tool(['init', handle, '--mnemonic', ...stdout.trim().split(/\s+/),
    '--relay', stack.relay.url, '--tallyd', stack.ledger.url]);
}

/** Page settings for `me` against the stack. */
export function settingsFor(stack, me) {
  return JSON.stringify({ me, relay: stack.relay.url, relays: [stack.relay.url], tallyd: stack.ledger.url });
}

/**
 * Opens the real page (devserver) as `me`, waiting for its boot.
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 * @param {string} settings
 */
export async function openAs(browser, url, settings) {
  return openSeeded(browser, url, settings, { timeoutMs: 20000 });
}

/**
 * For one describe block: a temp tree, the stack, the given identities, the
 * development server on that tool home and a browser; all gone after it.
 * @param {string} prefix
 * @param {string[]} handles
 */
export function stackRig(prefix, handles) {
  const rig = /** @type {any} */ ({});
  before(async () => {
    rig.work = await mkdtemp(join(tmpdir(), prefix));
    rig.stack = await startStack(rig.work);
    for (const h of handles) await makeIdentity(rig.stack, h);
    rig.server = await startDevServer(rig.stack.env);
    rig.chromium = await launchChromium();
  });
  after(async () => {
    await rig.chromium?.close();
    await rig.server?.stop();
    await rig.stack?.stop();
    if (rig.work) await rm(rig.work, { recursive: true, force: true });
  });
  return rig;
}

// The reference sibling services for end-to-end page tests: the whole stack on
// free loopback ports in a temporary state directory, a private copy of the
// chat tool and exchange client for the host to run, and the development server.
import { cp, mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { launchChromium, startDevServer } from './devserver.mjs';
import { PYTHON, ROOT, json, openSeeded, portsFree, runProgram, startTogether } from './rig.mjs';

export { json };

/** How the host answers a command this build does not have yet. */
export const NOT_BUILT = 'is not available in this build yet';

/** Runs the stack launcher (or another Python program) to its end. */
const run = (args) => runProgram(PYTHON, args);

/**
 * Starts the stack, copies the tools and starts the development server and Chromium.
 * `publishing` also copies the publishing tools beside the chat tool, where the
 * host finds their home; without it the host finds none.
 * @param {{jobSeconds?: number, publishing?: boolean}} [opts]
 */
export async function startStack(opts = {}) {
  const work = await mkdtemp(join(tmpdir(), 'vesk-market-e2e-'));
  const state = join(work, 'stack');
  // Chromium starts while the services do; it waits for them at the end.
  const browserReady = launchChromium();
  browserReady.catch(() => {});
  let url = null;
  const errors = [];
  for (let attempt = 0; attempt < 3 && !url; attempt += 1) {
    const base = 30000 + Math.floor(Math.random() * 29000);
    if (!(await portsFree(base, 7))) continue;
    const args = [join(ROOT, 'siblings/stack'), 'start', '--state', state, '--base-port', String(base)];
    if (opts.jobSeconds != null) args.push('--job-seconds', String(opts.jobSeconds));
    const res = await run(args);
    if (res.code === 0) {
      const services = JSON.parse(await readFile(join(state, 'stack.json'), 'utf8')).services;
      url = Object.fromEntries(Object.entries(services).map(([name, s]) => [name, /** @type {any} */ (s).url]));
    } else {
      errors.push(res.err.trim());
      await run([join(ROOT, 'siblings/stack'), 'stop', '--state', state]);
    }
  }
  if (!url) {
    await (await browserReady.catch(() => null))?.close();
    await rm(work, { recursive: true, force: true });
    throw new Error('stack start failed: ' + errors.join(' | '));
  }
  // The host reads data/ under the chat tool's home and finds the mnemonic
  // tool and the exchange client beside it, so all three are copied away from
  // the source tree.
  const tools = join(work, 'siblings');
  const skip = (src) => !['data', '__pycache__'].includes(basename(src)) && !src.endsWith('.pyc');
  const parts = ['veskchat', 'veskx', 'phrasekit', ...(opts.publishing ? ['rerozoz'] : [])];
  for (const part of parts) await cp(join(ROOT, 'siblings', part), join(tools, part), { recursive: true, filter: skip });
  const home = join(tools, 'veskchat');
  await mkdir(join(work, 'home'), { recursive: true });
  const env = {
    VESKCHAT_HOME: home, VESKCHAT_PYTHON: PYTHON, HOME: join(work, 'home'),
    VESKCHAT_TALLYD: url.ledger, VESKCHAT_CHAIN: url.chain, VESKX_URL: url.exchange, REROZOZ_URL: url.social,
    VESKX_HOME: join(tools, 'veskx'), PYTHONDONTWRITEBYTECODE: '1',
  };
  const [server, chromium] = await startTogether([startDevServer(env), browserReady]);
  return {
    url,
    home,
    work,
    server,
    chromium,
    /** The settings that point the page at this stack. */
    settings: (me) => ({ me, tallyd: url.ledger, market: url.market, relay: url.relay, relays: [url.relay] }),
    /** An identity file's ledger agent id. */
    agentOf: async (handle) => JSON.parse(await readFile(join(home, 'data/identities', handle + '.json'), 'utf8')).tallyd.agent_id,
    stop: async () => {
      await chromium.close();
      await server.stop();
      await run([join(ROOT, 'siblings/stack'), 'stop', '--state', state]);
      await rm(work, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the page with the stack's settings already stored.
 * @param {Awaited<ReturnType<typeof startStack>>} stack
 * @param {object} settings
 */
export async function openStackPage(stack, settings) {
  return openSeeded(stack.chromium.browser, stack.server.url, JSON.stringify(settings), { timeoutMs: 15000 });
}

/**
 * Creates a local identity through the host (phrase, then the chat tool's
 * init, which registers its ledger agent and publishes its keys at the relay)
 * and tops its agent up. Answers the agent id, or why the test must skip when
 * this build lacks identity creation.
 * @param {Awaited<ReturnType<typeof startStack>>} stack
 * @param {string} handle
 * @param {number} cents
 * @returns {Promise<{agent: string | null, skip: string | null}>}
 */
export async function fundedIdentity(stack, handle, cents) {
  const made = await stack.server.invoke('seed_mnemonic')
    .then((phrase) => stack.server.invoke('account_create', { handle, mnemonic: phrase.mnemonic, relay: stack.url.relay, tallyd: stack.url.ledger }))
    .catch((e) => String(e));
  if (typeof made === 'string') {
    if (made.includes(NOT_BUILT)) return { agent: null, skip: 'identity creation is not built yet: ' + made };
    throw new Error('account_create failed: ' + made);
  }
  const agent = await stack.agentOf(handle);
  await json(stack.url.ledger + '/topup', { agent_id: agent, cents });
  return { agent, skip: null };
}

/**
 * Clears the toast, runs an action and returns the next toast as it was seen
 * (a toast hides by itself a few seconds on); the services and the tools
 * they run may take a while, so it waits up to 90 s.
 * @param {import('playwright-core').Page} page
 * @param {() => Promise<unknown>} act
 */
export async function nextToast(page, act) {
  await page.evaluate(() => { document.getElementById('toast').className = ''; });
  await act();
  const seen = await page.waitForFunction(() => {
    const t = /** @type {HTMLElement} */ (document.getElementById('toast'));
    if (!t.classList.contains('show')) return null;
    return { text: t.textContent, kind: t.classList.contains('err') ? 'err' : t.classList.contains('okay') ? 'okay' : '' };
  }, null, { timeout: 90000 });
  return /** @type {Promise<{text: string, kind: string}>} */ (seen.jsonValue());
}

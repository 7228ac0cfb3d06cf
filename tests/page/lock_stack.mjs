// End-to-end rig for the lock, onboarding and drawer tests: the reference
// ledger and relay on free ports, chat-tool homes laid out in a temporary
// directory (links to the reference tools, data written only there), the
// development server pointed at one home, and pages opened on it.
import { mkdir, mkdtemp, readFile, rm, symlink } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, startDevServer } from './lib/devserver.mjs';
import { ROOT, openSeeded, startService, startTogether } from './lib/rig.mjs';
import { BRIDGE_FLAG, keepOut } from './lib/tabs.mjs';
export const NEED_DEVSERVER = process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)';

/**
 * A chat-tool home under `base`: links to the reference chat and vault tools,
 * phrasekit beside it, and an empty data tree. Returns its path.
 */
export async function makeHome(base) {
  const home = join(base, 'veskchat');
  await mkdir(join(home, 'data'), { recursive: true });
  for (const name of ['veskchat.py', 'vault.py', 'vclib']) await symlink(join(ROOT, 'siblings/veskchat', name), join(home, name));
  await symlink(join(ROOT, 'siblings/phrasekit'), join(base, 'phrasekit'));
  await mkdir(join(base, 'user/Downloads'), { recursive: true });
  return home;
}

/**
 * Services and a browser shared by a test file; `serve(base)` starts a
 * development server on a fresh home under the work directory.
 */
export async function startStack() {
  const work = await mkdtemp(join(tmpdir(), 'vesk-lock-e2e-'));
  const [ledger, relay, chromium] = await startTogether([startService('ledger.py', join(work, 'ledger')),
    startService('relay.py', join(work, 'relay')), launchChromium()]);
  const servers = [];
  let n = 0;
  return {
    work,
    ledger,
    relay,
    chromium,
    /** A development server on a new home; `user` is its HOME (exports land in user/Downloads). */
    async serve() {
      const base = join(work, 'h' + ++n);
      const home = await makeHome(base);
      const user = join(base, 'user');
      const server = await startDevServer({ VESKCHAT_HOME: home, VESKCHAT_PYTHON: '/usr/bin/python3', HOME: user });
      servers.push(server);
      return { server, home, user, base };
    },
    async stop() {
      for (const s of servers) await s.stop();
      await chromium.close();
      await relay.stop();
      await ledger.stop();
      await rm(work, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the page at 1280 x 800 with settings pointing at the stack's services.
 * @param {any} stack
 * @param {string} url
 * @param {{clock?: boolean, extra?: object}} [opts]
 */
export async function openApp(stack, url, opts = {}) {
  const settings = { tallyd: stack.ledger.url, relay: stack.relay.url, relays: [stack.relay.url], ...(opts.extra || {}) };
  return openSeeded(stack.chromium.browser, url, JSON.stringify(settings), { clock: opts.clock });
}

/** Runs a host command from the page. */
export function invoke(page, name, args = {}) {
  return page.evaluate(([n, a]) => window.veskHost.invoke(n, a), [name, args]);
}

/** Adds Chromium's virtual platform authenticator to the page. */
export async function addAuthenticator(page) {
  keepOut(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true,
      isUserVerified: true, automaticPresenceSimulation: true },
  });
  return { cdp, authenticatorId };
}

/** The toast's text once one shows with the given kind. */
export async function nextToast(page, kind, limitMs = 60000) {
  await page.waitForSelector(`#toast.show.${kind}`, { timeout: limitMs });
  return page.textContent('#toast');
}

/** Clears the toast so the next one can be told apart. */
export function clearToast(page) {
  return page.evaluate(() => { document.getElementById('toast').className = ''; });
}

/**
 * Words of the phrase that the page's storage holds, beyond the words its
 * settings hold anyway (field names, "auto" and the like, URLs, the handle).
 * @param {import('playwright-core').Page} page
 * @param {string[]} words
 * @param {string[]} expected  texts the settings legitimately hold (handles, URLs)
 */
export async function phraseWordsInStorage(page, words, expected) {
  // The harness's own flag is left out: its name's words ("test", "bridge")
  // are phrase words too, and the page never wrote them.
  const { stored, defaults } = await page.evaluate(async (flag) => {
    const session = { ...sessionStorage };
    delete session[flag];
    return {
      stored: JSON.stringify({ ...localStorage }) + JSON.stringify(session),
      defaults: JSON.stringify((await import('./state/settings.js')).defaultSettings()),
    };
  }, BRIDGE_FLAG);
  const tokens = (text) => new Set(text.toLowerCase().match(/[a-z]+/g) || []);
  const held = tokens(stored);
  const normal = tokens(defaults + ' mock real ' + expected.join(' '));
  return words.filter((w) => held.has(w) && !normal.has(w));
}

/**
 * Whether the document (field values included) still shows the phrase: any
 * three of its words in a row.
 * @param {import('playwright-core').Page} page
 * @param {string[]} words
 */
export async function documentShowsPhrase(page, words) {
  const text = await page.evaluate(() => document.documentElement.outerHTML + '\n' +
    [...document.querySelectorAll('input, textarea')].map((e) => e.value).join('\n'));
  for (let i = 0; i + 3 <= words.length; i++) {
    if (new RegExp(words.slice(i, i + 3).join('\\W+')).test(text)) return true;
  }
  return false;
}

/**
 * Makes an identity and a sealed vault on a machine through the host, as
 * onboarding would; returns the identity's phrase.
 * @param {any} stack
 * @param {{server: {invoke: (name: string, args?: object) => Promise<any>}}} machine
 * @param {string} handle
 * @param {string} password
 */
export async function makeSealedIdentity(stack, machine, handle, password) {
  const host = machine.server.invoke;
  const { mnemonic } = await host('seed_mnemonic');
  const made = await host('account_create', { handle, mnemonic, relay: stack.relay.url, tallyd: stack.ledger.url });
  if (made.ok !== true) throw new Error('account_create: ' + made.stderr);
  if ((await host('vault_setup', { password })).ok !== true) throw new Error('vault_setup refused');
  if ((await host('vault_lock', { password: null })).ok !== true) throw new Error('vault_lock refused');
  return mnemonic;
}

/** Types the password on the lock screen and waits until it is gone. */
export async function unlockWith(page, password) {
  await page.fill('#lock-pw', password);
  await page.press('#lock-pw', 'Enter');
  await page.waitForSelector('#lock-screen', { state: 'hidden', timeout: 60000 });
}

/** Whether the identity file on disk holds no private key (the vault sealed it). */
export async function identitySealed(home, handle) {
  return !JSON.parse(await readFile(join(home, 'data/identities', handle + '.json'), 'utf8')).ed25519_priv;
}

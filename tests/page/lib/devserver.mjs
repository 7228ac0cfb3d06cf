// Starts the development server for a page test, and hands out the test
// file's headless Chromium.
// VESK_DEVSERVER names the server executable (ctest sets it).
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { createInterface } from 'node:readline';
import { sharedBrowser } from './browser.mjs';

/**
 * Starts vesk-devserver with extra environment variables.
 * @param {Record<string, string>} [env]
 * @param {string[]} [args]  its command line (`--answer-save-dialogs DIR`)
 * @returns {Promise<{url: string, origin: string, invoke: (name: string, args?: object) => Promise<any>, stop: () => Promise<void>}>}
 */
export async function startDevServer(env = {}, args = []) {
  const exe = process.env.VESK_DEVSERVER;
  if (!exe) throw new Error('VESK_DEVSERVER is not set (run through ctest)');
  const child = spawn(exe, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('devserver did not print its URL')), 15000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line.trim()); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`devserver exited with ${code}`)); });
  });
  const stop = async () => {
    if (child.exitCode !== null) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await gone;
  };
  return { url, origin: new URL(url).origin, invoke: (name, args = {}) => invokeHost(url, name, args), stop };
}

/**
 * Runs a host command through the development server's bridge route, as the
 * page's transport does (same origin, one JSON request): for setting up what
 * a test starts from without loading the page for it. Answers the command's
 * value; a failed command rejects with its error text, as in the page.
 * @param {string} pageUrl  the server's page address (its token is in the path)
 * @param {string} name
 * @param {object} args
 */
async function invokeHost(pageUrl, name, args) {
  const reply = await plainRequest(new URL('__vesk_invoke', pageUrl), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name, args }),
  });
  if (reply.status !== 200) throw `development server answered HTTP ${reply.status}`;
  const answer = JSON.parse(reply.body.toString('utf8'));
  if (!answer.ok) throw answer.error;
  return answer.value;
}

/**
 * One request on a connection of its own, closed after the reply, with the
 * origin's own Origin header: the bytes as they came (no decoding) and the
 * headers. No connection is left open to hold one of the server's workers.
 * @param {URL} url
 * @param {{method?: string, headers?: Record<string, string>, body?: string}} [opts]
 * @returns {Promise<{status: number | undefined, headers: import('node:http').IncomingHttpHeaders, body: Buffer}>}
 */
export function plainRequest(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const length = body === undefined ? {} : { 'Content-Length': String(Buffer.byteLength(body)) };
    const req = request(url, { method, agent: false, headers: { Origin: url.origin, ...headers, ...length, Connection: 'close' } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

/**
 * Debian's Chromium headless with no network beyond loopback. The browser is
 * the test file's shared one (closed after the file's last test), so `close`
 * closes only the contexts opened since this call (each `newPage` opens one).
 * @returns {Promise<{browser: import('playwright-core').Browser, close: () => Promise<void>}>}
 */
export async function launchChromium() {
  const browser = await sharedBrowser();
  const before = new Set(browser.contexts());
  const close = async () => {
    for (const context of browser.contexts()) {
      if (!before.has(context)) await context.close().catch(() => {});
    }
  };
  return { browser, close };
}

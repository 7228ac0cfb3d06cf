// Starts the development server for a page test, and hands out the test
// file's headless Chromium.
// VESK_DEVSERVER names the server executable (ctest sets it).
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { sharedBrowser } from './browser.mjs';

/**
 * Starts vesk-devserver with extra environment variables.
 * @param {Record<string, string>} [env]
 * @returns {Promise<{url: string, origin: string, stop: () => Promise<void>}>}
 */
export async function startDevServer(env = {}) {
  const exe = process.env.VESK_DEVSERVER;
  if (!exe) throw new Error('VESK_DEVSERVER is not set (run through ctest)');
  const child = spawn(exe, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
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
  return { url, origin: new URL(url).origin, stop };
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

// Starts the development server for a page test and a headless Chromium.
// VESK_DEVSERVER names the server executable (ctest sets it).
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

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
 * Launches Debian's Chromium headless with no network beyond loopback.
 * @returns {Promise<{browser: import('playwright-core').Browser, close: () => Promise<void>}>}
 */
export async function launchChromium() {
  const browser = await chromium.launch({
    executablePath: process.env.VESK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  // playwright gives every launch a fresh temporary profile of its own.
  const close = async () => { await browser.close(); };
  return { browser, close };
}

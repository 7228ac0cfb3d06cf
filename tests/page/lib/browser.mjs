// One headless Chromium per node process (a test file, or the files
// run_files.mjs runs together): launching it costs seconds on a busy machine,
// a context costs milliseconds. Every rig takes fresh contexts from this
// browser; it closes once the process's last test is done.
import { createRequire } from 'node:module';
import { after } from 'node:test';

// Required rather than imported: an ES import of this CommonJS package first
// scans its 6 MB bundle for export names, a quarter of a second of CPU in
// every test file.
/** @type {typeof import('playwright-core')} */
const { chromium } = createRequire(import.meta.url)('playwright-core');

/**
 * Debian's Chromium headless shell (the same engine without the desktop
 * browser around it: a third of the CPU per page load), no sandbox
 * (containers), no network beyond what a test opens. VESK_CHROMIUM names
 * another build, the full browser for one.
 */
const LAUNCH = {
  executablePath: process.env.VESK_CHROMIUM || '/usr/bin/chromium-headless-shell',
  headless: true,
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
};

/**
 * Every test context: the window's reference size, and the system's "reduce
 * motion" preference. It stops the page's three looping decorations (the
 * loading sweep, the onboarding spinner, the unlock progress bar), which the
 * software-rendered shell would otherwise repaint every frame: about an
 * eighth of the page tests' CPU. Nothing in the page waits on an animation;
 * one test checks the three in both modes.
 */
export const CONTEXT_OPTIONS = Object.freeze({
  viewport: Object.freeze({ width: 1280, height: 800 }), reducedMotion: /** @type {const} */ ('reduce'),
});

/** @type {Promise<import('playwright-core').Browser> | null} */
let launched = null;

/** The file's browser, launched on first use. */
export function sharedBrowser() {
  if (!launched) {
    launched = chromium.launch(LAUNCH);
    // A failed launch is not kept: the next caller tries again and sees its own error.
    launched.catch(() => { launched = null; });
  }
  return launched;
}

// A hook at the top of the file's test tree: it runs after every suite in it.
after(async () => {
  const browser = await launched?.catch(() => null);
  launched = null;
  await browser?.close();
});

// Where the lock, onboarding and drawer tests put their screenshots:
// $VESK_SCREENSHOT_DIR, else one temporary directory per test process.
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

let dir = null;

/** @param {string} name */
export async function shotPath(name) {
  if (!dir) {
    dir = process.env.VESK_SCREENSHOT_DIR || await mkdtemp(join(tmpdir(), 'vesk-shots-'));
    await mkdir(dir, { recursive: true });
  }
  return join(dir, name);
}

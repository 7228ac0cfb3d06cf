// The shipped qrcode.min.js must be exactly what scripts/qr_minify.sh makes
// from the readable ui/lib/qrcode.js with the pinned terser: an edit to either
// one alone fails here.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

test('qrcode.min.js is the minified form of qrcode.js', async () => {
  const { stdout } = await promisify(execFile)(join(ROOT, 'scripts/qr_minify.sh'), ['--stdout'],
    { maxBuffer: 1 << 22 });
  const shipped = await readFile(join(ROOT, 'ui/lib/qrcode.min.js'), 'utf8');
  assert.ok(stdout.length > 1000, 'the minifier produced the encoder');
  assert.ok(stdout === shipped,
    'ui/lib/qrcode.min.js differs from the minified ui/lib/qrcode.js — run scripts/qr_minify.sh and commit both');
});

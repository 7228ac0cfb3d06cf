// The page's QR encoder (qrcode.min.js as shipped) in Chromium: every symbol
// drawn on a canvas is read back by an outside decoder (zbarimg), versions
// are chosen at the level-M capacity edges, the mask in the symbol's format
// information is the one reported, and the penalty score follows its rules on
// hand-counted grids.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { openPage, pageRig } from './shell_harness.mjs';

const run = promisify(execFile);

/** Level-M byte capacity of versions 1..10 (the standard's table). */
const CAPACITY = [14, 26, 42, 62, 84, 106, 122, 152, 180, 213];
const TOO_LONG = 'qrcode: payload too long (max 213 bytes at EC M, v1-10)';

/** A deterministic ASCII text of n bytes that is not one repeated letter. */
function asciiOf(n) {
  const alphabet = 'veskchat://invite?d=ABCdef0123456789-_.~';
  let s = '';
  for (let i = 0; i < n; i++) s += alphabet[(i * 7 + Math.floor(i / alphabet.length)) % alphabet.length];
  return s;
}

/** [label, text, expected version] */
const TABLE = [
  ['short ASCII', 'hello', 1],
  ['pairing URL', 'http://127.0.0.1:8832/pair?code=K7Q2-MX&ws=plim', 4],
  ['UTF-8 with emoji', 'Grüße 😀 — plim 🐾 ✔', 3],
  ['two-byte letters at the v1 edge', 'é'.repeat(7), 1],
  ['one byte past it', 'é'.repeat(7) + 'a', 2],
  ['emoji filling version 10', '😀'.repeat(53) + 'a', 10],
  ['three-byte signs filling version 10', '€'.repeat(71), 10],
];
CAPACITY.forEach((cap, i) => {
  TABLE.push([`${cap} bytes (edge of v${i + 1})`, asciiOf(cap), i + 1]);
  if (i + 1 < CAPACITY.length) TABLE.push([`${cap + 1} bytes`, asciiOf(cap + 1), i + 2]);
});

/**
 * Reads the 15 format bits of both copies from a module grid and returns the
 * level bits and mask each copy names (null when its BCH check fails).
 * @param {boolean[][]} rows rows[y][x]
 */
function formatInfo(rows) {
  const n = rows.length;
  const at = (x, y) => (rows[y][x] ? 1 : 0);
  const first = [];
  for (let i = 0; i <= 5; i++) first.push(at(8, i));
  first.push(at(8, 7), at(8, 8), at(7, 8));
  for (let i = 9; i < 15; i++) first.push(at(14 - i, 8));
  const second = [];
  for (let i = 0; i < 8; i++) second.push(at(n - 1 - i, 8));
  for (let i = 8; i < 15; i++) second.push(at(8, n - 15 + i));
  const decode = (bits) => {
    const word = bits.reduce((acc, b, i) => acc | (b << i), 0) ^ 0x5412;
    let rem = word;
    for (let i = 14; i >= 10; i--) if (rem & (1 << i)) rem ^= 0x537 << (i - 10);
    if (rem !== 0) return null;
    return { level: word >> 13, mask: (word >> 10) & 7 };
  };
  return [decode(first), decode(second)];
}

async function zbar(file) {
  // -Sbinary hands the bytes over unconverted and with no line feed after them.
  const { stdout } = await run('zbarimg', ['-q', '--raw', '-Sbinary', file], { encoding: 'buffer' });
  return stdout;
}

describe('QR encoder', () => {
  const rig = pageRig();
  let work;
  let page;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'vesk-qr-'));
    ({ page } = await openPage(rig.browser.context, rig.server.url, { host: null }));
  });
  after(async () => {
    await page?.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  /** Encodes and draws in the page: the symbol's facts, its grid and the canvas as PNG. */
  const draw = (text, width = 240) => page.evaluate(([t, w]) => {
    const qr = window.qrEncode(t);
    const rows = [];
    for (let y = 0; y < qr.size; y++) {
      const row = [];
      for (let x = 0; x < qr.size; x++) row.push(qr.get(x, y));
      rows.push(row);
    }
    const canvas = document.createElement('canvas');
    canvas.width = w;
    const drawn = window.qrDraw(canvas, t);
    return { size: qr.size, version: qr.version, mask: qr.mask, rows, drawn, side: canvas.width,
      height: canvas.height, png: canvas.toDataURL('image/png').split(',')[1] };
  }, [text, width]);

  for (const [label, text, version] of TABLE) {
    test(`${label}: version ${version}, read back exactly by zbarimg`, async () => {
      const bytes = Buffer.from(text, 'utf8');
      const sym = await draw(text);
      assert.equal(sym.version, version);
      assert.equal(sym.size, 17 + 4 * version);
      assert.equal(sym.drawn, sym.size);
      const [a, b] = formatInfo(sym.rows);
      assert.deepEqual(a, { level: 0, mask: sym.mask }, 'first format copy: level M and the reported mask');
      assert.deepEqual(b, a, 'second format copy');
      const file = join(work, `qr-${bytes.length}-${version}-${label.replace(/\W+/g, '_')}.png`);
      await writeFile(file, Buffer.from(sym.png, 'base64'));
      assert.deepEqual(await zbar(file), bytes);
    });
  }

  test('one byte more than version 10 holds is refused, by bytes not characters', async () => {
    const refusals = await page.evaluate(([a, b]) => [a, b].map((t) => {
      const out = [];
      try { window.qrEncode(t); out.push('encoded'); } catch (e) { out.push(e instanceof Error ? e.message : String(e)); }
      try { window.qrDraw(document.createElement('canvas'), t); out.push('drawn'); } catch (e) { out.push(e instanceof Error ? e.message : String(e)); }
      return out;
    }), [asciiOf(214), '€'.repeat(72)]);
    assert.deepEqual(refusals, [[TOO_LONG, TOO_LONG], [TOO_LONG, TOO_LONG]]);
  });

  test('the same text always gives the same mask and modules, also after a reload', async () => {
    const texts = [asciiOf(14), asciiOf(100), 'Grüße 😀', asciiOf(213)];
    const once = await Promise.all(texts.map((t) => draw(t)));
    await page.reload();
    await page.waitForFunction(() => typeof window.qrEncode === 'function');
    for (const [i, t] of texts.entries()) {
      const again = await draw(t);
      assert.equal(again.mask, once[i].mask);
      assert.deepEqual(again.rows, once[i].rows);
    }
    // Different texts do not all land on one mask: the choice depends on the data.
    const masks = new Set();
    for (let n = 20; n < 60; n += 3) masks.add((await draw(asciiOf(n))).mask);
    assert.ok(masks.size >= 3, 'masks seen: ' + [...masks].join(','));
  });

  test('without a TextEncoder the same UTF-8 bytes are encoded (emoji, accents, a lone surrogate)', async () => {
    const texts = ['Grüße 😀 — plim 🐾 ✔', 'é'.repeat(7) + 'a', 'half \ud83d pair', '€'.repeat(71)];
    const same = await page.evaluate((list) => {
      const grid = (t) => {
        const q = window.qrEncode(t);
        let bits = q.version + ':' + q.mask + ':';
        for (let y = 0; y < q.size; y++) for (let x = 0; x < q.size; x++) bits += q.get(x, y) ? '1' : '0';
        return bits;
      };
      const withEncoder = list.map(grid);
      const saved = window.TextEncoder;
      window.TextEncoder = undefined;
      try {
        return list.map((t, i) => grid(t) === withEncoder[i]);
      } finally {
        window.TextEncoder = saved;
      }
    }, texts);
    assert.deepEqual(same, texts.map(() => true));
  });

  test('module scale comes from the canvas width, clamped to 2..8 pixels', async () => {
    // [canvas width, text, modules, expected side in pixels]
    const cases = [
      [240, 'hi', 21, 232],        // 240 / 29 -> 8
      [0, 'hi', 21, 232],          // no width counts as 240
      [1000, 'hi', 21, 232],       // capped at 8
      [150, 'hi', 21, 145],        // 150 / 29 -> 5
      [40, 'hi', 21, 58],          // at least 2
      [240, asciiOf(213), 57, 195], // 240 / 65 -> 3
    ];
    for (const [width, text, size, side] of cases) {
      const sym = await draw(text, width);
      assert.equal(sym.drawn, size, `width ${width}`);
      assert.deepEqual([sym.side, sym.height], [side, side], `width ${width}`);
    }
  });

  test('penalty score on hand-counted grids', async () => {
    // [label, size, dark cells as [x, y], expected score]
    const cases = [
      // 7 light rows and columns of 7 (5 each), 36 light 2x2 blocks, 0% dark (k = 9).
      ['all light 7x7', 7, [], 70 + 108 + 90],
      // 10 runs of 5 (3 each), 16 blocks, 100% dark (k = 9).
      ['all dark 5x5', 5, [[0, 0], [1, 0], [2, 0], [3, 0], [4, 0], [0, 1], [1, 1], [2, 1], [3, 1], [4, 1],
        [0, 2], [1, 2], [2, 2], [3, 2], [4, 2], [0, 3], [1, 3], [2, 3], [3, 3], [4, 3],
        [0, 4], [1, 4], [2, 4], [3, 4], [4, 4]], 30 + 48 + 90],
      // Row 0 = 1011101 0000 on 11x11: the pattern counts once (outside is
      // light before it, four light after); rows 1-10 run 11 (9 each); dark
      // columns run 10 (8 each), light ones 11 (9 each); 90 + 3 light blocks.
      ['finder-like row at the left edge', 11, [[0, 0], [2, 0], [3, 0], [4, 0], [6, 0]],
        90 + 5 * 8 + 6 * 9 + 3 * 93 + 40 + 90],
      // The same pattern mirrored to end at the right edge: light beyond it.
      ['finder-like row at the right edge', 11, [[4, 0], [6, 0], [7, 0], [8, 0], [10, 0]],
        90 + 5 * 8 + 6 * 9 + 3 * 93 + 40 + 90],
      // Row 0 = 1000 1011101 0 1 on 13x13: dark within four modules on both
      // sides, so the pattern scores nothing; 12 light rows of 13 (11 each),
      // 7 dark columns (10 each), 6 light (11 each), 132 + 2 light blocks.
      ['finder-like row without four light modules beside it', 13,
        [[0, 0], [4, 0], [6, 0], [7, 0], [8, 0], [10, 0], [12, 0]],
        12 * 11 + 7 * 10 + 6 * 11 + 3 * 134 + 0 + 90],
    ];
    for (const [label, size, cells, want] of cases) {
      const got = await page.evaluate(([n, dark]) => {
        const set = new Set(dark.map(([x, y]) => y * n + x));
        return window.qrEncode.penalty(n, (x, y) => set.has(y * n + x));
      }, [size, cells]);
      assert.equal(got, want, label);
    }
  });
});

/*! Vesk Wallet QR encoder: byte mode, level M, versions 1-10. Minified from qrcode.js by scripts/qr_minify.sh. */
// QR code encoder and canvas renderer (ISO/IEC 18004 subset). A classic
// script, loaded before the page's modules; it publishes qrEncode and qrDraw
// on the global object. This is the readable source; a page test fails when
// qrcode.min.js is not what scripts/qr_minify.sh makes from it.
(function () {
  'use strict';

  const MAX_VERSION = 10;

  /**
   * Level M per version (index = version): data codewords of each block, in
   * order, and the error-correction codewords every block carries.
   * @type {Array<{blocks: number[], ec: number}>}
   */
  const LEVEL_M = [
    { blocks: [], ec: 0 },
    { blocks: [16], ec: 10 },
    { blocks: [28], ec: 16 },
    { blocks: [44], ec: 26 },
    { blocks: [32, 32], ec: 18 },
    { blocks: [43, 43], ec: 24 },
    { blocks: [27, 27, 27, 27], ec: 16 },
    { blocks: [31, 31, 31, 31], ec: 18 },
    { blocks: [38, 38, 39, 39], ec: 22 },
    { blocks: [36, 36, 36, 37, 37], ec: 22 },
    { blocks: [43, 43, 43, 43, 44], ec: 26 },
  ];

  /** @type {number[][]} alignment pattern centres per version */
  const ALIGNMENT = [
    [], [], [6, 18], [6, 22], [6, 26], [6, 30], [6, 34],
    [6, 22, 38], [6, 24, 42], [6, 26, 46], [6, 28, 50],
  ];

  /**
   * @param {number} version
   * @returns {number}
   */
  function dataCodewords(version) {
    return LEVEL_M[version].blocks.reduce((a, b) => a + b, 0);
  }

  /**
   * Bits of the byte count field: 8 up to version 9, 16 from version 10.
   * @param {number} version
   * @returns {number}
   */
  function countBits(version) {
    return version < 10 ? 8 : 16;
  }

  /**
   * How many bytes fit: the data capacity less the mode and count fields.
   * @param {number} version
   * @returns {number}
   */
  function byteCapacity(version) {
    return Math.floor((dataCodewords(version) * 8 - 4 - countBits(version)) / 8);
  }

  const MAX_BYTES = byteCapacity(MAX_VERSION);

  // ---- GF(256) with the reducing polynomial 0x11D ----

  const EXP = new Uint8Array(512);
  const LOG = new Uint8Array(256);
  (function fillTables() {
    let x = 1;
    for (let i = 0; i < 255; i++) {
      EXP[i] = x;
      LOG[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11d;
    }
    for (let i = 255; i < 512; i++) EXP[i] = EXP[i - 255];
  })();

  /**
   * @param {number} a
   * @param {number} b
   * @returns {number}
   */
  function gfMul(a, b) {
    return a === 0 || b === 0 ? 0 : EXP[LOG[a] + LOG[b]];
  }

  /**
   * The generator polynomial (x - 2^0)(x - 2^1)...(x - 2^(n-1)), highest term
   * first with its leading 1 left out: n coefficients.
   * @param {number} n
   * @returns {number[]}
   */
  function generator(n) {
    /** @type {number[]} */
    let poly = [1];
    for (let i = 0; i < n; i++) {
      const root = EXP[i];
      /** @type {number[]} */
      const next = new Array(poly.length + 1).fill(0);
      for (let j = 0; j < poly.length; j++) {
        next[j] ^= poly[j];
        next[j + 1] ^= gfMul(poly[j], root);
      }
      poly = next;
    }
    return poly.slice(1);
  }

  /**
   * Reed-Solomon error-correction codewords: the remainder of data(x) * x^n
   * divided by the generator.
   * @param {number[]} data
   * @param {number[]} gen
   * @returns {number[]}
   */
  function rsRemainder(data, gen) {
    const rem = new Array(gen.length).fill(0);
    for (const byte of data) {
      const factor = byte ^ rem[0];
      rem.shift();
      rem.push(0);
      if (factor !== 0) {
        for (let i = 0; i < gen.length; i++) rem[i] ^= gfMul(gen[i], factor);
      }
    }
    return rem;
  }

  // ---- text to codewords ----

  /**
   * The text's UTF-8 bytes; without a TextEncoder, the same conversion by
   * hand (a lone surrogate becomes U+FFFD, as the encoder does).
   * @param {string} text
   * @returns {Uint8Array}
   */
  function utf8(text) {
    if (typeof TextEncoder !== 'undefined') return new TextEncoder().encode(text);
    /** @type {number[]} */
    const out = [];
    for (let i = 0; i < text.length; i++) {
      let cp = text.charCodeAt(i);
      if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < text.length) {
        const lo = text.charCodeAt(i + 1);
        if (lo >= 0xdc00 && lo <= 0xdfff) {
          cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          i++;
        }
      }
      if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;
      if (cp < 0x80) {
        out.push(cp);
      } else if (cp < 0x800) {
        out.push(0xc0 | (cp >> 6), 0x80 | (cp & 63));
      } else if (cp < 0x10000) {
        out.push(0xe0 | (cp >> 12), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
      } else {
        out.push(0xf0 | (cp >> 18), 0x80 | ((cp >> 12) & 63), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
      }
    }
    return Uint8Array.from(out);
  }

  /**
   * Mode, count, bytes, terminator and padding, as the version's data codewords.
   * @param {Uint8Array} bytes
   * @param {number} version
   * @returns {number[]}
   */
  function dataStream(bytes, version) {
    const capacityBits = dataCodewords(version) * 8;
    /** @type {number[]} */
    const bits = [];
    /**
     * @param {number} value
     * @param {number} n
     */
    const put = (value, n) => {
      for (let i = n - 1; i >= 0; i--) bits.push((value >>> i) & 1);
    };
    put(0b0100, 4);
    put(bytes.length, countBits(version));
    for (const b of bytes) put(b, 8);
    put(0, Math.min(4, capacityBits - bits.length));
    put(0, (8 - (bits.length % 8)) % 8);
    /** @type {number[]} */
    const words = [];
    for (let i = 0; i < bits.length; i += 8) {
      let w = 0;
      for (let j = 0; j < 8; j++) w = (w << 1) | bits[i + j];
      words.push(w);
    }
    for (let pad = 0xec; words.length < capacityBits / 8; pad ^= 0xec ^ 0x11) words.push(pad);
    return words;
  }

  /**
   * Splits the data into blocks, adds each block's error correction and
   * interleaves: data column by column across blocks, then the EC likewise.
   * @param {number[]} data
   * @param {number} version
   * @returns {number[]}
   */
  function interleave(data, version) {
    const { blocks, ec } = LEVEL_M[version];
    const gen = generator(ec);
    /** @type {number[][]} */
    const dataBlocks = [];
    /** @type {number[][]} */
    const ecBlocks = [];
    let at = 0;
    for (const len of blocks) {
      const block = data.slice(at, at + len);
      at += len;
      dataBlocks.push(block);
      ecBlocks.push(rsRemainder(block, gen));
    }
    /** @type {number[]} */
    const out = [];
    const longest = Math.max(...blocks);
    for (let i = 0; i < longest; i++) {
      for (const block of dataBlocks) if (i < block.length) out.push(block[i]);
    }
    for (let i = 0; i < ec; i++) {
      for (const block of ecBlocks) out.push(block[i]);
    }
    return out;
  }

  // ---- the symbol grid ----

  /**
   * @typedef {object} Grid
   * @property {number} size
   * @property {Uint8Array} dark       1 for a dark module, row-major (y * size + x)
   * @property {Uint8Array} fixed      1 for a function module
   */

  /**
   * @param {Grid} g
   * @param {number} x
   * @param {number} y
   * @param {boolean | number} on
   */
  function setFixed(g, x, y, on) {
    g.dark[y * g.size + x] = on ? 1 : 0;
    g.fixed[y * g.size + x] = 1;
  }

  /**
   * A finder pattern centred at (cx, cy) with its light separator ring.
   * @param {Grid} g
   * @param {number} cx
   * @param {number} cy
   */
  function drawFinder(g, cx, cy) {
    for (let dy = -4; dy <= 4; dy++) {
      for (let dx = -4; dx <= 4; dx++) {
        const x = cx + dx;
        const y = cy + dy;
        if (x < 0 || y < 0 || x >= g.size || y >= g.size) continue;
        const ring = Math.max(Math.abs(dx), Math.abs(dy));
        setFixed(g, x, y, ring !== 2 && ring !== 4);
      }
    }
  }

  /**
   * @param {Grid} g
   * @param {number} cx
   * @param {number} cy
   */
  function drawAlignment(g, cx, cy) {
    for (let dy = -2; dy <= 2; dy++) {
      for (let dx = -2; dx <= 2; dx++) {
        setFixed(g, cx + dx, cy + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
      }
    }
  }

  /**
   * Format information for level M and a mask: BCH(15,5), masked with 0x5412.
   * @param {number} mask
   * @returns {number}
   */
  function formatBits(mask) {
    const data = (0b00 << 3) | mask;
    let rem = data;
    for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
    return ((data << 10) | rem) ^ 0x5412;
  }

  /**
   * Writes both copies of the format information; bit 0 is the least
   * significant bit of the 15.
   * @param {Grid} g
   * @param {number} mask
   */
  function drawFormat(g, mask) {
    const bits = formatBits(mask);
    const bit = (/** @type {number} */ i) => (bits >>> i) & 1;
    const n = g.size;
    // Around the top-left finder: down column 8, then left along row 8.
    for (let i = 0; i <= 5; i++) setFixed(g, 8, i, bit(i));
    setFixed(g, 8, 7, bit(6));
    setFixed(g, 8, 8, bit(7));
    setFixed(g, 7, 8, bit(8));
    for (let i = 9; i < 15; i++) setFixed(g, 14 - i, 8, bit(i));
    // Split between the other two finders.
    for (let i = 0; i < 8; i++) setFixed(g, n - 1 - i, 8, bit(i));
    for (let i = 8; i < 15; i++) setFixed(g, 8, n - 15 + i, bit(i));
    setFixed(g, 8, n - 8, 1); // the dark module
  }

  /**
   * Version information (versions 7 and up): BCH(18,6), two mirrored 6x3 blocks.
   * @param {Grid} g
   * @param {number} version
   */
  function drawVersion(g, version) {
    if (version < 7) return;
    let rem = version;
    for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
    const bits = (version << 12) | rem;
    for (let i = 0; i < 18; i++) {
      const on = (bits >>> i) & 1;
      const a = g.size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      setFixed(g, a, b, on);
      setFixed(g, b, a, on);
    }
  }

  /**
   * Every function pattern, with the format area reserved (mask 0 for now).
   * @param {number} version
   * @returns {Grid}
   */
  function functionPatterns(version) {
    const size = 17 + 4 * version;
    const g = { size, dark: new Uint8Array(size * size), fixed: new Uint8Array(size * size) };
    for (let i = 0; i < size; i++) {
      setFixed(g, 6, i, i % 2 === 0);
      setFixed(g, i, 6, i % 2 === 0);
    }
    drawFinder(g, 3, 3);
    drawFinder(g, size - 4, 3);
    drawFinder(g, 3, size - 4);
    const centres = ALIGNMENT[version];
    const last = centres.length - 1;
    for (let i = 0; i <= last; i++) {
      for (let j = 0; j <= last; j++) {
        const nearFinder = (i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0);
        if (!nearFinder) drawAlignment(g, centres[i], centres[j]);
      }
    }
    drawFormat(g, 0);
    drawVersion(g, version);
    return g;
  }

  /**
   * The zig-zag: two columns at a time from the right edge, alternating up
   * and down, skipping the vertical timing column and function modules.
   * Modules left over after the last codeword stay light.
   * @param {Grid} g
   * @param {number[]} codewords
   */
  function placeData(g, codewords) {
    const n = g.size;
    const total = codewords.length * 8;
    let i = 0;
    for (let right = n - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      const upward = ((right + 1) & 2) === 0;
      for (let step = 0; step < n; step++) {
        const y = upward ? n - 1 - step : step;
        for (let j = 0; j < 2; j++) {
          const x = right - j;
          if (g.fixed[y * n + x]) continue;
          if (i < total) {
            g.dark[y * n + x] = (codewords[i >>> 3] >>> (7 - (i & 7))) & 1;
            i++;
          }
        }
      }
    }
  }

  /**
   * Whether mask `mask` flips the module at column x, row y.
   * @param {number} mask
   * @param {number} x
   * @param {number} y
   * @returns {boolean}
   */
  function maskFlips(mask, x, y) {
    switch (mask) {
      case 0: return (x + y) % 2 === 0;
      case 1: return y % 2 === 0;
      case 2: return x % 3 === 0;
      case 3: return (x + y) % 3 === 0;
      case 4: return (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0;
      case 5: return ((x * y) % 2) + ((x * y) % 3) === 0;
      case 6: return (((x * y) % 2) + ((x * y) % 3)) % 2 === 0;
      default: return (((x + y) % 2) + ((x * y) % 3)) % 2 === 0;
    }
  }

  /**
   * The symbol with one mask applied to its data modules and that mask's
   * format information written; the unmasked grid is left as it was.
   * @param {Grid} g
   * @param {number} mask
   * @returns {Grid}
   */
  function masked(g, mask) {
    const n = g.size;
    const out = { size: n, dark: g.dark.slice(), fixed: g.fixed };
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) {
        const i = y * n + x;
        if (!g.fixed[i] && maskFlips(mask, x, y)) out.dark[i] ^= 1;
      }
    }
    drawFormat(out, mask);
    return out;
  }

  /**
   * Runs of five or more (3 + length - 5 each) and finder-like patterns
   * (40 each) along one row or column.
   * @param {Uint8Array} m  the line's modules, 1 for dark
   * @returns {number}
   */
  function linePenalty(m) {
    const n = m.length;
    let score = 0;
    let run = 1;
    for (let i = 1; i <= n; i++) {
      if (i < n && m[i] === m[i - 1]) {
        run++;
      } else {
        if (run >= 5) score += 3 + run - 5;
        run = 1;
      }
    }
    for (let i = 0; i + 7 <= n; i++) {
      if (m[i] && !m[i + 1] && m[i + 2] && m[i + 3] && m[i + 4] && !m[i + 5] && m[i + 6] &&
          (lightSpan(m, i - 4) || lightSpan(m, i + 7))) {
        score += 40;
      }
    }
    return score;
  }

  /**
   * Whether the four modules from `from` on are light (outside counts as light).
   * @param {Uint8Array} m
   * @param {number} from
   * @returns {boolean}
   */
  function lightSpan(m, from) {
    for (let i = from; i < from + 4; i++) {
      if (i >= 0 && i < m.length && m[i]) return false;
    }
    return true;
  }

  /**
   * The standard's penalty score of a square symbol: long runs, 2x2 blocks,
   * finder-like patterns with four light modules on either side, and the
   * dark/light balance.
   * @param {number} n modules per side
   * @param {Uint8Array} dark row-major, 1 for dark
   * @returns {number}
   */
  function penaltyScore(n, dark) {
    let score = 0;
    const line = new Uint8Array(n);
    for (let a = 0; a < n; a++) {
      for (let b = 0; b < n; b++) line[b] = dark[a * n + b];
      score += linePenalty(line);
      for (let b = 0; b < n; b++) line[b] = dark[b * n + a];
      score += linePenalty(line);
    }
    let count = 0;
    for (let y = 0; y < n; y++) {
      const row = y * n;
      for (let x = 0; x < n; x++) {
        const c = dark[row + x];
        count += c;
        if (x + 1 < n && y + 1 < n && c === dark[row + x + 1] && c === dark[row + n + x] && c === dark[row + n + x + 1]) {
          score += 3;
        }
      }
    }
    const total = n * n;
    score += 10 * (Math.ceil(Math.abs(20 * count - 10 * total) / total) - 1);
    return score;
  }

  /**
   * The penalty score of any square grid given by a module reader.
   * @param {number} n
   * @param {(x: number, y: number) => boolean} get
   * @returns {number}
   */
  function penalty(n, get) {
    const dark = new Uint8Array(n * n);
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) dark[y * n + x] = get(x, y) ? 1 : 0;
    }
    return penaltyScore(n, dark);
  }

  /**
   * @typedef {object} QrSymbol
   * @property {number} size      modules per side
   * @property {number} version   1..10
   * @property {number} mask      0..7
   * @property {(x: number, y: number) => boolean} get  true for a dark module
   */

  /**
   * Encodes text (as UTF-8) in the smallest version that holds it; throws
   * when it needs more than version 10 offers at level M.
   * @param {string} text
   * @returns {QrSymbol}
   */
  function qrEncode(text) {
    const bytes = utf8(String(text));
    if (bytes.length > MAX_BYTES) {
      throw new Error('qrcode: payload too long (max ' + MAX_BYTES + ' bytes at EC M, v1-10)');
    }
    let version = 1;
    while (byteCapacity(version) < bytes.length) version++;
    const g = functionPatterns(version);
    placeData(g, interleave(dataStream(bytes, version), version));
    const n = g.size;
    let best = masked(g, 0);
    let bestMask = 0;
    let bestScore = penaltyScore(n, best.dark);
    for (let mask = 1; mask < 8; mask++) {
      const candidate = masked(g, mask);
      const score = penaltyScore(n, candidate.dark);
      if (score < bestScore) {
        best = candidate;
        bestMask = mask;
        bestScore = score;
      }
    }
    const dark = best.dark;
    return {
      size: n,
      version,
      mask: bestMask,
      get: (x, y) => x >= 0 && y >= 0 && x < n && y < n && dark[y * n + x] === 1,
    };
  }

  /**
   * Draws the text's symbol on the canvas with a 4-module quiet zone, at a
   * whole-pixel scale of 2..8 chosen from the canvas's current width.
   * @param {HTMLCanvasElement} canvas
   * @param {string} text
   * @returns {number} modules per side
   */
  function qrDraw(canvas, text) {
    const qr = qrEncode(text);
    const quiet = 4;
    const width = canvas.width || 240;
    const scale = Math.min(8, Math.max(2, Math.floor(width / (qr.size + 2 * quiet))));
    const side = (qr.size + 2 * quiet) * scale;
    canvas.width = side;
    canvas.height = side;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('qrcode: no 2d canvas context');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, side, side);
    ctx.fillStyle = '#000000';
    for (let y = 0; y < qr.size; y++) {
      for (let x = 0; x < qr.size; x++) {
        if (qr.get(x, y)) ctx.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale);
      }
    }
    return qr.size;
  }

  // The penalty score rides on qrEncode so its rules can be checked on
  // hand-made grids; the page itself only calls qrEncode and qrDraw.
  qrEncode.penalty = penalty;
  const root = /** @type {any} */ (globalThis);
  root.qrEncode = qrEncode;
  root.qrDraw = qrDraw;
})();

// The page's pure helpers, imported straight from ui/ into node.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ago, aud, esc, mid, mono, murls, short, toCents, vesks, vesksN } from '../../ui/format/format.js';
import { DEFAULT_RELAY, defaultSettings, normaliseSettingsForm, parseSettings } from '../../ui/state/settings.js';

describe('money formatting', () => {
  const cases = [
    [vesksN, 250, '2.50'],
    [vesksN, null, '0.00'],
    [vesksN, undefined, '0.00'],
    [vesksN, -5, '-0.05'],
    [vesks, 250, '2.50 Vesks'],
    [vesks, 0, '0.00 Vesks'],
    [vesks, 123456789, '1234567.89 Vesks'],
    [aud, 250, 'AU$2.50'],
    [aud, -125, 'AU$-1.25'],
    [aud, null, 'AU$0.00'],
    [murls, 25, '≈ 250,000 murls (0.25 Vesks)'],
    [murls, 0, '≈ 0 murls (0 Vesks)'],
    [murls, 1, '≈ 10,000 murls (0.01 Vesks)'],
    [murls, 0.5, '≈ 5,000 murls (0.005 Vesks)'],
    [murls, 0.0001, '≈ 1 murls (0.000001 Vesks)'],
    [murls, 250000, '≈ 2,500,000,000 murls (2500.00 Vesks)'],
  ];
  for (const [fn, input, want] of cases) {
    test(`${fn.name}(${input}) = ${want}`, () => assert.equal(fn(input), want));
  }
});

describe('Vesks typed to cents: double precision, then rounded halves up', () => {
  const cases = [
    [2.675, 268],
    [1.005, 100],
    [0.01, 1],
    [1, 100],
    [0.285, 28],
    [19.99, 1999],
    [0.005, 1],
    [-2.5, -250],
  ];
  for (const [amount, cents] of cases) {
    test(`${amount} Vesks -> ${cents} cents`, () => assert.equal(toCents(amount), cents));
  }
});

describe('ago', () => {
  const now = 1_700_000_000_000;
  const cases = [
    [0, ''],
    [undefined, ''],
    [null, ''],
    [now, 'now'],
    [now - 59_999, 'now'],
    [now + 3_600_000, 'now'],
    [now - 60_000, '1m'],
    [now - 3_599_999, '59m'],
    [now - 3_600_000, '1h'],
    [now - 86_399_999, '23h'],
    [now - 86_400_000, '1d'],
    [now - 10 * 86_400_000, '10d'],
  ];
  for (const [ts, want] of cases) {
    test(`ago(${ts === undefined || ts === null || ts === 0 ? ts : 'now' + (ts - now)}) = "${want}"`, () =>
      assert.equal(ago(ts, now), want));
  }
});

describe('text shortening', () => {
  const seventeen = 'abcdefgh123ijklmn';
  const eighteen = 'abcdefgh1234ijklmn';
  const cases = [
    ['short keeps 10', short('0123456789'), '0123456789'],
    ['short cuts 11', short('0123456789a'), '0123456789…'],
    ['short n', short('hello world', 5), 'hello…'],
    ['short null', short(null), ''],
    ['short counts characters, not UTF-16 units', short('🦘🦘🦘', 2), '🦘🦘…'],
    ['mid keeps a+b+3', mid(seventeen), seventeen],
    ['mid shortens 18', mid(eighteen), 'abcdefgh…ijklmn'],
    ['mid with 10 and 8', mid('r-0123456789abcdefghijklmnop', 10, 8), 'r-01234567…ijklmnop'],
    ['mid undefined', mid(undefined), ''],
  ];
  for (const [name, got, want] of cases) test(name, () => assert.equal(got, want));
});

describe('escaping', () => {
  test('esc covers the five characters', () =>
    assert.equal(esc(`<a href="x">Tom & 'Jerry'</a>`),
      '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;'));
  test('esc of null and undefined is empty; numbers become text', () => {
    assert.equal(esc(null), '');
    assert.equal(esc(undefined), '');
    assert.equal(esc(0), '0');
  });
  test('mono escapes both the title and the shown text', () => {
    const hostile = '"><img src=x onerror=alert(1)>0123456789abcdef';
    const html = mono(hostile);
    assert.ok(!html.includes('<img'), html);
    assert.ok(html.startsWith('<span class="mono-trunc" title="&quot;&gt;&lt;img'), html);
    assert.ok(html.endsWith('">&quot;&gt;&lt;img s…abcdef</span>'), html);
  });
});

describe('settings loading', () => {
  test('missing, invalid JSON and non-object texts give the defaults', () => {
    for (const text of [null, '', '{not json', '[1,2]', '42', 'null']) {
      assert.deepEqual(parseSettings(text), defaultSettings(), String(text));
    }
  });
  test('stored fields replace defaults wholesale, unknown fields are kept', () => {
    const s = parseSettings(JSON.stringify({ tallyd: 'http://h:1', seen: { bob: 3 }, extra: true }));
    assert.equal(s.tallyd, 'http://h:1');
    assert.deepEqual(s.seen, { bob: 3 });
    assert.equal(s.market, 'http://127.0.0.1:8824');
    assert.equal(/** @type {any} */ (s).extra, true);
  });
  test('relays that are empty, missing or not a list fall back to [relay]', () => {
    assert.deepEqual(parseSettings(JSON.stringify({ relay: 'http://r:9', relays: [] })).relays, ['http://r:9']);
    assert.deepEqual(parseSettings(JSON.stringify({ relay: 'http://r:9', relays: 'x' })).relays, ['http://r:9']);
    assert.deepEqual(parseSettings(JSON.stringify({ relay: '', relays: null })).relays, [DEFAULT_RELAY]);
    assert.deepEqual(parseSettings(JSON.stringify({ relays: ['http://a', 'http://b'] })).relays, ['http://a', 'http://b']);
  });
  test('two default objects never share their maps', () => {
    const a = parseSettings(null);
    a.seen.bob = 1;
    assert.deepEqual(parseSettings(null).seen, {});
  });
});

describe('settings drawer normalisation', () => {
  const base = { tallyd: '', market: '', relaysText: '', autolock: '5', mode: 'auto' };
  test('URLs are trimmed, lose one trailing slash and fall back when empty', () => {
    const n = normaliseSettingsForm({ ...base, tallyd: '  http://t:1//  ', market: '   ' });
    assert.equal(n.tallyd, 'http://t:1/');
    assert.equal(n.market, 'http://127.0.0.1:8824');
  });
  test('relay lines: http(s) only, repeats dropped, first becomes relay', () => {
    const n = normaliseSettingsForm({ ...base, relaysText: ' https://b/ \nftp://x\n\nhttp://a\nhttps://b\nrelay.local' });
    assert.deepEqual(n.relays, ['https://b', 'http://a']);
    assert.equal(n.relay, 'https://b');
    assert.deepEqual(normaliseSettingsForm(base).relays, [DEFAULT_RELAY]);
  });
  const minutes = [['1', 1], ['120', 120], ['0', 5], ['121', 5], ['7.5', 5], ['abc', 5], [' 30 ', 30]];
  for (const [text, want] of minutes) {
    test(`auto-lock "${text}" -> ${want}`, () => assert.equal(normaliseSettingsForm({ ...base, autolock: text }).autolock_min, want));
  }
  test('mode outside auto/mock/real becomes auto', () => {
    assert.equal(normaliseSettingsForm({ ...base, mode: 'mock' }).rerozoz_mode, 'mock');
    assert.equal(normaliseSettingsForm({ ...base, mode: 'REAL' }).rerozoz_mode, 'auto');
  });
});

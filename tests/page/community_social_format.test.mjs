// The social layer's pure helpers, imported straight from ui/ into node:
// picker geometry, mention candidates and completion, search paths and
// titles, presence dots, new channel names.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  channelNameOf, completeMention, mentionAt, mentionCandidates, needsLive, pickerPos, presenceDotInfo, searchPath, searchTitle, seqOf,
} from '../../ui/format/social_format.js';

const WIN = { width: 1000, height: 700 };

describe('reaction picker geometry', () => {
  const cases = [
    ['centred over an anchor mid-window', { left: 400, width: 24, top: 300 }, { left: 296, top: 206 }],
    ['near the right edge starts at 760', { left: 985, width: 24, top: 300 }, { left: 760, top: 206 }],
    ['near the left edge stays 8 in', { left: 2, width: 24, top: 300 }, { left: 8, top: 206 }],
    ['near the top stays 8 down', { left: 400, width: 24, top: 40 }, { left: 296, top: 8 }],
    ['below the window keeps 92 above the bottom', { left: 400, width: 24, top: 900 }, { left: 296, top: 608 }],
  ];
  for (const [name, anchor, want] of cases) {
    test(name, () => assert.deepEqual(pickerPos(anchor, WIN), want));
  }
});

describe('mention completion', () => {
  test('the typed mention is the "@" run right before the caret', () => {
    const cases = [
      ['hi @', { start: 3, prefix: '' }],
      ['hi @al_i-c3', { start: 3, prefix: 'al_i-c3' }],
      ['mail me@x', { start: 7, prefix: 'x' }],
      ['hi @al ', null],
      ['no at sign', null],
      ['@a.b', null],
    ];
    for (const [before, want] of cases) assert.deepEqual(mentionAt(before), want, before);
  });

  test('seven candidates give six, sorted, merged across sources, never the identity', () => {
    const workspace = ['dan', 'bob', 'alice'];
    const contacts = ['bea', 'bob', 'dave', null, 7];
    const peers = ['ben', 'bill', 'bo', 'brian', 'zed'];
    // b-handles: bob, bea, ben, bill, bo, brian and the identity bert: seven besides the identity.
    assert.deepEqual(mentionCandidates([workspace, contacts, peers, ['bert', 'bz']], 'B', 'bert'),
      ['bea', 'ben', 'bill', 'bo', 'bob', 'brian']);
    assert.deepEqual(mentionCandidates([workspace, contacts], '', 'alice'), ['bea', 'bob', 'dan', 'dave']);
    assert.deepEqual(mentionCandidates([workspace], 'x', 'alice'), []);
  });

  test('completion replaces the "@" run, drops blanks after the caret and puts the caret after one blank', () => {
    const cases = [
      ['hi @bo', 3, 6, 'bob', { text: 'hi @bob ', caret: 8 }],
      ['hi @b   there', 3, 5, 'bob', { text: 'hi @bob there', caret: 8 }],
      ['@', 0, 1, 'carol', { text: '@carol ', caret: 7 }],
      ['x @ca, y', 2, 5, 'carol', { text: 'x @carol , y', caret: 9 }],
    ];
    for (const [text, start, caret, handle, want] of cases) assert.deepEqual(completeMention(text, start, caret, handle), want, text);
  });
});

describe('search', () => {
  test('the path percent-encodes the query and adds the workspace only when one is selected', () => {
    assert.equal(searchPath('gas & fees', null), '/search?q=gas%20%26%20fees');
    assert.equal(searchPath('plim#1', 'ws 1'), '/search?q=plim%231&workspace=ws%201');
  });

  test('the title counts results with the right plural and names the scope', () => {
    const cases = [
      ['gm', 0, false, '“gm” — 0 results · all channels'],
      ['gm', 1, false, '“gm” — 1 result · all channels'],
      ['gm', 2, true, '“gm” — 2 results in workspace'],
    ];
    for (const [q, n, ws, want] of cases) assert.equal(searchTitle(q, n, ws), want);
  });
});

describe('small rules', () => {
  test('presence dots: none is offline, away is away, else the status and the beacon age', () => {
    const now = 10 * 60000;
    assert.deepEqual(presenceDotInfo(undefined, now), { cls: 'off', title: 'offline' });
    assert.deepEqual(presenceDotInfo({ status: 'away', seen_at: now }, now), { cls: 'away', title: 'away' });
    assert.deepEqual(presenceDotInfo({ status: 'online', seen_at: now - 3 * 60000 }, now), { cls: 'on', title: 'online · beacon 3m ago' });
  });

  test('new channel names: trimmed, lower-cased, one "#" dropped, 1 to 32 of a-z 0-9 _ -', () => {
    const cases = [
      ['  #Dev-Ops_2 ', 'dev-ops_2'],
      ['x'.repeat(32), 'x'.repeat(32)],
      ['x'.repeat(33), null],
      ['##two', null],
      ['#', null],
      ['with space', null],
      ['émoji', null],
    ];
    for (const [raw, want] of cases) assert.equal(channelNameOf(raw), want, raw);
  });

  test('the sequence number follows the last colon of a post id', () => {
    assert.equal(seqOf('town:12'), 12);
    assert.equal(seqOf('a:b:3'), 3);
    assert.ok(Number.isNaN(seqOf('nocolon')));
  });

  test('refusals name the feature and the mode', () => {
    assert.equal(needsLive('search needs', 'pending'), 'search needs live veskpub (mode: pending)');
  });
});

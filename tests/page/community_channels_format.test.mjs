// The channel family's pure helpers, run in node: the source mode, channel
// records from the tool, digests, read errors, slow mode, roles and mentions.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  channelRowTitle, channelUnread, digestChip, digestTxOf, displayAuthor, isMissingError, mentionParts, mockRootOf,
  modeOf, normaliseChannel, postTime, removalLine, replyBadge, roleChip, slowRemaining,
} from '../../ui/format/channel_format.js';

describe('channel helpers', () => {
  test('mode rule: stored choice over what the probe found', () => {
    const on = { channels: true, dovovud: false };
    const off = { channels: false, dovovud: true };
    const cases = [
      ['channels', on, 'auto', 'real'], ['channels', off, 'auto', 'mock'], ['pay', off, 'auto', 'real'],
      ['channels', on, 'mock', 'mock'], ['channels', on, 'real', 'real'], ['channels', off, 'real', 'pending'],
      ['pay', on, 'real', 'pending'], ['channels', on, undefined, 'real'], ['channels', off, 'bogus', 'mock'],
    ];
    for (const [kind, caps, setting, want] of cases) assert.equal(modeOf(kind, caps, setting), want, `${kind} ${setting}`);
  });

  test('channel records take the first field present', () => {
    assert.deepEqual(normaliseChannel({ channel_id: 'a', id: 'b', name: 'n', posts_count: 3, posts: 9, last_digest: { tx: 't1' }, digest_tx: 't2', visibility: 'private', model: 'm', members: 4 }),
      { id: 'a', name: 'n', topic: '', posts: 3, members: 4, digest_tx: 't1', model: 'm', visibility: 'private' });
    assert.deepEqual(normaliseChannel({ id: 'b', posts: 9, digest_tx: 't2', last_digest: null, visibility: 'odd' }),
      { id: 'b', name: 'b', topic: '', posts: 9, members: null, digest_tx: 't2', model: null, visibility: 'public' });
    assert.deepEqual(normaliseChannel({ name: 'only-name' }),
      { id: 'only-name', name: 'only-name', topic: '', posts: null, members: null, digest_tx: null, model: null, visibility: 'public' });
    assert.equal(normaliseChannel(null).id, '');
  });

  test('digests: the transaction id needs 20 characters; the chip cuts at 12', () => {
    assert.equal(digestTxOf('⚓ anchored\ntx 0x0123456789abcdef0123 more'), '0x0123456789abcdef0123');
    assert.equal(digestTxOf('tx 0xshort'), null);
    assert.equal(digestTxOf(undefined), null);
    assert.deepEqual(digestChip('0x0123456789abcdef'), { text: 'digest ⚓ 0x0123456789…', title: 'last anchored channel digest · tx 0x0123456789abcdef', cls: 'done' });
    assert.deepEqual(digestChip(null), { text: 'digest —', title: 'no anchored digest yet', cls: 'dim' });
  });

  test('read errors that mean a missing channel', () => {
    for (const e of ['HTTP 404', 'Not Found', 'no such channel: x', 'Unknown channel', 'no channel here']) assert.equal(isMissingError(e), true, e);
    for (const e of ['timeout', 'connection refused', '500 internal']) assert.equal(isMissingError(e), false, e);
  });

  test('rail rows: titles and unread marks', () => {
    const ch = { id: 'ops', name: 'ops', topic: '', posts: 5, members: null, digest_tx: null, visibility: 'private' };
    assert.equal(channelRowTitle(ch, true), '#ops — not available on this relay');
    assert.equal(channelRowTitle(ch, false), 'private · invite-only — no anchored digest yet');
    assert.equal(channelRowTitle({ ...ch, visibility: 'public', digest_tx: '0xab' }, false), 'digest ⚓ 0xab');
    assert.equal(channelUnread(ch, { ops: 3 }, null), true);
    assert.equal(channelUnread(ch, { ops: 5 }, null), false);
    assert.equal(channelUnread(ch, {}, 'ops'), false, 'the open channel is never unread');
    assert.equal(channelUnread({ ...ch, posts: null }, {}, null), false);
  });

  test('authors, removal lines, roles and reply badges', () => {
    assert.equal(displayAuthor('QA123456alice'), 'alice');
    assert.equal(displayAuthor('q1bob'), 'bob');
    assert.equal(displayAuthor('abc1carol'), 'abc1carol', 'three letters are part of the handle');
    assert.equal(removalLine({ seq: 1, author: 'pat', deleted: true, deleted_by: 'pat' }), 'removed by author');
    assert.equal(removalLine({ seq: 1, author: 'pat', deleted: true, deleted_by: 'mia' }), 'removed by mod');
    assert.equal(removalLine({ seq: 1, author: 'pat', deleted: true }), 'removed by author');
    const meta = { slowmode_seconds: 0, owner: 'olga', roles: { olga: 'mod', mia: 'mod' } };
    assert.deepEqual(roleChip('olga', meta, true), { text: 'OWN', cls: 'own' });
    assert.deepEqual(roleChip('mia', meta, true), { text: 'MOD', cls: 'mod' });
    assert.equal(roleChip('moderator', meta, true), null);
    assert.deepEqual(roleChip('moderator', undefined, false), { text: 'MOD', cls: 'mod' });
    assert.equal(roleChip('olga', meta, false), null, 'mock mode knows only its moderator');
    assert.deepEqual([replyBadge(1), replyBadge(2), replyBadge(0)], ['💬 1 reply', '💬 2 replies', '💬 0 replies']);
  });

  test('slow mode counts from the latest own, undeleted post, rounding up', () => {
    const now = 1_000_000;
    const posts = [
      { seq: 1, author: 'me', ts: now - 10_000 },
      { seq: 2, author: 'me', ts: now - 40_000 },
      { seq: 3, author: 'me', ts: now - 1_000, deleted: true },
      { seq: 4, author: 'QA1me', ts: now },
      { seq: 5, author: 'you', ts: now },
    ];
    assert.equal(slowRemaining(posts, 'me', 30, now), 20);
    assert.equal(slowRemaining(posts, 'me', 30, now + 500), 20, 'part of a second counts as a second');
    assert.equal(slowRemaining(posts, 'me', 30, now + 25_000), 0);
    assert.equal(slowRemaining(posts, 'me', 0, now), 0);
    assert.equal(slowRemaining(posts, null, 30, now), 0);
    assert.equal(slowRemaining([{ seq: 1, author: 'me' }], 'me', 30, now), 0, 'no time, no countdown');
  });

  test('mentions: an at sign and 2 to 32 handle characters', () => {
    assert.deepEqual(mentionParts('hi @al and @x, mail a@bc!'), [
      { text: 'hi ', mention: false }, { text: '@al', mention: true }, { text: ' and @x, mail a', mention: false },
      { text: '@bc', mention: true }, { text: '!', mention: false },
    ]);
    assert.deepEqual(mentionParts('@' + 'a'.repeat(40)), [{ text: '@' + 'a'.repeat(32), mention: true }, { text: 'a'.repeat(8), mention: false }]);
    assert.deepEqual(mentionParts(''), []);
  });

  test('post times and the mock root', () => {
    assert.match(postTime(Date.UTC(2026, 2, 4, 12, 7)), /^Mar [45] \d\d:\d7$/);
    assert.equal(postTime(undefined), '');
    assert.equal(mockRootOf('/opt/vesk/veskchat'), '/opt/vesk');
    assert.equal(mockRootOf('/opt/vesk/veskchat/'), '/opt/vesk');
    assert.equal(mockRootOf('/opt/vesk/veskchat2'), '/opt/vesk/veskchat2');
    assert.equal(mockRootOf(null), '');
  });
});

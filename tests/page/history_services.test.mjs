// The history and groups services in node: what each sends to the host, how
// it shapes the reply (pages with the message ahead kept apart, a whole
// thread cut to the page asked for, lists as arrays, search results checked),
// and that a failure rejects with the host's own text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  conversationList, groupPage, searchHistory, threadPage, threadTail, windowOfReply,
} from '../../ui/services/history.js';
import { groupLeave, groupList, groupReceive, groupSend } from '../../ui/services/groups.js';
import { Failure, fakeBridge } from './lib/fake_bridge.mjs';

const TOOL = { me: 'alice', relay: 'http://relay', tallyd: 'http://tallyd' };
const m = (i) => ({ ts: i, text: 'm' + i });
const range = (a, b) => Array.from({ length: b - a }, (_, k) => m(a + k));

describe('windowOfReply', () => {
  const cases = [
    // name, [msgs, start, total, limit, before], want
    ['a page from the middle: its first is the one ahead', [range(10, 16), 10, 50, 5, 16],
      { msgs: range(11, 16), start: 11, total: 50, before: m(10) }],
    ['a page from the start has nothing ahead', [range(0, 5), 0, 50, 5, 5], { msgs: range(0, 5), start: 0, total: 50, before: null }],
    ['an empty thread', [[], 0, 0, 5, null], { msgs: [], start: 0, total: 0, before: null }],
    ['a whole thread without numbers: its tail is cut here', [range(0, 20), undefined, undefined, 5, null],
      { msgs: range(15, 20), start: 15, total: 20, before: m(14) }],
    ['a whole thread without numbers: the page before an index', [range(0, 20), undefined, undefined, 5, 8],
      { msgs: range(3, 8), start: 3, total: 20, before: m(2) }],
    ['a before past the end counts as the end', [range(0, 4), undefined, undefined, 5, 99],
      { msgs: range(0, 4), start: 0, total: 4, before: null }],
    ['a negative start is not believed', [range(0, 3), -1, 3, 5, null], { msgs: range(0, 3), start: 0, total: 3, before: null }],
    ['a total short of the page is not believed', [range(0, 8), 2, 5, 5, null],
      { msgs: range(3, 8), start: 3, total: 8, before: m(2) }],
    ['numbers that are no integers are not believed', [range(0, 3), '0', 3.5, 5, null],
      { msgs: range(0, 3), start: 0, total: 3, before: null }],
    ['msgs that are no list are none', [{ 0: m(0) }, 0, 0, 5, null], { msgs: [], start: 0, total: 0, before: null }],
  ];
  for (const [name, args, want] of cases) {
    test(name, () => assert.deepEqual(windowOfReply(.../** @type {[any, any, any, number, number | null]} */ (args)), want));
  }
});

describe('history service', () => {
  test('threadPage asks for one more than the page, before an index or the tail, and keeps the thread\'s fields', async () => {
    const calls = fakeBridge({
      read_history: (a) => ({ convos: [], thread: { peer: 'bob', convo_id: 'cv_bob', msgs: range(a.before - a.limit, a.before) }, start: a.before - a.limit, total: 200 }),
    });
    const got = await threadPage('alice', 'bob', 80, 100);
    assert.deepEqual(calls.map((c) => c.args), [{ me: 'alice', peer: 'bob', limit: 81, before: 100 }]);
    assert.deepEqual(got, { peer: 'bob', convo_id: 'cv_bob', msgs: range(20, 100), start: 20, total: 200, before: m(19) });
  });

  test('threadPage: the tail omits before, a negative before is 0, no thread is null, a failure keeps its text', async () => {
    /** @type {any} */
    let reply = { convos: [], thread: null };
    const calls = fakeBridge({ read_history: () => { if (reply instanceof Failure) throw reply; return reply; } });
    assert.equal(await threadPage('alice', 'nobody', 10), null);
    reply = { convos: [], thread: { peer: 'bob', msgs: range(0, 3) }, start: 0, total: 3 };
    assert.deepEqual((await threadPage('alice', 'bob', 10, -7)).msgs, range(0, 3));
    reply = { convos: [], thread: 'not a thread' };
    assert.equal(await threadPage('alice', 'bob', 10), null);
    assert.deepEqual(calls.map((c) => c.args), [
      { me: 'alice', peer: 'nobody', limit: 11 }, { me: 'alice', peer: 'bob', limit: 11, before: 0 }, { me: 'alice', peer: 'bob', limit: 11 },
    ]);
    reply = new Failure('failed', 'read_dir: Permission denied <b>');
    await assert.rejects(threadPage('alice', 'bob', 10), (e) => e === 'read_dir: Permission denied <b>');
  });

  test('threadTail folds the message ahead back in; no thread is an empty tail', async () => {
    /** @type {any} */
    let reply = { convos: [], thread: { peer: 'bob', msgs: range(89, 100) }, start: 89, total: 100 };
    fakeBridge({ read_history: () => reply });
    assert.deepEqual(await threadTail('alice', 'bob', 10), { msgs: range(89, 100), start: 89 });
    reply = { convos: [], thread: { peer: 'bob', msgs: range(0, 4) }, start: 0, total: 4 };
    assert.deepEqual(await threadTail('alice', 'bob', 10), { msgs: range(0, 4), start: 0 });
    reply = { convos: [], thread: null };
    assert.deepEqual(await threadTail('alice', 'bob', 10), { msgs: [], start: 0 });
  });

  test('groupPage reads the transcript by group id without a receive', async () => {
    const calls = fakeBridge({ read_history: (a) => ({ group_id: a.groupId, msgs: range(20, 31), start: 20, total: 300 }) });
    assert.deepEqual(await groupPage('alice', 'grp_1', 10, 31), { msgs: range(21, 31), start: 21, total: 300, before: m(20) });
    assert.deepEqual(await groupPage('alice', 'grp_1', 10), { msgs: range(21, 31), start: 21, total: 300, before: m(20) });
    assert.deepEqual(calls.map((c) => [c.name, c.args]), [
      ['read_history', { me: 'alice', groupId: 'grp_1', limit: 11, before: 31 }],
      ['read_history', { me: 'alice', groupId: 'grp_1', limit: 11 }],
    ]);
  });

  test('conversationList asks for no peer and answers an array whatever came', async () => {
    /** @type {any} */
    let reply = { convos: [{ peer: 'bob', count: 3 }], thread: null };
    const calls = fakeBridge({ read_history: () => reply });
    assert.deepEqual(await conversationList('alice'), [{ peer: 'bob', count: 3 }]);
    for (reply of [{ convos: 'no' }, null, 7]) assert.deepEqual(await conversationList('alice'), []);
    assert.deepEqual(calls[0].args, { me: 'alice', peer: null });
  });

  test('searchHistory keeps to a peer or a group when asked and keeps only results it can open', async () => {
    const good = { kind: 'direct', peer: 'bob', index: 4, ts: 9, snippet: 'x' };
    /** @type {any} */
    let reply = {
      results: [good, { kind: 'group', group_id: 'grp_1', index: 0 }, { kind: 'channel', peer: 'bob', index: 2 },
        { index: -1 }, { index: 1.5 }, { index: '3' }, null, 'row', { peer: 'bob' }],
      more: 1, partial: 0,
    };
    const calls = fakeBridge({ search_history: () => reply });
    const got = await searchHistory('alice', 'needle', 50);
    assert.deepEqual(got, {
      hits: [good, { kind: 'group', group_id: 'grp_1', index: 0 }, { kind: 'direct', peer: 'bob', index: 2 }],
      more: true, partial: false,
    });
    await searchHistory('alice', 'needle', 200, { peer: 'bob' });
    await searchHistory('alice', 'needle', 200, { groupId: 'grp_1' });
    assert.deepEqual(calls.map((c) => c.args), [
      { me: 'alice', query: 'needle', limit: 50 },
      { me: 'alice', query: 'needle', limit: 200, peer: 'bob' },
      { me: 'alice', query: 'needle', limit: 200, groupId: 'grp_1' },
    ]);
    reply = { results: 'none' };
    assert.deepEqual(await searchHistory('alice', 'x', 5), { hits: [], more: false, partial: false });
  });

  test('searchHistory rejects with the host\'s text', async () => {
    fakeBridge({ search_history: () => { throw new Failure('bad_input', 'query must be 1..200 characters'); } });
    await assert.rejects(searchHistory('alice', '', 5), (e) => e === 'query must be 1..200 characters');
  });
});

describe('groups service', () => {
  test('groupList sends the tool\'s arguments and answers an array whatever came', async () => {
    /** @type {any} */
    let reply = { ok: true, groups: [{ group_id: 'grp_1', name: 'Crew' }] };
    const calls = fakeBridge({ veskchat_groups: () => reply });
    assert.deepEqual(await groupList(TOOL), [{ group_id: 'grp_1', name: 'Crew' }]);
    for (reply of [{ ok: true, groups: {} }, null]) assert.deepEqual(await groupList(TOOL), []);
    assert.deepEqual(calls[0], { name: 'veskchat_groups', args: TOOL });
  });

  test('groupReceive asks for the tail with one more, answers the record, the notices as texts and the tail as a window', async () => {
    const rec = { ok: true, code: 0, stdout: '', notes: ['· carol joined', 7], group_id: 'grp_1', msgs: range(190, 201), start: 190, total: 201 };
    const calls = fakeBridge({ veskchat_grecv: () => rec });
    const got = await groupReceive(TOOL, 'grp_1', 10);
    assert.deepEqual(calls[0].args, { ...TOOL, groupId: 'grp_1', limit: 11 });
    assert.equal(got.record, rec);
    assert.deepEqual(got.notes, ['· carol joined', '7']);
    assert.deepEqual(got.tail, { msgs: range(191, 201), start: 191, total: 201, before: m(190) });
  });

  test('groupReceive of a tool that failed keeps its record; a host that answered the whole transcript is cut to the tail', async () => {
    const rec = { ok: false, code: 3, stdout: 'envelope failed verification', msgs: range(0, 30) };
    fakeBridge({ veskchat_grecv: () => rec });
    const got = await groupReceive(TOOL, 'grp_1', 10);
    assert.equal(got.record.code, 3);
    assert.deepEqual(got.notes, []);
    assert.deepEqual(got.tail, { msgs: range(20, 30), start: 20, total: 30, before: m(19) });
  });

  test('groupSend and groupLeave send what they are given and answer the tool\'s record; failures keep the host\'s text', async () => {
    const calls = fakeBridge({
      veskchat_gsend: () => ({ code: 0, ok: true, stdout: '✓ sent to group' }),
      veskchat_group_leave: () => { throw 'bad group id'; },
    });
    assert.deepEqual(await groupSend(TOOL, 'grp_1', 'hi <b>all</b>'), { code: 0, ok: true, stdout: '✓ sent to group' });
    await assert.rejects(groupLeave(TOOL, 'grp_1'), (e) => e === 'bad group id');
    assert.deepEqual(calls, [
      { name: 'veskchat_gsend', args: { ...TOOL, groupId: 'grp_1', text: 'hi <b>all</b>' } },
      { name: 'veskchat_group_leave', args: { ...TOOL, groupId: 'grp_1' } },
    ]);
  });
});

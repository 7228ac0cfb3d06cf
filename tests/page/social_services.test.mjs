// The social server's actions in node: the request each service function
// sends (method, path with its ids encoded, body) and the shape its reader
// gives the views, hostile replies included. No browser.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Failure, fakeBridge } from './lib/fake_bridge.mjs';
import {
  createdOf, pinsOf, presenceOf, reactedBy, reactionMapOf, searchHitsOf, threadOf, workspaceDetailOf, workspacesOf,
} from '../../ui/format/community_replies.js';
import {
  announcePresence, channelMeta, channelPins, createChannel, createWorkspace, joinWorkspace, pinPost, postThread, presence,
  react, reactionsOn, searchPosts, unpinPost, workspaceDetail, workspaceList,
} from '../../ui/services/social.js';

/** Markup a peer may put in any text: kept as data, the views escape it. */
const MARKUP = '<img src=x onerror=alert(1)>';

/**
 * A map the readers build, as a plain object for deepEqual.
 * @param {object} map
 * @returns {object}
 */
const plain = (map) => ({ ...map });

/**
 * The social commands answered by `reply` (one value, or a function of the
 * command and its args); the calls as [method, path, body].
 * @param {unknown} reply
 */
function server(reply) {
  const answer = (/** @type {string} */ name) => (/** @type {any} */ args) =>
    (typeof reply === 'function' ? reply(name, args) : reply);
  const calls = fakeBridge({ rerozoz_get: answer('GET'), rerozoz_post: answer('POST'), rerozoz_delete: answer('DELETE') });
  return {
    sent: () => calls.map((c) => {
      const method = { rerozoz_get: 'GET', rerozoz_post: 'POST', rerozoz_delete: 'DELETE' }[c.name];
      return c.name === 'rerozoz_get' ? [method, c.args.path] : [method, c.args.path, c.args.body];
    }),
  };
}

describe('what each action sends', () => {
  const cases = [
    ['the workspace list', () => workspaceList(), [['GET', '/workspaces']]],
    ['a workspace, its id encoded', () => workspaceDetail('ws/1?x'), [['GET', '/workspaces/ws%2F1%3Fx']]],
    ['a new workspace', () => createWorkspace({ name: 'plim', topic: 'hops', owner: 'alice' }),
      [['POST', '/workspaces', { name: 'plim', topic: 'hops', owner: 'alice' }]]],
    ['a join', () => joinWorkspace('ws_1', 'bob'), [['POST', '/workspaces/ws_1/join', { handle: 'bob' }]]],
    ['a channel outside any workspace', () => createChannel({ name: 'gas', topic: 't', creator: 'alice' }, null),
      [['POST', '/channels', { name: 'gas', topic: 't', creator_handle: 'alice' }]]],
    ['a channel in a workspace', () => createChannel({ name: 'gas', topic: '', creator: 'alice' }, 'ws 2'),
      [['POST', '/workspaces/ws%202/channels', { name: 'gas', topic: '', creator_handle: 'alice' }]]],
    ['a search in all channels', () => searchPosts('gas & fees', null), [['GET', '/search?q=gas%20%26%20fees']]],
    ['a search in a workspace', () => searchPosts('plim#1', 'ws_1'), [['GET', '/search?q=plim%231&workspace=ws_1']]],
    ['presence', () => presence(), [['GET', '/presence']]],
    ['a beacon', () => announcePresence('alice'), [['POST', '/presence', { handle: 'alice', status: 'online' }]]],
    ['a typing beacon', () => announcePresence('alice', 'bob'),
      [['POST', '/presence', { handle: 'alice', status: 'online', typing_to: 'bob' }]]],
    ['pins, the channel encoded', () => channelPins('a/../b'), [['GET', '/channels/a%2F..%2Fb/pins']]],
    ['a pin', () => pinPost('general', 'general:3', 'alice'),
      [['POST', '/channels/general/pins', { post_id: 'general:3', by: 'alice' }]]],
    ['an unpin', () => unpinPost('general', 'general:3'), [['DELETE', '/channels/general/pins', { post_id: 'general:3' }]]],
    ['a thread', () => postThread('general', 7), [['GET', '/channels/general/thread/7']]],
    ['reactions, the post id encoded', () => reactionsOn('general:7'), [['GET', '/reactions?post_id=general%3A7']]],
    ['a reaction added', () => react('general:7', '🔥', 'alice', true),
      [['POST', '/reactions', { post_id: 'general:7', emoji: '🔥', by: 'alice' }]]],
    ['a reaction taken back', () => react('general:7', '🔥', 'alice', false),
      [['DELETE', '/reactions', { post_id: 'general:7', emoji: '🔥', by: 'alice' }]]],
  ];
  for (const [name, run, want] of cases) {
    test(name, async () => {
      const s = server({});
      await /** @type {() => Promise<unknown>} */ (run)();
      assert.deepEqual(s.sent(), want);
    });
  }

  test('a channel record and its workspace are read with their ids encoded', async () => {
    const s = server((/** @type {string} */ _m, /** @type {any} */ a) =>
      (a.path.startsWith('/channels/') ? { workspace_id: 'w#1', slowmode_seconds: 30 } : { owner: 'alice', roles: { bob: 'mod' } }));
    const meta = await channelMeta('gen eral');
    assert.deepEqual(s.sent(), [['GET', '/channels/gen%20eral'], ['GET', '/workspaces/w%231']]);
    assert.deepEqual(meta, { slowmode_seconds: 30, owner: 'alice', roles: { bob: 'mod' } });
  });

  test('a failure rejects with the host\'s text, whatever its kind', async () => {
    for (const kind of ['failed', 'unreachable', 'timeout']) {
      server(() => { throw new Failure(kind, 'HTTP 404: no such workspace'); });
      await assert.rejects(workspaceDetail('ws_9'), (e) => e === 'HTTP 404: no such workspace');
      await assert.rejects(react('p:1', '👍', 'alice', true), (e) => e === 'HTTP 404: no such workspace');
      await assert.rejects(announcePresence('alice'), (e) => e === 'HTTP 404: no such workspace');
    }
  });

  test('the services hand back what their readers make of the reply', async () => {
    server({ workspaces: [{ workspace_id: 'ws_1', name: 'plim', members: ['alice', 3] }, { name: 'no id' }] });
    assert.deepEqual(await workspaceList(), [{ workspace_id: 'ws_1', name: 'plim', topic: '', owner: null, members: ['alice'], channels: [] }]);
    server({ workspace_id: 'ws_2' });
    assert.deepEqual(await createWorkspace({ name: 'plim', topic: '', owner: 'alice' }), { id: 'ws_2', name: 'plim' });
    server({ reactions: { '👍': { by: ['alice'], count: 1 } } });
    assert.deepEqual(plain(await reactionsOn('general:1')), { '👍': { by: ['alice'], count: 1 } });
    server({ count: 1, results: [{ channel_id: 'general', post_id: 'general:2', body: 'hi' }] });
    assert.equal((await searchPosts('hi', null)).results[0].channel_name, 'general');
  });
});

describe('workspace replies', () => {
  test('the list keeps entries with an id, each field of its type', () => {
    const res = {
      workspaces: [
        { workspace_id: 'ws_1', name: MARKUP, topic: 5, owner: 'alice', members: ['alice', null, 'bob'], channels: ['general', {}] },
        { workspace_id: 'ws_2' },
        { workspace_id: 7, name: 'number id' },
        null, 'ws_3', [],
      ],
    };
    assert.deepEqual(workspacesOf(res), [
      { workspace_id: 'ws_1', name: MARKUP, topic: '', owner: 'alice', members: ['alice', 'bob'], channels: ['general'] },
      { workspace_id: 'ws_2', name: 'ws_2', topic: '', owner: null, members: [], channels: [] },
    ]);
  });

  test('a list reply that is not a list gives none', () => {
    for (const res of [null, 'x', {}, { workspaces: {} }, { workspaces: 'ws_1' }]) assert.deepEqual(workspacesOf(res), [], JSON.stringify(res));
  });

  test('the detail: members, string roles and channels in the rail\'s shape', () => {
    const d = workspaceDetailOf({
      owner: 'alice', members: ['alice', 9, 'bob'], roles: { bob: 'mod', eve: { role: 'mod' }, dan: 1 },
      channels_meta: [
        { channel_id: 'general', name: '', topic: MARKUP, posts_count: 4, last_digest: { tx: 'tx1' } },
        { channel_id: 'ops', name: 'Ops', posts_count: '4', last_digest: 'tx2' },
        { name: 'no id' }, null,
      ],
    });
    assert.equal(d.owner, 'alice');
    assert.deepEqual(d.members, ['alice', 'bob']);
    assert.deepEqual(plain(d.roles), { bob: 'mod' });
    assert.deepEqual(d.channels, [
      { id: 'general', name: 'general', topic: MARKUP, posts: 4, digest_tx: 'tx1' },
      { id: 'ops', name: 'Ops', topic: '', posts: null, digest_tx: null },
    ]);
  });

  test('a detail reply of the wrong type is empty', () => {
    const d = workspaceDetailOf([1, 2]);
    assert.deepEqual({ ...d, roles: plain(d.roles) }, { owner: null, members: [], roles: {}, channels: [] });
  });

  test('a create answers its id and name, falling back to the name asked for', () => {
    const cases = [
      [{ workspace_id: 'ws_4', name: 'plim' }, { id: 'ws_4', name: 'plim' }],
      [{ workspace_id: 12 }, { id: '12', name: 'asked' }],
      [{ workspace_id: { x: 1 }, name: 3 }, { id: '', name: 'asked' }],
      [null, { id: '', name: 'asked' }],
    ];
    for (const [res, want] of cases) assert.deepEqual(createdOf(res, 'workspace_id', 'asked'), want, JSON.stringify(res));
    assert.deepEqual(createdOf({ channel_id: 'gas', name: MARKUP }, 'channel_id', 'gas'), { id: 'gas', name: MARKUP });
  });
});

describe('presence replies', () => {
  test('handles and typing marks, entries that are not objects dropped', () => {
    const p = presenceOf({
      handles: { alice: { status: 'online', seen_at: 1000, expires_at: 91000 }, bob: { status: 7, seen_at: '5' }, eve: 'online', dan: null },
      typing: { bob: { to: 'alice', seen_at: 2000 }, eve: { to: ['alice'] }, dan: 1 },
    });
    assert.deepEqual(plain(p.handles), {
      alice: { status: 'online', seen_at: 1000, expires_at: 91000 },
      bob: { status: '', seen_at: 0, expires_at: 0 },
    });
    assert.deepEqual(plain(p.typing), { bob: { to: 'alice', seen_at: 2000 }, eve: { to: '', seen_at: 0 } });
  });

  test('a handle named like an object\'s own member is not online', () => {
    const p = presenceOf({ handles: {}, typing: {} });
    for (const h of ['constructor', 'toString', '__proto__', 'hasOwnProperty']) {
      assert.equal(p.handles[h], undefined, h);
      assert.equal(p.typing[h], undefined, h);
    }
    const hostile = presenceOf(JSON.parse('{"handles": {"__proto__": {"status": "online"}}}'));
    assert.deepEqual(Object.keys(hostile.handles), ['__proto__']);
    assert.equal(hostile.handles.alice, undefined);
  });

  test('maps of the wrong type are empty', () => {
    for (const res of [null, [], { handles: ['alice'], typing: 'bob' }, { handles: 'x' }]) {
      const p = presenceOf(res);
      assert.deepEqual([Object.keys(p.handles), Object.keys(p.typing)], [[], []], JSON.stringify(res));
    }
  });
});

describe('thread, reaction, pin and search replies', () => {
  test('a thread: the parent and its replies, each post read field by field', () => {
    const t = threadOf({
      parent: { post_id: 'general:3', seq: 3, author: 'alice', body: MARKUP, ts: 1700000000000, sig_ok: true,
        reactions: { '🔥': { by: ['bob', 4], count: '2' }, '👍': 'x' } },
      replies: [{ seq: 4, author: 7, body: 9, name: 'a.png', sig_ok: false }, 'junk', null],
    });
    assert.deepEqual({ ...t.parent, reactions: plain(t.parent?.reactions ?? {}) }, {
      post_id: 'general:3', seq: 3, author: 'alice', body: MARKUP, name: '', ts: 1700000000000, sig_ok: true,
      reactions: { '🔥': { by: ['bob'], count: 2 } },
    });
    assert.equal(t.replies.length, 1);
    const r = t.replies[0];
    assert.deepEqual({ ...r, reactions: plain(r.reactions) },
      { post_id: '', seq: 4, author: '', body: null, name: 'a.png', ts: 0, sig_ok: false, reactions: {} });
  });

  test('a thread reply of the wrong shape has no parent and no replies', () => {
    for (const res of [null, 'x', { parent: 'p', replies: {} }, { parent: [1] }]) {
      assert.deepEqual(threadOf(res), { parent: null, replies: [] }, JSON.stringify(res));
    }
  });

  test('reactions: counts as numbers, handles only, and whether one is mine', () => {
    const map = reactionMapOf({ '👍': { by: ['alice', 'bob'], count: 2 }, '🔥': { by: 'alice', count: 'many' }, '🎯': 3 });
    assert.deepEqual(plain(map), { '👍': { by: ['alice', 'bob'], count: 2 }, '🔥': { by: [], count: 0 } });
    const cases = [['👍', 'alice', true], ['👍', 'carol', false], ['🔥', 'alice', false], ['🚀', 'alice', false], ['constructor', 'alice', false]];
    for (const [emoji, me, want] of cases) assert.equal(reactedBy(map, emoji, me), want, emoji + ' ' + me);
    assert.deepEqual(plain(reactionMapOf(undefined)), {});
  });

  test('pins keep entries with a post id, texts as data', () => {
    assert.deepEqual(pinsOf({
      pins: [
        { post_id: 'general:1', body: MARKUP, name: null, pinned_by: 'alice' },
        { post_id: 'general:2', body: 5, name: 'doc.pdf' },
        { body: 'no id' }, 'general:3', null,
      ],
    }), [
      { post_id: 'general:1', body: MARKUP, name: '', pinned_by: 'alice' },
      { post_id: 'general:2', body: null, name: 'doc.pdf', pinned_by: '' },
    ]);
    assert.deepEqual(pinsOf({ pins: 'general:1' }), []);
  });

  test('search hits: the server\'s count, else the hits counted', () => {
    const hit = { channel_id: 'general', channel_name: MARKUP, post_id: 'general:4', author: 'bob', ts: 5, body: 'gas', name: '', sig_ok: false };
    const cases = [
      ['a count given', { count: 9, results: [hit] }, 9],
      ['a count as text', { count: '3', results: [hit] }, 3],
      ['no count', { results: [hit, hit] }, 2],
      ['a count of the wrong type', { count: true, results: [hit] }, 1],
      ['a negative count', { count: -1, results: [] }, 0],
      ['an empty text', { count: '', results: [hit] }, 1],
    ];
    for (const [name, res, want] of cases) assert.equal(searchHitsOf(res).count, want, String(name));
    assert.deepEqual(searchHitsOf({ results: [hit] }).results, [hit]);
  });

  test('search hits of the wrong type: dropped or defaulted', () => {
    const found = searchHitsOf({ results: [{ channel_id: 4, body: ['x'], sig_ok: 'no' }, 'hit', null] });
    assert.deepEqual(found, {
      count: 1,
      results: [{ channel_id: '4', channel_name: '4', post_id: '', author: '', ts: 0, body: null, name: '', sig_ok: true }],
    });
    assert.deepEqual(searchHitsOf('nothing'), { count: 0, results: [] });
  });
});

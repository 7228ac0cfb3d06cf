// The chat and community services in node: what each sends to the host and
// how it shapes the answer, with a fake bridge instead of a browser.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import {
  chatAnchor, chatPay, chatRecv, chatSend, chatVerify, fileSend, filesRecv,
} from '../../ui/services/chat.js';
import { toolRun, verifyResult } from '../../ui/format/tool_run.js';
import {
  buyUnlock, channelDigest, channelList, channelMeta, channelPost, channelRead, listingsFor, messengerHome,
  publishingCaps, sendLocked,
} from '../../ui/services/social.js';

/** @type {Array<[string, any]>} */
let calls = [];
/** @type {(name: string, args: any) => any} */
let answer = () => ({});

/** A failure as the bridge carries it. */
class Failure {
  /** @param {string} kind @param {string} error */
  constructor(kind, error) { this.kind = kind; this.error = error; }
}

beforeEach(() => {
  calls = [];
  answer = () => ({});
  /** @type {any} */ (globalThis).window = {
    veskHost: {
      invoke: async (/** @type {string} */ name, /** @type {any} */ args) => {
        calls.push([name, args]);
        const v = answer(name, args);
        if (v instanceof Failure) throw v.error;
        return v;
      },
      attempt: async (/** @type {string} */ name, /** @type {any} */ args) => {
        calls.push([name, args]);
        const v = answer(name, args);
        return v instanceof Failure ? { ok: false, error: v.error, kind: v.kind } : { ok: true, value: v };
      },
    },
  };
});

const ARGS = { me: 'alice', relay: 'http://relay', tallyd: 'http://tallyd' };

describe('tool run records', () => {
  const cases = [
    ['null reply', null, { code: -1, ok: false, stdout: '', stderr: '', history_stamp: null }],
    ['a string', 'x', { code: -1, ok: false, stdout: '', stderr: '', history_stamp: null }],
    ['fields of the wrong type', { code: '0', ok: 'yes', stdout: 5, history_stamp: 3 },
      { code: -1, ok: false, stdout: '', stderr: '', history_stamp: null }],
    ['a whole record', { code: 0, ok: true, stdout: 'o', stderr: 'e', history_stamp: 's1', extra: 1 },
      { code: 0, ok: true, stdout: 'o', stderr: 'e', history_stamp: 's1', extra: 1 }],
  ];
  for (const [name, rec, want] of cases) {
    test(name, () => assert.deepEqual(toolRun(rec), want));
  }

  test('verify: the verified line, else the last line, else "failed"', () => {
    assert.deepEqual(verifyResult({ stdout: 'root ok\n✔ conversation verified (12)\n' }), { verified: true, detail: '' });
    assert.deepEqual(verifyResult({ stdout: 'checking\n✖ root differs  \n\n' }), { verified: false, detail: '✖ root differs' });
    assert.deepEqual(verifyResult(null), { verified: false, detail: 'failed' });
  });
});

describe('direct chat service', () => {
  test('receive asks every peer of one relay and keeps the stamp', async () => {
    answer = () => ({ code: 0, stdout: '', history_stamp: 'st-9' });
    const rec = await chatRecv(ARGS);
    assert.deepEqual(calls, [['chat_recv', { me: 'alice', peer: null, relay: 'http://relay', tallyd: 'http://tallyd' }]]);
    assert.equal(rec.history_stamp, 'st-9');
    assert.equal(rec.code, 0);
  });

  test('send, file send and files receive pass their arguments and keep a key change visible', async () => {
    answer = () => ({ code: 4, stderr: 'KEY CHANGED' });
    const sent = await chatSend(ARGS, 'bob', 'hi <b>');
    const file = await fileSend(ARGS, 'bob', '/tmp/a.png');
    const recv = await filesRecv(ARGS);
    assert.deepEqual(calls.map(([n, a]) => [n, a.to, a.text ?? a.path]), [
      ['chat_send', 'bob', 'hi <b>'], ['file_send', 'bob', '/tmp/a.png'], ['files_recv', undefined, undefined],
    ]);
    for (const r of [sent, file, recv]) assert.equal(r.code, 4);
  });

  test('a host failure rejects with the host text', async () => {
    answer = () => new Failure('unreachable', 'relay unreachable');
    await assert.rejects(chatSend(ARGS, 'bob', 'x'), (e) => e === 'relay unreachable');
    await assert.rejects(chatRecv(ARGS), (e) => e === 'relay unreachable');
  });

  test('pay is an outcome: the kind of a lost answer reaches the caller', async () => {
    answer = () => new Failure('outcome_unknown', 'no answer');
    assert.deepEqual(await chatPay(ARGS, 'bob', 250, 'tea'), { ok: false, error: 'no answer', kind: 'outcome_unknown' });
    assert.deepEqual(calls[0], ['chat_pay', { ...ARGS, to: 'bob', cents: 250, memo: 'tea' }]);
    answer = () => ({ code: 0, stdout: 'paid' });
    const ok = await chatPay(ARGS, 'bob', 250, 'tea');
    assert.equal(ok.ok && ok.value.stdout, 'paid');
  });

  test('anchor: the transaction and count, or the run text as the rejection', async () => {
    answer = () => ({ code: 0, stdout: 'anchored 7 messages · tx 0xabc123' });
    assert.deepEqual(await chatAnchor(ARGS, 'bob'), { tx: '0xabc123', count: 7 });
    answer = () => ({ code: 2, stderr: 'ledger said no', stdout: 'x' });
    await assert.rejects(chatAnchor(ARGS, 'bob'), (e) => e === 'ledger said no');
    answer = () => null;
    await assert.rejects(chatAnchor(ARGS, 'bob'), (e) => e === 'anchor failed');
  });

  test('verify reads the run', async () => {
    answer = () => ({ code: 1, stdout: 'mismatch at 3' });
    assert.deepEqual(await chatVerify(ARGS, 'bob'), { verified: false, detail: 'mismatch at 3' });
    assert.deepEqual(calls[0], ['chat_verify', { ...ARGS, to: 'bob' }]);
  });
});

describe('community service', () => {
  test('publishing tools: only a plain true counts, and a failed ask means none', async () => {
    answer = () => ({ dovovud: true, channels: 'yes', seal: 1 });
    assert.deepEqual(await publishingCaps(), { dovovud: true, channels: false, seal: false });
    answer = () => new Failure('unreachable', 'down');
    assert.deepEqual(await publishingCaps(), { dovovud: false, channels: false, seal: false });
  });

  test('channel list and posts come back as arrays; channels without an id are dropped', async () => {
    answer = (name) => name === 'veskch_list'
      ? { channels: [{ channel_id: 'general', posts_count: 3 }, {}, null] }
      : { posts: 'not a list' };
    const list = await channelList();
    assert.deepEqual(list.map((c) => [c.id, c.posts]), [['general', 3]]);
    assert.deepEqual(await channelRead('general'), []);
    answer = () => ({});
    assert.deepEqual(await channelList(), []);
  });

  test('a post sends replyTo only for a reply; a digest answers its transaction', async () => {
    answer = () => ({ stdout: 'anchored digest tx 0x' + 'ab'.repeat(16) });
    await channelPost('alice', 'general', 'hi');
    await channelPost('alice', 'general', 're', 4);
    assert.deepEqual(calls.map(([, a]) => a), [
      { me: 'alice', channel: 'general', text: 'hi' },
      { me: 'alice', channel: 'general', text: 're', replyTo: 4 },
    ]);
    assert.equal(await channelDigest('general'), '0x' + 'ab'.repeat(16));
    answer = () => null;
    assert.equal(await channelDigest('general'), null);
  });

  test('channel meta: slow mode and roles, none when the workspace read fails, null without the channel', async () => {
    const world = {
      '/channels/a': { workspace_id: 'w1', slowmode_seconds: 30 },
      '/workspaces/w1': { owner: 'carol', roles: { dave: 'mod' } },
      '/channels/b': { workspace_id: 'gone', slowmode_seconds: -5 },
      '/channels/c': { slowmode_seconds: 'x' },
    };
    answer = (name, args) => (args.path in world ? world[args.path] : new Failure('failed', '404'));
    assert.deepEqual(await channelMeta('a'), { slowmode_seconds: 30, owner: 'carol', roles: { dave: 'mod' } });
    assert.deepEqual(await channelMeta('b'), { slowmode_seconds: 0, owner: null, roles: {} });
    assert.deepEqual(await channelMeta('c'), { slowmode_seconds: 0, owner: null, roles: {} });
    assert.equal(await channelMeta('zzz'), null);
  });

  test('listings: defaults filled, entries without an id dropped', async () => {
    answer = () => ({ listings: [
      { listing_id: 'l1', title: '', price_cents: '250', preview_text: 3, seller_handle: 'bob' },
      { title: 'no id' }, null,
    ] });
    assert.deepEqual(await listingsFor('alice'), [
      { listing_id: 'l1', title: 'l1', price_cents: 250, preview_text: null, seller_handle: 'bob' },
    ]);
    answer = () => ({ listings: {} });
    assert.deepEqual(await listingsFor('alice'), []);
  });

  test('sealing and buying pass the price as cents; a lost buy answer keeps its kind', async () => {
    answer = () => ({});
    await sendLocked('alice', { to: 'bob', path: '/p', cents: 500, title: 't', preview: 'pv' });
    assert.deepEqual(calls[0], ['dovovud_send_locked',
      { me: 'alice', to: 'bob', path: '/p', priceCents: 500, title: 't', previewText: 'pv' }]);
    answer = () => new Failure('outcome_unknown', 'lost');
    assert.deepEqual(await buyUnlock('alice', 'l1', 500), { ok: false, error: 'lost', kind: 'outcome_unknown' });
    assert.deepEqual(calls[1], ['dovovud_buy_unlock', { me: 'alice', listingId: 'l1', priceCents: 500 }]);
  });

  test('the messenger home is a string or null', async () => {
    answer = () => ({ home: '/h/veskchat' });
    assert.equal(await messengerHome(), '/h/veskchat');
    answer = () => ({ home: 7 });
    assert.equal(await messengerHome(), null);
  });
});

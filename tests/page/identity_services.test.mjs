// The vault, passkey, contacts and files services and the vault readers, in
// node without a browser: a fake host answers by command name, so each case
// shows which command and arguments a service sends and how it reads the reply.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  passkeyLine, phraseWords, readToolRun, readUnlockVerdict, readVaultStatus, readVaultVerdict, vaultLine,
} from '../../ui/format/vault_format.js';
import {
  createAccount, earlyVaultStatus, exportIdentity, importIdentityContainer, importIdentityJson, listIdentities,
  myIdCode, newPhrase, recoverOver, toolHome, vaultLock, vaultStatus, vaultStatusOrNull, vaultUnlock,
} from '../../ui/services/vault.js';
import { pk, pkCredentialIds, pkRefresh, pkRemove, pkSetRequired } from '../../ui/services/passkeys.js';
import { acceptInvite, createInvite, listContacts, pinByCode } from '../../ui/services/contacts.js';
import { fileEntries, filesCapable, listFiles, pickFile, receiveFiles, runExport, sendFile } from '../../ui/services/files.js';
import { serviceStatus } from '../../ui/services/market.js';
import { Failure, fakeBridge } from './lib/fake_bridge.mjs';

describe('vault replies read', () => {
  test('a status with its members typed, unknown members kept', () => {
    assert.deepEqual(readVaultStatus({ vault_exists: true, vaulted: ['alice', 7], iters: '200000', cooldown_remaining_s: 12, path: '/v' }),
      { vault_exists: true, vaulted: ['alice', '7'], unsealed: [], iters: 200000, cooldown_remaining_s: 12, path: '/v' });
    for (const reply of [null, 'vault', [], { vault_exists: 'yes', cooldown_remaining_s: -3, vaulted: 'alice' }]) {
      const s = readVaultStatus(reply);
      assert.equal(s.vault_exists, false, JSON.stringify(reply));
      assert.deepEqual([s.vaulted, s.unsealed, s.cooldown_remaining_s], [[], [], 0], JSON.stringify(reply));
    }
  });

  test('the drawer line', () => {
    const cases = [
      [{}, 'no vault yet — set an app password to encrypt keys at rest'],
      [{ vault_exists: true, vaulted: ['a', 'b'], iters: 200000 }, 'vault ON · 2 sealed · iters 200000'],
      [{ vault_exists: true, vaulted: ['a'], unsealed: ['a', 'b'], iters: 9 }, 'vault ON · 1 sealed · iters 9 · unsealed now: a, b'],
    ];
    for (const [reply, want] of cases) assert.equal(vaultLine(readVaultStatus(reply)), want);
  });

  test('an unlock verdict in the order the lock screen tells it', () => {
    const cases = [
      [{ ok: true, passkey_required: true }, { outcome: 'passkey_required' }],
      [{ ok: true }, { outcome: 'unlocked' }],
      // The last wrong password locks out: the lock-out is told.
      [{ ok: false, bad_password: true, locked_out: true, cooldown_remaining_s: 60 }, { outcome: 'locked_out', cooldown: 60 }],
      [{ ok: false, bad_password: true, attempts_remaining: 2 }, { outcome: 'bad_password', attemptsLeft: 2, cooldown: 0 }],
      [{ ok: false, bad_password: true, attempts_remaining: 'x', cooldown_remaining_s: '30' }, { outcome: 'bad_password', attemptsLeft: 0, cooldown: 30 }],
      [{ ok: false, error: 'no vault on this device' }, { outcome: 'refused', error: 'no vault on this device' }],
      [null, { outcome: 'refused', error: 'unlock failed' }],
      [{ ok: 'true' }, { outcome: 'refused', error: 'unlock failed' }],
    ];
    for (const [reply, want] of cases) assert.deepEqual(readUnlockVerdict(reply), want, JSON.stringify(reply));
  });

  test('a seal verdict: done and refused only when the tool says so', () => {
    const cases = [
      [{ ok: true, sealed: ['a'] }, { done: true, refused: false, error: '' }],
      [{ ok: false, error: 'password too short' }, { done: false, refused: true, error: 'password too short' }],
      [{ ok: false }, { done: false, refused: true, error: '' }],
      [{ sealed: [] }, { done: false, refused: false, error: '' }],
      [null, { done: false, refused: false, error: '' }],
    ];
    for (const [reply, want] of cases) assert.deepEqual(readVaultVerdict(reply), want, JSON.stringify(reply));
  });

  test('a tool run: stderr before stdout, trimmed; ok only when true', () => {
    assert.deepEqual(readToolRun({ ok: false, stderr: ' boom \n', stdout: 'out' }), { ok: false, text: 'boom' });
    assert.deepEqual(readToolRun({ ok: false, stderr: '  ', stdout: ' said\n' }), { ok: false, text: 'said' });
    assert.deepEqual(readToolRun({ ok: 1, stderr: 7 }), { ok: false, text: '' });
    assert.deepEqual(readToolRun(undefined), { ok: false, text: '' });
  });

  test('phrase words and the passkey line', () => {
    assert.deepEqual(phraseWords({ mnemonic: '  a b\n c ' }), ['a', 'b', 'c']);
    assert.deepEqual(phraseWords({ mnemonic: 12 }), ['12']);
    assert.deepEqual(phraseWords(null), []);
    const now = 1_700_000_000_000;
    assert.equal(passkeyLine([{ id: 'k', name: 'yubi', alg: -8, last_used_ts: now / 1000 - 120 }], now),
      'passkey ON · yubi · EdDSA · last used 2m');
    assert.equal(passkeyLine([{ id: 'k', alg: -7 }, { id: 'l' }, { id: 'm' }], now),
      'passkey ON · platform authenticator · ES256 · +2 more · never used yet');
  });
});

describe('vault service', () => {
  test('status, unlock and seal send their commands and read the answers', async () => {
    const calls = fakeBridge({
      vault_status: () => ({ vault_exists: true, vaulted: ['alice'], iters: 5 }),
      vault_unlock: ({ password }) => (password === 'right' ? { ok: true } : { ok: false, bad_password: true, attempts_remaining: 4 }),
      vault_lock: () => ({ ok: true }),
    });
    assert.equal((await vaultStatus()).vault_exists, true);
    assert.deepEqual(await vaultUnlock('right'), { outcome: 'unlocked' });
    assert.deepEqual(await vaultUnlock('wrong'), { outcome: 'bad_password', attemptsLeft: 4, cooldown: 0 });
    assert.deepEqual(await vaultLock(null), { done: true, refused: false, error: '' });
    assert.deepEqual(calls.map((c) => [c.name, c.args]), [
      ['vault_status', {}], ['vault_unlock', { password: 'right' }], ['vault_unlock', { password: 'wrong' }],
      ['vault_lock', { password: null }]]);
  });

  test('a failed call rejects with the host\'s text; the status read that may fail gives null', async () => {
    fakeBridge({ vault_status: () => { throw new Failure('tool_failed', 'vault tool not found'); } });
    await assert.rejects(vaultStatus(), (e) => e === 'vault tool not found');
    assert.equal(await vaultStatusOrNull(), null);
  });

  test('the early status answer is taken once, then asked again', async () => {
    const calls = fakeBridge({ vault_status: () => ({ vault_exists: false }) });
    /** @type {any} */ (globalThis).window.veskEarly = { vault_status: Promise.resolve({ vault_exists: true, vaulted: 'x' }) };
    assert.deepEqual(await earlyVaultStatus(), { vault_exists: true, vaulted: [], unsealed: [], iters: 0, cooldown_remaining_s: 0 });
    assert.equal(calls.length, 0);
    assert.equal((await earlyVaultStatus()).vault_exists, false);
    assert.equal(calls.length, 1);
  });

  test('identities: the list as handles, a phrase of twelve words or a refusal', async () => {
    let phrase = 'w '.repeat(12);
    fakeBridge({ list_identities: () => ['alice', 3], seed_mnemonic: () => ({ mnemonic: phrase }) });
    assert.deepEqual(await listIdentities(), ['alice', '3']);
    assert.equal((await newPhrase()).length, 12);
    phrase = 'w '.repeat(11);
    await assert.rejects(newPhrase(), /could not generate a mnemonic/);
    fakeBridge({ list_identities: () => ({ not: 'a list' }) });
    assert.deepEqual(await listIdentities(), []);
  });

  test('making an identity: a handle already here is told apart from other refusals', async () => {
    const replies = [
      [{ ok: true, stdout: 'created' }, { ok: true, text: 'created', exists: false }],
      [{ ok: false, stderr: "identity 'alice' already exists on this device" },
        { ok: false, text: "identity 'alice' already exists on this device", exists: true }],
      [{ ok: false, stderr: 'keyserver refused' }, { ok: false, text: 'keyserver refused', exists: false }],
    ];
    for (const [reply, want] of replies) {
      const calls = fakeBridge({ account_create: () => reply });
      const args = { handle: 'alice', mnemonic: 'a b', relay: 'r', tallyd: 't' };
      assert.deepEqual(await createAccount(args), want);
      assert.deepEqual(calls[0].args, args);
    }
  });

  test('recovering over an identity runs the chat tool\'s forced recover', async () => {
    const calls = fakeBridge({ veskchat_cli: () => ({ ok: false, stdout: 'no' }) });
    assert.deepEqual(await recoverOver({ handle: 'bob', words: ['a', 'b'], relay: 'r', tallyd: 't' }), { ok: false, text: 'no' });
    assert.deepEqual(calls[0].args, { args: ['recover', 'bob', 'a', 'b', '--force'], me: null, relay: 'r', tallyd: 't' });
  });

  test('imports and exports: a refusal in the reply rejects with the tool\'s words', async () => {
    fakeBridge({
      import_identity_json: ({ text }) => (text === 'named' ? { handle: 'carol' } : {}),
      import_identity_container: ({ password }) =>
        (password === 'right' ? { ok: true, handle: 'dave' } : { ok: false, error: 'wrong export password or damaged container' }),
      export_identity: ({ password }) => (password === 'right' ? { out_path: '/d/x.vesk' } : { ok: false, error: "identity 'a' is sealed" }),
    });
    assert.equal(await importIdentityJson('named'), 'carol');
    assert.equal(await importIdentityJson('anon'), null);
    assert.equal(await importIdentityContainer('/p', 'right'), 'dave');
    await assert.rejects(importIdentityContainer('/p', 'wrong'), /wrong export password or damaged container/);
    assert.equal(await exportIdentity('a', 'right'), '/d/x.vesk');
    await assert.rejects(exportIdentity('a', 'wrong'), /identity 'a' is sealed/);
  });

  test('the plim code and the tool home', async () => {
    fakeBridge({ my_id_code: ({ me }) => (me === 'a' ? { code: 'PLIM-1' } : 'nonsense'), veskchat_home_info: () => ({}) });
    assert.deepEqual(await myIdCode('a'), { code: 'PLIM-1' });
    assert.equal(await myIdCode('b'), null);
    assert.equal(await toolHome(), '');
  });
});

describe('passkey store changes', () => {
  test('remove stops at the first refusal; require is sent as given', async () => {
    const calls = fakeBridge({
      webauthn_remove: ({ credentialId }) => { if (credentialId === 'k2') throw new Failure('refused', 'fresh assertion required'); },
      webauthn_set_require: () => ({ ok: true }),
    });
    await assert.rejects(pkRemove(['k1', 'k2', 'k3']), (e) => e === 'fresh assertion required');
    await pkSetRequired(true);
    assert.deepEqual(calls.map((c) => [c.name, c.args]), [
      ['webauthn_remove', { credentialId: 'k1' }], ['webauthn_remove', { credentialId: 'k2' }],
      ['webauthn_set_require', { require: true }]]);
  });

  test('the enrolled ids come from the last state read', async () => {
    fakeBridge({ webauthn_state: () => ({ enrolled: true, credentials: [{ id: 'a' }, { id: 'b' }] }) });
    await pkRefresh();
    assert.deepEqual(pkCredentialIds(), ['a', 'b']);
    fakeBridge({ webauthn_state: () => { throw 'store damaged'; } });
    await pkRefresh();
    assert.equal(pk.state, null);
    assert.deepEqual(pkCredentialIds(), []);
  });
});

describe('contacts service', () => {
  test('the list keeps only objects; a failure rejects with the host\'s text', async () => {
    fakeBridge({ list_contacts: () => [{ handle: 'a' }, null, 'b', [], { handle: 'c' }] });
    assert.deepEqual(await listContacts('me'), [{ handle: 'a' }, [], { handle: 'c' }]);
    fakeBridge({ list_contacts: () => ({ handle: 'a' }) });
    assert.deepEqual(await listContacts('me'), []);
    fakeBridge({ list_contacts: () => { throw 'no identity'; } });
    await assert.rejects(listContacts('me'), (e) => e === 'no identity');
  });

  test('an invite accepted gives the printed fingerprint; a failed run its words', async () => {
    const runs = [
      [{ code: 0, stdout: 'pinned @bob fingerprint: ab12 ok' }, 'ab12'],
      [{ code: 0, stdout: 'pinned' }, '?'],
    ];
    for (const [run, want] of runs) {
      fakeBridge({ invite_accept: () => run });
      assert.equal(await acceptInvite({ me: 'a', uri: 'u', force: false, relay: 'r', tallyd: 't' }), want);
    }
    const failures = [
      [{ code: 2, stderr: 'bad signature', stdout: 'x' }, 'bad signature'],
      [{ code: 1, stdout: 'expired' }, 'expired'],
      [{ code: 1 }, 'accept failed'],
      [null, 'accept failed'],
    ];
    for (const [run, want] of failures) {
      fakeBridge({ invite_accept: () => run });
      await assert.rejects(acceptInvite({ me: 'a', uri: 'u', force: false, relay: 'r', tallyd: 't' }), (e) => e === want);
    }
  });

  test('a pin and an invite as text', async () => {
    fakeBridge({
      contact_pin_code: () => ({ code: 12, fingerprint: null, already: 1 }),
      invite_create: () => ({ uri: 'veskchat://invite/x', qr_data_url: 'data:image/png;base64,AA' }),
    });
    assert.deepEqual(await pinByCode({ me: 'a', peer: 'b', relay: 'r' }), { code: '12', fingerprint: '', already: true });
    assert.deepEqual(await createInvite({ me: 'a', relay: 'r', tallyd: 't' }),
      { uri: 'veskchat://invite/x', qr: 'data:image/png;base64,AA', fingerprint: '' });
  });
});

describe('files service', () => {
  test('capability: a failed check is not capable', async () => {
    fakeBridge({ files_capable: () => ({ capable: 1 }) });
    assert.equal(await filesCapable(), true);
    fakeBridge({ files_capable: () => { throw new Failure('tool_failed', 'chat tool missing'); } });
    assert.equal(await filesCapable(), false);
  });

  test('receiving: a failed run is judged by the relay probe\'s kind', async () => {
    const args = { me: 'a', relay: 'http://relay', tallyd: 't' };
    const cases = [
      ['fetched', () => ({ ok: true }), () => { throw new Error('not probed'); }, { ok: true, value: true }, ['files_recv']],
      ['run failed, relay answers', () => ({ ok: false }), () => ({ ok: true }), { ok: true, value: false }, ['files_recv', 'relay_probe']],
      ['run failed, relay unreachable', () => { throw new Failure('timeout', 'run timed out'); },
        () => { throw new Failure('unreachable', 'http://relay unreachable'); },
        { ok: false, error: 'http://relay unreachable', kind: 'unreachable' }, ['files_recv', 'relay_probe']],
    ];
    for (const [name, recv, probe, want, asked] of cases) {
      const calls = fakeBridge({ files_recv: recv, relay_probe: probe });
      assert.deepEqual(await receiveFiles(args), want, name);
      assert.deepEqual(calls.map((c) => c.name), asked, name);
      if (asked.length > 1) assert.deepEqual(calls[1].args, { url: 'http://relay' }, name);
    }
  });

  test('the received list keeps objects only', async () => {
    assert.deepEqual(fileEntries({ entries: [{ name: 'a' }, 3, null, { name: 'b' }] }), [{ name: 'a' }, { name: 'b' }]);
    assert.deepEqual(fileEntries({ entries: 'x' }), []);
    assert.deepEqual(fileEntries(null), []);
    fakeBridge({ files_list: () => { throw 'list failed'; } });
    await assert.rejects(listFiles('a'), (e) => e === 'list failed');
  });

  test('sending: the tool\'s output, or its words when the run failed', async () => {
    fakeBridge({ file_send: ({ path }) => (path === '/ok' ? { ok: true, stdout: 'sent fid_1' } : { ok: false, stderr: '', stdout: 'too big' }) });
    const args = { me: 'a', to: 'b', relay: 'r', tallyd: 't' };
    assert.equal(await sendFile({ ...args, path: '/ok' }), 'sent fid_1');
    await assert.rejects(sendFile({ ...args, path: '/big' }), (e) => e === 'too big');
  });

  test('the open dialog and the exports as outcomes', async () => {
    const calls = fakeBridge({
      pick_file: ({ kind }) => (kind === 'image' ? { path: '/p/a.png' } : { path: null }),
      export_transcript: () => ({ saved: true, name: 'bob.txt' }),
      export_activity: () => { throw new Failure('refused', 'ledger said no'); },
    });
    assert.deepEqual(await pickFile('image'), { ok: true, value: '/p/a.png' });
    assert.deepEqual(await pickFile('any'), { ok: true, value: '' });
    assert.deepEqual(calls[0].args, { kind: 'image' });
    assert.deepEqual(await runExport('export_transcript', { me: 'a' }), { ok: true, value: { saved: true, name: 'bob.txt' } });
    assert.deepEqual(await runExport('export_activity', {}), { ok: false, error: 'ledger said no', kind: 'refused' });
    fakeBridge({ export_transcript: () => ({ saved: false }), pick_file: () => { throw new Failure('failed', 'no window'); } });
    assert.deepEqual(await runExport('export_transcript', {}), { ok: true, value: { saved: false, name: null } });
    assert.deepEqual(await pickFile('any'), { ok: false, error: 'no window', kind: 'failed' });
  });
});

describe('the health pills\' status read', () => {
  test('each service up with its info or down with why; a failed call keeps its kind', async () => {
    const calls = fakeBridge({
      svc_status: () => ({ tallyd: { ok: true, info: { service: 'tallyd' } }, relay: { ok: false, error: 'refused' }, market: 'junk' }),
    });
    const urls = { tallyd: 'http://t', relay: 'http://r', market: 'http://m' };
    assert.deepEqual(await serviceStatus(urls), {
      ok: true,
      value: { tallyd: { ok: true, info: { service: 'tallyd' } }, relay: { ok: false, error: 'refused' }, market: { ok: false, error: 'down' } },
    });
    assert.deepEqual(calls[0].args, urls);
    fakeBridge({ svc_status: () => { throw new Failure('bad_input', 'svc_status: tallyd must be a string'); } });
    assert.deepEqual(await serviceStatus(urls), { ok: false, error: 'svc_status: tallyd must be a string', kind: 'bad_input' });
  });
});

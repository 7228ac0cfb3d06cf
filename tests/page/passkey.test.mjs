// Passkeys end to end: Chromium's virtual authenticator (DevTools WebAuthn
// domain) creates and uses real platform credentials on the development
// server's page; the page hands the results to the host as base64url under
// the camelCase argument keys; the host enrols, verifies, and gates
// vault_unlock on a fresh assertion.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, stat, symlink, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { CONTEXT_OPTIONS } from './lib/browser.mjs';
import { launchChromium, startDevServer } from './lib/devserver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const siblings = resolve(here, '../../siblings/veskchat');
const PASSWORD = 'correct horse battery';

let work;
let home;
let server;
let chromium;
let page;

before(async () => {
  work = await mkdtemp(join(tmpdir(), 'vesk-passkey-e2e-'));
  // A chat-tool home whose tools are the reference stand-ins and whose data stays in the temp dir.
  home = join(work, 'veskchat');
  await mkdir(join(home, 'data'), { recursive: true });
  for (const name of ['veskchat.py', 'vault.py', 'vclib']) await symlink(join(siblings, name), join(home, name));
  server = await startDevServer({ VESKCHAT_HOME: home, VESKCHAT_PYTHON: '/usr/bin/python3' });
  chromium = await launchChromium();
  page = await chromium.browser.newPage(CONTEXT_OPTIONS);
  await page.goto(server.url, { waitUntil: 'load' });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: {
      protocol: 'ctap2',
      transport: 'internal',
      hasResidentKey: true,
      hasUserVerification: true,
      isUserVerified: true,
      automaticPresenceSimulation: true,
    },
  });
});

after(async () => {
  await chromium?.close();
  await server?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

/** Runs a host command from the page; resolves {ok, value} or {ok: false, error}. */
async function invoke(name, args = {}) {
  return page.evaluate(async ([n, a]) => {
    try {
      return { ok: true, value: await window.veskHost.invoke(n, a) };
    } catch (e) {
      return { ok: false, error: e };
    }
  }, [name, args]);
}

// The page-side enrolment: create a credential and pass it on as pkEnroll does.
async function enrol(algs) {
  return page.evaluate(async (algorithms) => {
    const u8b64u = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    const b64uU8 = (text) => Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
    const utf8b64u = (text) => u8b64u(new TextEncoder().encode(text));
    const { challenge } = await window.veskHost.invoke('webauthn_challenge', {});
    const cred = await navigator.credentials.create({
      publicKey: {
        challenge: b64uU8(challenge),
        rp: { id: location.hostname, name: 'Vesk Wallet' },
        user: { id: crypto.getRandomValues(new Uint8Array(16)), name: 'veskwallet:local', displayName: 'Vesk Wallet — local' },
        pubKeyCredParams: algorithms.map((alg) => ({ type: 'public-key', alg })),
        authenticatorSelection: { authenticatorAttachment: 'platform', userVerification: 'required', residentKey: 'preferred' },
        attestation: 'none',
        timeout: 60000,
      },
    });
    const args = {
      credentialId: u8b64u(cred.rawId),
      attestationObject: u8b64u(cred.response.attestationObject),
      clientDataJson: utf8b64u(new TextDecoder().decode(cred.response.clientDataJSON)),
      name: null,
    };
    try {
      return { ok: true, value: await window.veskHost.invoke('webauthn_register', args), args };
    } catch (e) {
      return { ok: false, error: e, args };
    }
  }, algs);
}

// The page-side assertion, as pkAssert does; `ids` are the enrolled credential ids.
async function assertPasskey(ids) {
  return page.evaluate(async (credentialIds) => {
    const u8b64u = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    const b64uU8 = (text) => Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
    const utf8b64u = (text) => u8b64u(new TextEncoder().encode(text));
    const { challenge } = await window.veskHost.invoke('webauthn_challenge', {});
    const got = await navigator.credentials.get({
      publicKey: {
        challenge: b64uU8(challenge),
        rpId: location.hostname,
        allowCredentials: credentialIds.map((id) => ({ type: 'public-key', id: b64uU8(id) })),
        userVerification: 'required',
        timeout: 60000,
      },
    });
    const args = {
      credentialId: u8b64u(got.rawId),
      authenticatorData: u8b64u(got.response.authenticatorData),
      clientDataJson: utf8b64u(new TextDecoder().decode(got.response.clientDataJSON)),
      signature: u8b64u(got.response.signature),
    };
    try {
      return { ok: true, value: await window.veskHost.invoke('webauthn_verify', args), args };
    } catch (e) {
      return { ok: false, error: e, args };
    }
  }, ids);
}

const GATED = {
  ok: false,
  passkey_required: true,
  error: 'passkey assertion required before password unlock (Settings → Security)',
};

test('enrolment, assertion and the gate on vault_unlock', async () => {
  const initial = await invoke('webauthn_state');
  assert.equal(initial.ok, true);
  assert.equal(initial.value.enrolled, false);
  assert.equal(initial.value.require_passkey, true);
  assert.equal(initial.value.path, join(home, 'data', 'webauthn.json'));

  const setup = await invoke('vault_setup', { password: PASSWORD });
  assert.equal(setup.ok, true, setup.error);
  assert.equal(setup.value.ok, true, JSON.stringify(setup.value));

  // Page order ES256 then EdDSA: the authenticator picks ES256.
  const es = await enrol([-7, -8]);
  assert.equal(es.ok, true, es.error);
  assert.deepEqual(es.value, { ok: true, alg: -7, fmt: 'none', enrolled: true, require_passkey: true });
  const store = JSON.parse(await readFile(join(home, 'data', 'webauthn.json'), 'utf8'));
  assert.deepEqual(Object.keys(store), ['version', 'require_passkey', 'credentials']);
  assert.equal(store.credentials[0].origin, server.origin);
  assert.equal(store.credentials[0].rp_id, 'localhost');
  assert.equal((await stat(join(home, 'data', 'webauthn.json'))).mode & 0o777, 0o600);

  // Required and not fresh: the vault tool is not even asked.
  assert.deepEqual((await invoke('vault_unlock', { password: PASSWORD })).value, GATED);

  const first = await assertPasskey([es.args.credentialId]);
  assert.equal(first.ok, true, first.error);
  assert.equal(first.value.ok, true);
  assert.equal(first.value.ttl_s, 120);
  assert.equal((await invoke('webauthn_state')).value.fresh_assertion, true);

  // The same assertion again: its challenge is spent.
  const replay = await invoke('webauthn_verify', first.args);
  assert.deepEqual(replay, { ok: false, error: 'challenge not recognized / expired — request a new one (webauthn_challenge)' });

  const unlocked = await invoke('vault_unlock', { password: PASSWORD });
  assert.equal(unlocked.ok, true, unlocked.error);
  assert.equal(unlocked.value.ok, true, JSON.stringify(unlocked.value));
  assert.equal(unlocked.value.passkey_required, undefined);

  // A successful unlock spends the freshness: the next one is gated again.
  assert.equal((await invoke('webauthn_state')).value.fresh_assertion, false);
  assert.deepEqual((await invoke('vault_unlock', { password: PASSWORD })).value, GATED);
});

test('a second passkey only after a fresh assertion; the require flag goes off only after one too', async () => {
  const enrolled = (await invoke('webauthn_state')).value.credentials.map((c) => c.id);
  assert.equal(enrolled.length, 1);
  const early = await enrol([-8]);
  assert.deepEqual({ ok: early.ok, error: early.error }, {
    ok: false,
    error: "prove it's you first: run a passkey assertion (fresh within the last 120s) before adding another passkey",
  });
  assert.deepEqual((await invoke('webauthn_set_require', { require: false })), {
    ok: false,
    error: "prove it's you first: run a passkey assertion (fresh within the last 120s) before turning the passkey requirement off",
  });
  assert.equal((await invoke('webauthn_state')).value.credentials.length, 1);
  assert.equal((await invoke('webauthn_state')).value.require_passkey, true);

  const asserted = await assertPasskey(enrolled);
  assert.equal(asserted.ok, true, asserted.error);
  assert.deepEqual((await invoke('webauthn_set_require', { require: false })).value, { ok: true, require_passkey: false });
  assert.deepEqual((await invoke('webauthn_set_require', { require: true })).value, { ok: true, require_passkey: true });
});

test('an EdDSA passkey, its last use recorded, and removal after a fresh assertion', async () => {
  const existing = (await invoke('webauthn_state')).value.credentials.map((c) => c.id);
  assert.equal((await assertPasskey(existing)).ok, true);
  const ed = await enrol([-8]);
  assert.equal(ed.ok, true, ed.error);
  assert.equal(ed.value.alg, -8);

  const state = (await invoke('webauthn_state')).value;
  assert.equal(state.credentials.length, 2);
  const ids = state.credentials.map((c) => c.id);
  assert.ok(ids.includes(ed.args.credentialId));

  // A successful unlock spends the freshness, so removal asks for presence again.
  assert.equal((await invoke('vault_unlock', { password: PASSWORD })).value.ok, true);

  const removeFirst = await invoke('webauthn_remove', { credentialId: ids[0] });
  assert.deepEqual(removeFirst, {
    ok: false,
    error: "prove it's you first: run a passkey assertion (fresh within the last 120s) before removing",
  });

  const asserted = await assertPasskey([ed.args.credentialId]);
  assert.equal(asserted.ok, true, asserted.error);
  const stored = JSON.parse(await readFile(join(home, 'data', 'webauthn.json'), 'utf8'));
  const edStored = stored.credentials.find((c) => c.id === ed.args.credentialId);
  assert.ok(edStored.last_used_ts > 0);

  assert.deepEqual((await invoke('webauthn_remove', { credentialId: ids[0] })).value, { ok: true, enrolled: true });
  assert.deepEqual((await invoke('webauthn_remove', { credentialId: ids[1] })).value, { ok: true, enrolled: false });
  const after = (await invoke('webauthn_state')).value;
  assert.equal(after.enrolled, false);
  assert.equal(after.require_passkey, true);

  // With nothing enrolled the password alone unlocks again.
  const unlocked = await invoke('vault_unlock', { password: PASSWORD });
  assert.equal(unlocked.value.ok, true, JSON.stringify(unlocked.value));
});

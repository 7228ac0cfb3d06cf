// The settings drawer against a fake host: fields from the settings, the
// save rules, the vault and paths lines, the Security card in each passkey
// state (and without WebAuthn), the require box, and the export card.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { callNames, eventually, openPage, pageRig, until } from './shell_harness.mjs';
import { fakeVaultHost } from './lock_fake_vault.mjs';
import { shotPath } from './lock_shots.mjs';

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const TWO_KEYS = {
  enrolled: true,
  require_passkey: false,
  credentials: [
    // Five minutes before each read, not before the file loaded: a slow run must not age it.
    { id: 'AAAAAAAAAAAAAAAAAAAA', name: 'laptop', alg: -8, created_ts: 1, get last_used_ts() { return Math.floor(Date.now() / 1000) - 300; } },
    { id: 'BBBBBBBBBBBBBBBBBBBB', name: 'phone', alg: -7, created_ts: 2, last_used_ts: 0 },
  ],
};

/**
 * Waits until the drawer is open and in place: its slide (when the system
 * allows motion) has ended, so what is visible in it can be read.
 * @param {import('playwright-core').Page} page
 */
const drawerInPlace = (page) => page.waitForFunction(() => {
  const drawer = /** @type {HTMLElement} */ (document.getElementById('drawer'));
  const cs = getComputedStyle(drawer);
  return drawer.classList.contains('open') && cs.visibility === 'visible' && cs.transform === 'none';
});

/** Opens the page unlocked (no vault) with the drawer open and in place. */
async function openDrawer(rig, opts = {}) {
  const { host, passkey } = fakeVaultHost({ exists: false, ...opts });
  const opened = await openPage(rig.browser.context, rig.server.url,
    { host, settings: JSON.stringify({ me: 'alice', ...(opts.settings || {}) }), ...(opts.page || {}) });
  await opened.page.click('#btn-account');
  await drawerInPlace(opened.page);
  await until(async () => (await opened.page.textContent('#pk-info')) !== 'checking passkey support…');
  return { ...opened, passkey };
}

/**
 * Stands in for the platform authenticator: navigator.credentials.get answers
 * or declines as window.__pk.answer says, and both calls are counted. The
 * host side is the fake's, so the bytes only need the right shapes.
 */
async function stubAuthenticator(page, answer) {
  await page.evaluate((first) => {
    const pk = { answer: first, asked: [], created: 0 };
    window.__pk = pk;
    const buf = (bytes) => new Uint8Array(bytes).buffer;
    const clientData = (type) => new TextEncoder().encode(JSON.stringify({ type })).buffer;
    navigator.credentials.get = async (options) => {
      const ids = options.publicKey.allowCredentials.map((c) => Array.from(new Uint8Array(c.id)));
      pk.asked.push(ids);
      if (pk.answer !== 'accept') throw new DOMException('The operation either timed out or was not allowed.', 'NotAllowedError');
      return { rawId: buf(ids[0]), response: { authenticatorData: buf([1, 2, 3]), clientDataJSON: clientData('webauthn.get'), signature: buf([4, 5]) } };
    };
    navigator.credentials.create = async () => {
      pk.created += 1;
      return { rawId: buf([7, 7, pk.created]), response: { attestationObject: buf([8, 8]), clientDataJSON: clientData('webauthn.create') } };
    };
  }, answer);
}

/**
 * Waits until the page has the answer to every host call it made: after a
 * toast the card is read again, and the next step must not race that read
 * (no test here holds a call back).
 * @param {import('playwright-core').Page} page
 */
const hostIdle = (page) => until(() => page.evaluate(() => window.__veskFakeHostWaiting() === 0));

const authenticatorLog = (page) => page.evaluate(() => ({ asked: window.__pk.asked, created: window.__pk.created }));
const setAnswer = (page, answer) => page.evaluate((a) => { window.__pk.answer = a; }, answer);

/** Host commands behind the stub: challenges, assertions and enrolments into `passkey`. */
function passkeyCommands(passkey) {
  return {
    webauthn_challenge: () => ({ challenge: 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8', ttl_s: 120 }),
    webauthn_verify: () => ({ ok: true, verified_at: 1, ttl_s: 120 }),
    webauthn_register: ({ credentialId }) => {
      passkey.credentials.push({ id: credentialId, name: 'platform authenticator', alg: -7, created_ts: 3, last_used_ts: 0 });
      passkey.enrolled = true;
      return { ok: true, alg: -7, fmt: 'none', enrolled: true, require_passkey: passkey.require_passkey };
    },
    webauthn_set_require: ({ require }) => {
      passkey.require_passkey = require;
      return { ok: true, require_passkey: require };
    },
  };
}

const toastOf = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  return { text: t.textContent, kind: t.classList.contains('err') ? 'err' : t.classList.contains('okay') ? 'okay' : '' };
});
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')));

describe('settings drawer', () => {
  const rig = pageRig();

  test('opens filled from the settings, with the vault line, the paths line and the export label', async () => {
    let statusCalls = 0;
    const { page, problems } = await openDrawer(rig, {
      settings: { tallyd: 'http://127.0.0.1:9999', relays: ['http://a:1', 'http://b:2'], relay: 'http://a:1', autolock_min: 9, rerozoz_mode: 'mock' },
      over: {
        list_identities: () => ['alice', 'bob'],
        // Unprotected at boot (so the main view opens), a vault by the time the drawer asks.
        vault_status: () => (++statusCalls === 1 ? { vault_exists: false }
          : { vault_exists: true, vaulted: ['alice', 'bob'], unsealed: ['alice'], iters: 200000 }),
      },
    });
    assert.equal(await page.inputValue('#set-tallyd'), 'http://127.0.0.1:9999');
    assert.equal(await page.inputValue('#set-relays'), 'http://a:1\nhttp://b:2');
    assert.equal(await page.inputValue('#set-autolock'), '9');
    assert.equal(await page.inputValue('#set-mode'), 'mock');
    await eventually(() => page.$$eval('#set-me option', (os) => os.map((o) => [o.value, o.textContent])), [['alice', '@alice'], ['bob', '@bob']]);
    assert.equal(await page.inputValue('#set-me'), 'alice');
    await eventually(() => page.textContent('#set-vault-line'), 'vault ON · 2 sealed · iters 200000 · unsealed now: alice');
    await eventually(() => page.textContent('#set-paths'), 'veskchat: /home/u/veskchat');
    await eventually(() => page.textContent('#btn-export'), 'Export @alice → ~/Downloads');
    assert.equal(await page.textContent('#pk-info'), 'no passkey enrolled — add one to gate unlock with a fingerprint / face / PIN');
    await eventually(() => page.isVisible('#btn-pk-add'), true);
    assert.equal(await page.isVisible('#btn-pk-remove'), false);
    assert.equal(await page.isDisabled('#pk-require'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('tool and service text with markup is shown as text', async () => {
    const { page } = await openDrawer(rig, {
      over: {
        list_identities: () => ['alice', HOSTILE],
        veskchat_home_info: () => ({ home: HOSTILE }),
        vault_status: () => { throw HOSTILE; },
      },
    });
    await eventually(() => page.textContent('#set-paths'), 'veskchat: ' + HOSTILE);
    await eventually(() => page.textContent('#set-vault-line'), 'vault unavailable: ' + HOSTILE);
    await eventually(() => page.$$eval('#set-me option', (os) => os.map((o) => o.textContent)), ['@alice', '@' + HOSTILE]);
    assert.equal(await page.$$eval('#drawer img', (imgs) => imgs.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.close();
  });

  const saves = [
    ['relays deduplicated, schemeless lines dropped; auto-lock 0 becomes 5',
      { relays: 'http://r1:8830/\nhttp://r1:8830\nr2.example:8830\n  https://r3:1  ', autolock: '0', mode: 'real', tallyd: ' http://t:1/ ' },
      { relays: ['http://r1:8830', 'https://r3:1'], relay: 'http://r1:8830', autolock_min: 5, rerozoz_mode: 'real', tallyd: 'http://t:1' }],
    ['an all-invalid list falls back to the default relay; 121 becomes 5; an empty URL its default',
      { relays: 'ftp://x\nnot a url', autolock: '121', mode: 'auto', tallyd: '' },
      { relays: ['http://127.0.0.1:8830'], relay: 'http://127.0.0.1:8830', autolock_min: 5, rerozoz_mode: 'auto', tallyd: 'http://127.0.0.1:8823' }],
    ['1 and 120 minutes are kept', { relays: 'http://r:1', autolock: '1', mode: 'mock', tallyd: 'http://t' },
      { relays: ['http://r:1'], relay: 'http://r:1', autolock_min: 1, rerozoz_mode: 'mock', tallyd: 'http://t' }],
    ['120 minutes are kept', { relays: 'http://r:1', autolock: '120', mode: 'mock', tallyd: 'http://t' },
      { relays: ['http://r:1'], relay: 'http://r:1', autolock_min: 120, rerozoz_mode: 'mock', tallyd: 'http://t' }],
  ];
  for (const [name, form, want] of saves) {
    test(`save: ${name}`, async () => {
      const { page } = await openDrawer(rig, { over: { list_identities: () => ['alice', 'bob'] } });
      await page.fill('#set-relays', form.relays);
      await page.fill('#set-tallyd', form.tallyd);
      await page.evaluate((v) => { document.getElementById('set-autolock').value = v; }, form.autolock);
      await page.selectOption('#set-mode', form.mode);
      await page.selectOption('#set-me', 'bob');
      await page.click('#btn-save-settings');
      const s = await stored(page);
      assert.deepEqual({ relays: s.relays, relay: s.relay, autolock_min: s.autolock_min, rerozoz_mode: s.rerozoz_mode, tallyd: s.tallyd }, want);
      assert.equal(s.me, 'bob');
      assert.deepEqual(await toastOf(page), { text: 'settings saved', kind: 'okay' });
      assert.equal(await page.evaluate(() => document.getElementById('drawer').classList.contains('open')), false);
      await until(async () => (await page.textContent('#ac-handle')) === '@bob');
      await page.close();
    });
  }

  test('two passkeys: the info line names the first, counts the other, and its last use', async () => {
    const { page } = await openDrawer(rig, { passkey: TWO_KEYS });
    await eventually(() => page.textContent('#pk-info'), 'passkey ON · laptop · EdDSA · +1 more · last used 5m');
    // The card is written in one step: with its line there, the rest is too.
    assert.equal(await page.getAttribute('#pk-info', 'class'), 'dim small okay');
    assert.equal(await page.textContent('#pk-hint'), 'require OFF: the passkey is offered on the lock screen but the password alone still unlocks');
    await eventually(() => page.isVisible('#btn-pk-remove'), true);
    assert.equal(await page.isVisible('#btn-pk-add'), false);
    assert.equal(await page.isChecked('#pk-require'), false);
    assert.equal(await page.isDisabled('#pk-require'), false);
    await page.close();
  });

  test('the require box saves its state, and goes back when the host refuses', async () => {
    let refuse = false;
    const passkey = { ...TWO_KEYS, credentials: [{ ...TWO_KEYS.credentials[1] }] };
    const { page, calls } = await openDrawer(rig, {
      passkey,
      over: {
        ...passkeyCommands(passkey),
        webauthn_set_require: ({ require }) => {
          if (refuse) throw 'no passkey enrolled yet (Settings → Security → Add passkey)';
          passkey.require_passkey = require;
          return { ok: true, require_passkey: require };
        },
      },
    });
    await stubAuthenticator(page, 'accept');
    assert.equal(await page.textContent('#pk-info'), 'passkey ON · phone · ES256 · never used yet');
    await page.check('#pk-require');
    await until(async () => (await toastOf(page)).text === 'passkey now REQUIRED for unlock');
    assert.deepEqual(calls.filter((c) => c.name === 'webauthn_set_require').map((c) => c.args), [{ require: true }]);
    await until(async () => (await page.textContent('#pk-hint')).startsWith('require ON'));
    assert.equal(await page.textContent('#pk-hint'), 'require ON: a fresh assertion (120 s window) must precede every password unlock');
    await page.uncheck('#pk-require');
    await until(async () => (await toastOf(page)).text === 'password fallback re-enabled');
    assert.equal((await authenticatorLog(page)).asked.length, 1, 'unticking proved presence first');
    await eventually(() => page.textContent('#pk-hint'), 'require OFF: the passkey is offered on the lock screen but the password alone still unlocks');
    refuse = true;
    await page.click('#pk-require');
    await until(async () => (await toastOf(page)).kind === 'err');
    assert.equal((await toastOf(page)).text, 'no passkey enrolled yet (Settings → Security → Add passkey)');
    assert.equal(await page.isChecked('#pk-require'), false);
    await hostIdle(page);
    assert.equal(await page.isChecked('#pk-require'), false, 'the card read afterwards agrees');
    await page.close();
  });

  test('unticking the require box asks for the passkey first; a declined prompt keeps it required', async () => {
    const passkey = { enrolled: true, require_passkey: true, credentials: [{ ...TWO_KEYS.credentials[0], id: 'AQID' }] };
    const { page, calls } = await openDrawer(rig, { passkey, over: passkeyCommands(passkey) });
    await stubAuthenticator(page, 'decline');
    assert.equal(await page.isChecked('#pk-require'), true);

    // A click, not uncheck(): the box is ticked again as soon as the prompt is
    // declined, which can be before uncheck() looks at it.
    await page.click('#pk-require');
    await until(async () => (await toastOf(page)).kind === 'err');
    assert.deepEqual(await toastOf(page),
      { text: 'passkey not confirmed — require stays ON: The operation either timed out or was not allowed.', kind: 'err' });
    assert.deepEqual((await authenticatorLog(page)).asked, [[[1, 2, 3]]], 'the enrolled credential was asked for');
    assert.equal(await page.isChecked('#pk-require'), true);
    assert.equal(passkey.require_passkey, true);
    assert.deepEqual(callNames(calls).filter((n) => n === 'webauthn_set_require' || n === 'webauthn_verify'), []);
    assert.equal(await page.textContent('#pk-hint'), 'require ON: a fresh assertion (120 s window) must precede every password unlock');
    // The card is read again after the refusal; the next press must not race that read.
    await hostIdle(page);
    assert.equal(await page.isChecked('#pk-require'), true);

    await setAnswer(page, 'accept');
    await page.uncheck('#pk-require');
    await until(async () => (await toastOf(page)).text === 'password fallback re-enabled');
    const order = callNames(calls).filter((n) => n === 'webauthn_set_require' || n === 'webauthn_verify');
    assert.deepEqual(order, ['webauthn_verify', 'webauthn_set_require']);
    assert.equal(passkey.require_passkey, false);
    await eventually(() => page.textContent('#pk-hint'), 'require OFF: the passkey is offered on the lock screen but the password alone still unlocks');

    // Turning it back on asks for nothing.
    await page.check('#pk-require');
    await until(async () => (await toastOf(page)).text === 'passkey now REQUIRED for unlock');
    assert.equal((await authenticatorLog(page)).asked.length, 2);
    assert.equal(passkey.require_passkey, true);
    await page.close();
  });

  test('"Add passkey": the first enrolment asks nothing; with one already enrolled the passkey is asked first', async () => {
    const passkey = { enrolled: false, require_passkey: true, credentials: [] };
    const { page, calls } = await openDrawer(rig, { passkey, over: passkeyCommands(passkey) });
    await stubAuthenticator(page, 'decline');
    await page.click('#btn-pk-add');
    await until(async () => (await toastOf(page)).kind === 'okay');
    assert.equal((await toastOf(page)).text, 'passkey enrolled — unlock is gated by your platform authenticator');
    assert.deepEqual(await authenticatorLog(page), { asked: [], created: 1 });
    assert.equal(passkey.credentials.length, 1);
    const enrolledCard = 'passkey ON · platform authenticator · ES256 · never used yet';
    await eventually(() => page.textContent('#pk-info'), enrolledCard);

    // The card still offers "Add passkey" when a passkey was enrolled elsewhere
    // after it was drawn (onboarding, another window): the press proves presence first.
    // Each reopening follows the card's own read after the last press (the
    // enrolled card is drawn), and the host has enrolled again only once the
    // new card is drawn: no read of the card is in flight when it changes.
    const reopen = async () => {
      await page.click('#btn-drawer-close');
      passkey.enrolled = false;
      const enrolled = passkey.credentials.splice(0);
      await page.click('#btn-account');
      await until(async () => (await page.textContent('#pk-info')).startsWith('no passkey enrolled'));
      passkey.credentials.push(...enrolled);
      passkey.enrolled = true;
    };
    await reopen();
    await page.evaluate(() => { document.getElementById('toast').className = ''; });
    await page.click('#btn-pk-add');
    await until(async () => (await toastOf(page)).kind === 'err');
    assert.equal((await toastOf(page)).text,
      'passkey not confirmed — no passkey added: The operation either timed out or was not allowed.');
    assert.equal((await authenticatorLog(page)).created, 1, 'no credential was made');
    assert.equal(passkey.credentials.length, 1);
    assert.equal(callNames(calls).filter((n) => n === 'webauthn_register').length, 1);
    await eventually(() => page.textContent('#pk-info'), enrolledCard);

    await setAnswer(page, 'accept');
    await reopen();
    await page.evaluate(() => { document.getElementById('toast').className = ''; });
    await page.click('#btn-pk-add');
    await until(async () => (await toastOf(page)).kind === 'okay');
    assert.equal((await toastOf(page)).text, 'passkey enrolled — unlock is gated by your platform authenticator');
    const log = await authenticatorLog(page);
    assert.equal(log.asked.length, 2);
    assert.equal(log.created, 2);
    const tail = callNames(calls).filter((n) => ['webauthn_verify', 'webauthn_register'].includes(n)).slice(-2);
    assert.deepEqual(tail, ['webauthn_verify', 'webauthn_register']);
    assert.equal(passkey.credentials.length, 2);
    await page.close();
  });

  test('export: a short password never reaches the host; a refusal and a success are told apart', async () => {
    let verdict = { ok: false, error: "identity 'alice' is sealed — unlock the vault first" };
    const { page, calls } = await openDrawer(rig, {
      over: { export_identity: () => verdict },
    });
    await page.fill('#export-pw', 'seven77');
    await page.press('#export-pw', 'Enter');
    assert.deepEqual(await toastOf(page), { text: 'export password: min 8 chars', kind: 'err' });
    assert.ok(!callNames(calls).includes('export_identity'));
    await page.fill('#export-pw', 'eight888');
    await page.click('#btn-export');
    await until(async () => (await toastOf(page)).text.startsWith('identity'));
    assert.deepEqual(await toastOf(page), { text: "identity 'alice' is sealed — unlock the vault first", kind: 'err' });
    assert.equal(await page.inputValue('#export-pw'), '');
    const out = '/home/someone/Downloads/vesk-identity-alice-1765789200.enc.json';
    verdict = { ok: true, handle: 'alice', out_path: out };
    await page.fill('#export-pw', 'eight888');
    await page.click('#btn-export');
    await until(async () => (await toastOf(page)).text.startsWith('exported'));
    assert.deepEqual(await toastOf(page), { text: 'exported → ' + out.slice(0, 52) + '…', kind: 'okay' });
    assert.deepEqual(calls.filter((c) => c.name === 'export_identity').map((c) => c.args),
      [{ handle: 'alice', password: 'eight888' }, { handle: 'alice', password: 'eight888' }]);
    const kept = await page.evaluate(() => JSON.stringify({ ...localStorage }) + document.documentElement.outerHTML);
    assert.ok(!kept.includes('eight888'));
    await page.close();
  });

  test('axe finds no serious or critical problem in the open drawer; screenshot', async () => {
    let statusCalls = 0;
    const { page } = await openDrawer(rig, {
      passkey: TWO_KEYS,
      over: { vault_status: () => (++statusCalls === 1 ? { vault_exists: false } : { vault_exists: true, vaulted: ['alice'], unsealed: [], iters: 200000 }) },
    });
    await until(async () => (await page.textContent('#set-paths')) !== '');
    const result = await axeResult(page, '#drawer');
    const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(bad.map((v) => v.id + ': ' + v.nodes.map((n) => n.target).join(' ')), []);
    await page.screenshot({ path: await shotPath('drawer-1280x800.png') });
    await page.evaluate(() => { document.getElementById('drawer-body').scrollTop = 10000; });
    await page.screenshot({ path: await shotPath('drawer-scrolled-1280x800.png') });
    await page.close();
  });
});

describe('settings drawer without WebAuthn', () => {
  const rig = pageRig();

  test('the Security card says passkeys are unavailable, offers no button and disables the box', async () => {
    await rig.browser.context.addInitScript(() => { delete window.PublicKeyCredential; });
    const { page } = await openDrawer(rig, { passkey: TWO_KEYS });
    assert.equal(await page.textContent('#pk-info'), 'passkeys unavailable here — password lock remains');
    const origin = new URL(rig.server.url).origin;
    assert.equal(await page.textContent('#pk-hint'), `this webview (${origin}) does not expose WebAuthn · no platform authenticator found` +
      ' — upgrade path: a WebKitGTK build with WebAuthn (libfido2) enabled (README § v7)');
    assert.equal(await page.isVisible('#btn-pk-add'), false);
    assert.equal(await page.isDisabled('#pk-require'), true);
    await page.close();
  });
});

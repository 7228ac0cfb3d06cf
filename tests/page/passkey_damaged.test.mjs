// A passkey store the host cannot read, as the page shows it: the lock screen
// says so (as an error, with the host's way out) instead of a password-only
// layout, the host's refusal of the password is shown as it comes, and the
// settings drawer's Security card offers nothing that would write the store.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { eventually, openPage, pageRig } from './shell_harness.mjs';
import { fakeVaultHost, RIGHT } from './lock_fake_vault.mjs';

// The host's words, with a hostile path: the page must show it as text.
const DAMAGE = 'passkey store "/home/u/<img src=x onerror="window.__pwned=1">/webauthn.json" is damaged ' +
  '(not valid JSON: syntax error): nothing is unlocked or changed until it is repaired or moved aside — close the ' +
  'app, move webauthn.json aside (or fix it), then unlock with the vault password and enrol the passkey again';
const DAMAGED = { damaged: true, error: DAMAGE, enrolled: null, require_passkey: null, credentials: [] };

/** The fake vault behind a host that refuses the password while the store is damaged. */
function damagedHost(opts = {}) {
  return fakeVaultHost({
    passkey: { ...DAMAGED },
    ...opts,
    over: {
      vault_unlock: () => ({ ok: false, passkey_store_damaged: true, error: DAMAGE }),
      webauthn_set_require: () => { throw DAMAGE; },
      ...(opts.over || {}),
    },
  });
}

const textOf = (page, selector) => page.evaluate((s) => {
  const el = document.querySelector(s);
  return el && !(/** @type {HTMLElement} */ (el).hidden) ? { text: el.textContent, err: el.classList.contains('err') } : null;
}, selector);

describe('damaged passkey store', () => {
  const rig = pageRig();

  test('the lock screen shows the damage as an error and the password refusal as the host words it', async () => {
    const { host } = damagedHost();
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, { host });
    await eventually(() => textOf(page, '#lock-pk-note'), { text: DAMAGE, err: true });
    assert.equal(await page.isVisible('#btn-lock-passkey'), false);
    assert.equal(await page.isVisible('#lock-pw'), true);

    await page.fill('#lock-pw', RIGHT);
    await page.press('#lock-pw', 'Enter');
    await eventually(() => textOf(page, '#lock-msg'), { text: DAMAGE, err: true });
    assert.equal(await page.isVisible('#lock-screen'), true, 'the refusal keeps the wallet locked');
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).__pwned), undefined);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('once the file is moved aside the lock screen is the plain password one again', async () => {
    const { host, passkey } = damagedHost();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host });
    await eventually(() => textOf(page, '#lock-pk-note'), { text: DAMAGE, err: true });
    Object.assign(passkey, { damaged: false, error: undefined, enrolled: false, require_passkey: true });
    await page.evaluate(() => import('./views/lock.js').then((m) => m.pkApplyLockUi()));
    await eventually(() => textOf(page, '#lock-pk-note'), null);
    await page.close();
  });

  test('the drawer says the store is damaged, shows where and the way out, and offers no change', async () => {
    const { host } = damagedHost({ exists: false });
    const { page } = await openPage(rig.browser.context, rig.server.url,
      { host, settings: JSON.stringify({ me: 'alice' }) });
    await page.click('#btn-account');
    await eventually(() => textOf(page, '#pk-info'), {
      text: 'passkey store damaged — unlock and passkey changes are refused until it is repaired or moved aside',
      err: true,
    });
    assert.equal(await page.textContent('#pk-hint'), DAMAGE);
    assert.equal(await page.isVisible('#btn-pk-add'), false);
    assert.equal(await page.isVisible('#btn-pk-remove'), false);
    assert.equal(await page.isDisabled('#pk-require'), true);
    assert.equal(await page.isChecked('#pk-require'), false);
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).__pwned), undefined);
    await page.close();
  });
});

// Failures the identity views used to drop: each is now told where the person looks.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, pageRig, until } from './shell_harness.mjs';
import { fakeVaultHost } from './lock_fake_vault.mjs';

const toastOf = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  return { text: t.textContent, kind: t.classList.contains('err') ? 'err' : t.classList.contains('okay') ? 'okay' : '' };
});

describe('identity views tell their failures', () => {
  const rig = pageRig();

  test('"set an app password" from the unprotected lock screen toasts why when onboarding cannot load', async () => {
    const { host } = fakeVaultHost({ exists: false });
    const { page, route } = await openPage(rig.browser.context, rig.server.url, { host });
    assert.equal(route, 'main');
    const onboarding = '**/views/onboarding.js';
    await page.route(onboarding, (r) => r.abort());
    try {
      await page.click('#btn-lock-now');
      await page.click('#btn-lock-set-pw');
      await until(async () => (await toastOf(page)).kind === 'err');
      const told = await toastOf(page);
      assert.match(told.text, /onboarding\.js/, 'the toast names what failed to load');
      // The lock screen went away as before; the app is usable and nothing else opened.
      assert.equal(await page.isHidden('#lock-screen'), true);
      assert.equal(await page.isHidden('#onboard'), true);
    } finally {
      await page.unroute(onboarding);
      await page.close();
    }
  });
});

// Importing an identity end to end: an identity made and exported on one
// machine (reference chat and vault tools) becomes the identity of a second
// machine through its encrypted container, and of a third through its JSON
// file, each through the onboarding import step.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { until } from './shell_harness.mjs';
import { clearToast, NEED_DEVSERVER, nextToast, openApp, startStack } from './lock_stack.mjs';

const EXPORT_PASSWORD = 'export-pass-99';

const steps = (page) => page.evaluate(() => [...document.querySelectorAll('#onboard .ob-step')].filter((s) => !s.hidden).map((s) => s.id));
const onStep = (page, id, limitMs = 90000) => until(async () => (await steps(page)).join() === id, limitMs);
const readJson = async (path) => JSON.parse(await readFile(path, 'utf8'));
const kept = (page) => page.evaluate(() => JSON.stringify({ ...localStorage }) + document.documentElement.outerHTML +
  [...document.querySelectorAll('input, textarea')].map((e) => e.value).join('\n'));

describe('onboarding import end to end', { skip: NEED_DEVSERVER }, () => {
  let stack;
  let exported = '';
  let identityJson = '';
  let firstCode = '';

  before(async () => {
    stack = await startStack();
    const first = await stack.serve();
    const host = first.server.invoke;
    const { mnemonic } = await host('seed_mnemonic');
    const made = await host('account_create', { handle: 'alice', mnemonic, relay: stack.relay.url, tallyd: stack.ledger.url });
    assert.equal(made.ok, true, made.stderr);
    exported = (await host('export_identity', { handle: 'alice', password: EXPORT_PASSWORD })).out_path;
    identityJson = await readFile(join(first.home, 'data/identities/alice.json'), 'utf8');
    firstCode = JSON.parse(identityJson).id_code;
  });
  after(async () => { await stack?.stop(); });

  test('another machine imports the encrypted export; a third imports the identity JSON', async () => {
    assert.ok(exported && identityJson, 'needs the export from the first test');
    for (const kind of ['container', 'json']) {
      const machine = await stack.serve();
      const { page } = await openApp(stack, machine.server.url);
      await onStep(page, 'ob-welcome');
      await page.click('#ob-go-import');
      if (kind === 'container') {
        await page.fill('#ob-import-path', exported);
        await page.fill('#ob-import-pw', 'not the export password');
        await clearToast(page);
        await page.click('#ob-import-go');
        assert.equal(await nextToast(page, 'err'), 'wrong export password or damaged container');
        await onStep(page, 'ob-import');
        await page.fill('#ob-import-pw', EXPORT_PASSWORD);
      } else {
        await page.fill('#ob-import-json', identityJson);
      }
      await page.click('#ob-import-go');
      await onStep(page, 'ob-password');
      await page.check('#ob-skip');
      await page.click('#ob-finish');
      await onStep(page, 'ob-success');
      await until(async () => (await page.textContent('#ob-code')) === firstCode, 15000);
      assert.equal(await page.isVisible('#ob-passkey'), false, 'no passkey offer without a password');
      const ident = await readJson(join(machine.home, 'data/identities/alice.json'));
      assert.ok(ident.ed25519_priv && ident.x25519_priv, `${kind}: the private keys arrived`);
      await page.click('#ob-enter');
      await page.waitForSelector('#onboard', { state: 'hidden' });
      await until(async () => (await page.textContent('#ac-handle')) === '@alice', 15000);
      const all = await kept(page);
      assert.ok(!all.includes(EXPORT_PASSWORD));
      assert.ok(!all.includes(ident.ed25519_priv), 'the pasted private key outlived its step');
      await page.close();
    }
  });
});

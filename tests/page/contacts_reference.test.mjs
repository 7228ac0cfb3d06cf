// The contacts tab end to end: the real page on the development server, the
// host's contact and invite commands, the reference chat tool, relay with its
// keyserver, ledger and chain. Two identities resolve and accept each other.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { openAs, settingsFor, stackRig } from './lib/contacts_stack.mjs';
import { shotPath } from './lib/contacts_fake.mjs';
import { until } from './shell_harness.mjs';

const result = (page) => page.evaluate(() => {
  const el = document.getElementById('resolve-result');
  return { text: el.textContent, cls: el.className };
});

/** The contact rows: [chip text, handle line, meta]. */
const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#contacts-list .ct-row')].map((r) =>
  [r.querySelector('.src-chip').textContent, r.querySelector('.ct-who').textContent, r.querySelector('.ct-meta').textContent]));

/** The host's own code and fingerprint for a local identity. */
const idCode = (page, me) => page.evaluate((h) => window.veskHost.invoke('my_id_code', { me: h }), me);

describe('contacts against the reference chat tool and keyserver', { skip: process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)' }, () => {
  const rig = stackRig('vesk-contacts-e2e-', ['alice', 'bob', 'dave']);

  async function contactsAs(me) {
    const opened = await openAs(rig.chromium.browser, rig.server.url, settingsFor(rig.stack, me));
    assert.equal(await opened.page.evaluate(() => document.documentElement.dataset.route), 'main');
    await opened.page.click('#sidebar [data-tab="contacts"]');
    await until(async () => !(await opened.page.$('#contacts-list .skel-row')), 15000);
    return opened;
  }

  async function resolveText(page, typed) {
    await page.fill('#contact-input', typed);
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text !== 'resolving…' && (await result(page)).text !== '', 30000);
    return result(page);
  }

  test('a handle resolves at the keyserver with the TOFU warning, once; a changed key is refused', async () => {
    const { page, problems } = await contactsAs('alice');
    assert.deepEqual(await rows(page), []);
    assert.equal(await page.textContent('#contacts-list'), 'no pinned contacts yet — resolve a handle above, or share your invite');
    const bob = await idCode(page, 'bob');

    const first = await resolveText(page, '  @Bob ');
    assert.equal(first.text, `resolved @bob — code ${bob.code} · fingerprint ${bob.fingerprint}` +
      '⚠ TOFU: this key is whatever the keyserver answered FIRST. Confirm the plim code with them out-of-band; ' +
      'exchange a signed invite to upgrade trust.');
    await until(async () => (await rows(page)).length === 1, 15000);
    const [chip, who, meta] = (await rows(page))[0];
    assert.deepEqual([chip, who], ['code', '@bob' + bob.code]);
    assert.equal(meta, `pinned now ago · relay ${rig.stack.relay.url} · TOFU — exchange an invite to upgrade`);

    const again = await resolveText(page, 'bob');
    assert.equal(again.text, `already pinned — code ${bob.code}, fingerprint ${bob.fingerprint}`);
    assert.equal((await rows(page)).length, 1);

    // Someone else's keys already pinned under dave's name: the keyserver's answer is refused.
    await mkdir(join(rig.stack.home, 'data/pinned/alice'), { recursive: true });
    await writeFile(join(rig.stack.home, 'data/pinned/alice/dave.json'), JSON.stringify({
      v: 1, handle: 'dave', x25519_pub: 'other-x', ed25519_pub: 'other-e', source: 'invite', relay: rig.stack.relay.url,
      accepted_at: Date.now(), accepted_by: 'alice',
    }));
    const refused = await resolveText(page, 'dave');
    assert.deepEqual(refused, { text: '✘ a DIFFERENT key is already pinned for this handle — use a signed invite (or accept --force after verifying out-of-band) to re-key', cls: 'ct-result err' });
    assert.equal(await page.inputValue('#contact-input'), 'dave');

    // Selecting bob shows his card in the context pane.
    await page.click('#contacts-list .ct-row[data-key="bob"]');
    const cx = await page.evaluate(() => [...document.querySelectorAll('#cx-body .cx-row')].map((r) => r.textContent));
    assert.deepEqual(cx.slice(0, 1), ['code' + bob.code]);
    assert.equal(await page.textContent('#cx-body .card-title'), '@bob');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("bob's invite QR reads back exactly with zbarimg, and alice accepts it as out-of-band verified", async () => {
    const { page: bobPage } = await contactsAs('bob');
    await bobPage.click('#btn-show-qr');
    await bobPage.waitForSelector('#invite-box', { state: 'visible', timeout: 30000 });
    await bobPage.waitForFunction(() => {
      const img = /** @type {HTMLImageElement} */ (document.getElementById('invite-qr'));
      return img.complete && img.naturalWidth > 0;
    });
    const uri = await bobPage.inputValue('#invite-uri');
    assert.match(uri, /^veskchat:\/\/invite\?d=[\w-]+$/);
    const bob = await idCode(bobPage, 'bob');
    assert.equal(await bobPage.textContent('#invite-fp'), bob.fingerprint);
    assert.equal(await bobPage.getAttribute('#invite-qr', 'alt'), 'invite QR: ' + uri);
    // What the user sees: the image as drawn on screen, read by an outside decoder.
    const shot = join(rig.work, 'invite-on-screen.png');
    await bobPage.locator('#invite-qr').screenshot({ path: shot });
    const { stdout } = await promisify(execFile)('zbarimg', ['-q', '--raw', '-Sbinary', shot], { encoding: 'buffer' });
    assert.equal(stdout.toString('utf8'), uri);
    await bobPage.locator('#btn-copy-invite').scrollIntoViewIfNeeded();
    await bobPage.screenshot({ path: await shotPath('contacts-reference-invite-1280x800.png') });

    // His own invite is refused by the tool, and the refusal reads as text.
    const own = await resolveText(bobPage, uri);
    assert.equal(own.cls, 'ct-result err');
    assert.match(own.text, /^✘ that's your own invite/);
    await bobPage.close();

    const { page } = await contactsAs('alice');
    const accepted = await resolveText(page, uri);
    assert.equal(accepted.text, `✔ invite verified & pinned — fingerprint ${bob.fingerprint}`);
    await until(async () => (await rows(page)).some((r) => r[1].startsWith('@bob') && r[0] === 'invite'), 15000);
    const row = (await rows(page)).find((r) => r[1].startsWith('@bob'));
    assert.match(row[2], / · out-of-band verified$/);
    await page.close();
  });
});

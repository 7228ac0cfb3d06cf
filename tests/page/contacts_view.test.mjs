// The contacts tab against a fake host: the list and its trust chips, resolve
// by handle or invite, My invite, the context card, hostile texts, axe and a
// screenshot.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import {
  ALICE, FakeContacts, HOSTILE, RELAY, TALLYD, assertAxeClean, clickForToast, injected, shotPath,
} from './lib/contacts_fake.mjs';
import { hostIdle } from './lib/host_idle.mjs';
import { callNames, eventually, openPage, pageRig, until } from './shell_harness.mjs';

const INVITE = 'veskchat://invite?d=eyJ2IjoxLCJoYW5kbGUiOiJhbGljZSIsInJlbGF5IjoiaHR0cDovLzEyNy4wLjAuMTo4ODMwIn0';

/** The list as the user reads it: chip, chip class, who line, fingerprint (shown, title), meta. */
const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#contacts-list > li')].map((li) => {
  const row = li.querySelector('.ct-row');
  if (!row) return li.textContent;
  const chip = row.querySelector('.src-chip');
  const fp = row.querySelector('.ct-fp');
  return [chip.textContent, chip.className, row.querySelector('.ct-who').textContent, fp.textContent, fp.title,
    row.querySelector('.ct-meta').textContent];
}));

/** The page's own encoder draws a stand-in for the chat tool's invite PNG. */
const qrPng = (page, text) => page.evaluate((t) => {
  const c = document.createElement('canvas');
  window.qrDraw(c, t);
  return c.toDataURL('image/png');
}, text);

const result = (page) => page.evaluate(() => {
  const el = document.getElementById('resolve-result');
  return { text: el.textContent, cls: el.className };
});

describe('contacts view', () => {
  const rig = pageRig();
  let fake;
  beforeEach(() => {
    // Times from the moment each test starts: a constant of the file's load would age
    // by the time a late test in a long run reads "5m ago".
    const now = Date.now();
    fake = new FakeContacts();
    fake.contacts = [
      { handle: 'bob', fingerprint: 'BBBB-2222-CC', id_code: 'plim-bbbb-22', source: 'invite', since_ts: now - 5 * 60_000,
        relay: RELAY },
      { handle: 'carol', fingerprint: 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC', id_code: 'plim-cccc-33', source: 'code',
        since_ts: now - 3 * 3_600_000, relay: 'http://relay.example.invalid:8830/a/very/long/path' },
      { handle: 'dora', fingerprint: 'DDDD-4444-EE', id_code: 'plim-dddd-44', source: 'tofu', since_ts: 0, relay: '—' },
      { handle: 'eve', fingerprint: 'EEEE-5555-FF', id_code: 'plim-eeee-55', source: 'first', since_ts: now - 2 * 86_400_000,
        relay: '—' },
    ];
  });

  /**
   * Waits for the list's first draw and for every call the start made: the
   * wallet's first refresh toasts its own error here (this host has no
   * ledger), and would otherwise stand in for the toast a test waits for.
   */
  const waitRows = async (page) => {
    await until(async () => !(await page.$('#contacts-list .skel-row')));
    await hostIdle(page);
  };

  async function openContacts(opts = {}) {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: ALICE, ...opts });
    assert.equal(opened.route, 'main');
    await opened.page.click('#sidebar [data-tab="contacts"]');
    await waitRows(opened.page);
    return opened;
  }

  test('the list shows each pin with its trust chip, code, fingerprint and meaning', async () => {
    const { page, problems } = await openContacts();
    await waitRows(page);
    assert.deepEqual(await rows(page), [
      ['invite', 'src-chip invite', '@bobplim-bbbb-22', 'BBBB-2222-CC', 'BBBB-2222-CC',
        'pinned 5m ago · relay http://127.0.0.1:8830 · out-of-band verified'],
      ['code', 'src-chip code', '@carolplim-cccc-33', 'CCCCCCCCCCCCCC…CCCCCCCCCC', 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC',
        'pinned 3h ago · relay http://relay.example.invalid:8… · TOFU — exchange an invite to upgrade'],
      ['tofu', 'src-chip tofu', '@doraplim-dddd-44', 'DDDD-4444-EE', 'DDDD-4444-EE',
        'pinned — · relay — · TOFU — exchange an invite to upgrade'],
      ['first', 'src-chip first', '@eveplim-eeee-55', 'EEEE-5555-FF', 'EEEE-5555-FF',
        'pinned 2d ago · relay — · TOFU — exchange an invite to upgrade'],
    ]);
    // A list of buttons: every row is reachable with Tab.
    assert.equal(await page.evaluate(() => document.querySelectorAll('ul#contacts-list > li > button.ct-row').length), 4);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an empty list and a failing list each show one dim row', async () => {
    fake.contacts = [];
    const { page } = await openContacts();
    await waitRows(page);
    assert.deepEqual(await rows(page), ['no pinned contacts yet — resolve a handle above, or share your invite']);
    fake.failures.list_contacts = 'no veskchat home: ' + 'x'.repeat(200);
    await page.click('#btn-refresh-contacts');
    await until(async () => (await rows(page))[0].startsWith('no veskchat home'));
    assert.deepEqual(await rows(page), [('no veskchat home: ' + 'x'.repeat(200)).slice(0, 120)]);
    await page.close();
  });

  test('resolving a handle pins it with the TOFU warning; again reports already pinned', async () => {
    fake.contacts = [];
    const { page, calls } = await openContacts();
    await waitRows(page);
    await page.fill('#contact-input', '  @Carol ');
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text.startsWith('resolved'));
    assert.deepEqual(calls.find((c) => c.name === 'contact_pin_code').args, { me: 'alice', peer: 'carol', relay: RELAY });
    assert.equal((await result(page)).text, 'resolved @carol — code plim-cccc-33 · fingerprint CCCC-3333-DD' +
      '⚠ TOFU: this key is whatever the keyserver answered FIRST. Confirm the plim code with them out-of-band; ' +
      'exchange a signed invite to upgrade trust.');
    assert.equal(await page.textContent('#resolve-result .gold'), 'plim-cccc-33');
    assert.equal(await page.inputValue('#contact-input'), '');
    await until(async () => (await rows(page)).length === 1 && Array.isArray((await rows(page))[0]));
    assert.equal((await rows(page))[0][0], 'code');

    // Without the at sign the same contact resolves, now as already pinned.
    await page.fill('#contact-input', 'carol');
    await page.press('#contact-input', 'Enter');
    await until(async () => (await result(page)).text.startsWith('already'));
    assert.equal((await result(page)).text, 'already pinned — code plim-cccc-33, fingerprint CCCC-3333-DD');
    // The list is read again after a resolve: that has been drawn.
    await hostIdle(page);
    assert.equal((await rows(page)).length, 1);
    await page.close();
  });

  test('failures land in the result line as text, without "error: "', async () => {
    const { page, calls } = await openContacts();
    const cases = [
      ['contact_pin_code', 'bob', 'a DIFFERENT key is already pinned for this handle — use a signed invite (or accept --force after verifying out-of-band) to re-key'],
      ['contact_pin_code', 'nobody', 'keyserver has no keys for "nobody"'],
      ['contact_pin_code', 'bob', 'error: ' + 'y'.repeat(300)],
    ];
    for (const [cmd, typed, err] of cases) {
      fake.failures[cmd] = err;
      await page.fill('#contact-input', typed);
      await page.click('#btn-resolve');
      await until(async () => (await result(page)).text.startsWith('✘'));
      const want = err.replace('error: ', '');
      assert.deepEqual(await result(page), {
        text: '✘ ' + (want.length > 150 ? want.slice(0, 150) + '…' : want), cls: 'ct-result err',
      });
      assert.equal(await page.inputValue('#contact-input'), typed, 'the input stays for another try');
      await page.evaluate(() => { document.getElementById('resolve-result').textContent = ''; });
    }
    await page.fill('#contact-input', '   ');
    const before = calls.length;
    assert.deepEqual(await clickForToast(page, '#btn-resolve'),
      { text: 'type a handle or paste an invite URI', err: true, okay: false });
    // Every call answered, so counted; the tab's polls may have run meanwhile.
    await hostIdle(page);
    assert.deepEqual(callNames(calls.slice(before)).filter((n) => n === 'contact_pin_code' || n === 'invite_accept'), [],
      'an empty input calls nothing');
    await page.close();
  });

  test('an invite URI goes to invite_accept with the force box; a refused one shows stderr', async () => {
    const { page, calls } = await openContacts();
    await page.check('#contact-force');
    await page.fill('#contact-input', INVITE);
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text.startsWith('✔'));
    assert.deepEqual(calls.find((c) => c.name === 'invite_accept').args,
      { me: 'alice', uri: INVITE, force: true, relay: RELAY, tallyd: TALLYD });
    assert.equal((await result(page)).text, '✔ invite verified & pinned — fingerprint DDDD-4444-EE');
    assert.equal(await page.textContent('#resolve-result b'), 'DDDD-4444-EE');

    await page.uncheck('#contact-force');
    fake.acceptReply = { code: 1, ok: false, stdout: '', stderr: "error: a DIFFERENT key is already pinned for 'dave'\n" };
    await page.fill('#contact-input', INVITE);
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text.startsWith('✘'));
    assert.equal(calls.filter((c) => c.name === 'invite_accept').at(-1).args.force, false);
    assert.equal((await result(page)).text, "✘ a DIFFERENT key is already pinned for 'dave'\n");

    fake.acceptReply = { code: 2, ok: false, stdout: '', stderr: '' };
    await page.fill('#contact-input', INVITE);
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text === '✘ accept failed');
    await page.close();
  });

  test('Show QR signs an invite and shows image, fingerprint and URI; copy puts it on the clipboard', async () => {
    await rig.browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const { page, calls } = await openContacts();
    const png = await qrPng(page, INVITE);
    fake.inviteReply = { uri: INVITE, fingerprint: 'AAAA-1111-BB', qr_data_url: png };
    assert.equal(await page.isVisible('#invite-box'), false);
    await page.click('#btn-show-qr');
    await page.waitForSelector('#invite-box', { state: 'visible' });
    assert.deepEqual(calls.find((c) => c.name === 'invite_create').args, { me: 'alice', relay: RELAY, tallyd: TALLYD });
    // The image decodes after its source is set.
    const shown = () => page.evaluate(() => {
      const img = /** @type {HTMLImageElement} */ (document.getElementById('invite-qr'));
      return { src: img.src, alt: img.alt, fp: document.getElementById('invite-fp').textContent,
        uri: /** @type {HTMLTextAreaElement} */ (document.getElementById('invite-uri')).value,
        btn: document.getElementById('btn-show-qr').textContent, disabled: /** @type {HTMLButtonElement} */ (document.getElementById('btn-show-qr')).disabled,
        loaded: img.complete && img.naturalWidth > 0 };
    });
    await eventually(shown, { src: png, alt: 'invite QR: ' + INVITE, fp: 'AAAA-1111-BB', uri: INVITE, btn: 'Show QR',
      disabled: false, loaded: true });
    assert.deepEqual(await clickForToast(page, '#btn-copy-invite'),
      { text: 'invite URI copied — share out-of-band', err: false, okay: true });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), INVITE);

    fake.failures.invite_create = 'invite failed: ' + 'z'.repeat(200);
    assert.deepEqual(await clickForToast(page, '#btn-show-qr'),
      { text: 'invite failed: ' + 'z'.repeat(135) + '…', err: true, okay: false });
    assert.equal(await page.textContent('#btn-show-qr'), 'Show QR');
    await page.close();
  });

  test('without an identity Show QR toasts and the list stays as it was', async () => {
    const { page, calls } = await openContacts();
    await waitRows(page);
    const listed = await rows(page);
    // The identity goes away (as when its file was removed and the picker emptied).
    await page.evaluate(async () => { (await import('./state/settings.js')).S.me = null; });
    const before = calls.length;
    assert.deepEqual(await clickForToast(page, '#btn-show-qr'), { text: 'pick an identity first', err: true, okay: false });
    await page.click('#btn-refresh-contacts');
    await page.fill('#contact-input', 'bob');
    assert.deepEqual(await clickForToast(page, '#btn-resolve'), { text: 'pick an identity first', err: true, okay: false });
    await hostIdle(page);
    assert.deepEqual(callNames(calls.slice(before)).filter((n) => /contact|invite/.test(n)), []);
    assert.deepEqual(await rows(page), listed);
    assert.equal(await page.isVisible('#invite-box'), false);
    await page.close();
  });

  test('a selected contact fills the context pane until it leaves the list', async () => {
    const { page } = await openContacts();
    await waitRows(page);
    await page.click('#contacts-list .ct-row[data-key="carol"]');
    const card = () => page.evaluate(() => ({
      title: document.querySelector('#cx-body .card-title')?.textContent,
      chip: document.querySelector('#cx-body .src-chip')?.className,
      rows: [...document.querySelectorAll('#cx-body .cx-row')].map((r) => [r.children[0].textContent, r.children[1].textContent]),
      fpTitle: document.querySelector('#cx-body .mono-trunc')?.getAttribute('title'),
      current: [...document.querySelectorAll('#contacts-list [aria-current="true"]')].map((b) => b.getAttribute('data-key')),
    }));
    assert.deepEqual(await card(), {
      title: '@carol',
      chip: 'src-chip code',
      rows: [['code', 'plim-cccc-33'], ['fingerprint', 'CCCCCCCCCCCCCC…CCCCCCCCCC'], ['since', '3h ago'],
        ['relay', 'http://relay.example.inv…']],
      fpTitle: 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC',
      current: ['carol'],
    });
    // By keyboard: Tab to a row and Enter selects it; a poll that redraws the list keeps the focus there.
    await page.focus('#contacts-list .ct-row[data-key="carol"]');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.equal((await card()).title, '@dora');
    fake.contacts.push({ handle: 'zed', fingerprint: 'ZZZZ-0000-ZZ', id_code: 'plim-zzzz-00', source: 'code', since_ts: Date.now(), relay: RELAY });
    await page.evaluate(async () => (await import('./state/view_surface.js')).tabHooksOf('contacts').poll());
    await until(async () => (await rows(page)).length === 5);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-key')), 'dora');
    assert.deepEqual((await card()).current, ['dora']);

    fake.contacts = fake.contacts.filter((c) => c.handle !== 'dora');
    await page.click('#btn-refresh-contacts');
    await until(async () => (await card()).title === 'My identity');
    await page.close();
  });

  test('hostile markup from peers and tools stays text everywhere', async () => {
    fake.contacts = [{ handle: HOSTILE, fingerprint: HOSTILE, id_code: HOSTILE, source: HOSTILE, since_ts: HOSTILE, relay: HOSTILE }];
    const typed = HOSTILE + 'Z';
    fake.keyserver[typed.toLowerCase()] = { code: HOSTILE, fingerprint: HOSTILE };
    fake.acceptReply = { code: 0, ok: true, stdout: 'fingerprint: ' + HOSTILE, stderr: '' };
    fake.inviteReply = { uri: HOSTILE, fingerprint: HOSTILE, qr_data_url: 'data:image/png;base64,' };
    const { page } = await openContacts();
    await waitRows(page);
    assert.equal(await page.textContent('#contacts-list .ct-handle'), '@' + HOSTILE);
    await page.click('#contacts-list .ct-row');
    assert.equal(await page.textContent('#cx-body .card-title'), '@' + HOSTILE);
    await page.fill('#contact-input', typed);
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text.startsWith('resolved'));
    assert.ok((await result(page)).text.startsWith('resolved @' + typed.toLowerCase() + ' — code ' + HOSTILE));
    await page.fill('#contact-input', 'veskchat://invite?d=' + HOSTILE);
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text.startsWith('✔'));
    fake.failures.contact_pin_code = HOSTILE;
    await page.fill('#contact-input', 'bob');
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text.startsWith('✘'));
    assert.equal((await result(page)).text, '✘ ' + HOSTILE.slice(0, 150));
    await page.click('#btn-show-qr');
    await page.waitForSelector('#invite-box', { state: 'visible' });
    assert.equal(await page.textContent('#invite-fp'), HOSTILE);
    // The invite image has loaded or failed: its handlers, had markup made any, have run.
    await page.waitForFunction(() => /** @type {HTMLImageElement} */ (document.getElementById('invite-qr')).complete);
    assert.equal(await injected(page), false);
    await page.close();
  });

  test('axe finds nothing serious with My invite open; screenshot at 1280x800', async () => {
    const { page } = await openContacts();
    await waitRows(page);
    const png = await qrPng(page, INVITE);
    fake.inviteReply = { uri: INVITE, fingerprint: 'AAAA-1111-BB', qr_data_url: png };
    await page.fill('#contact-input', 'carol');
    await page.click('#btn-resolve');
    await until(async () => (await result(page)).text.startsWith('already') || (await result(page)).text.startsWith('resolved'));
    await page.click('#btn-show-qr');
    await page.waitForSelector('#invite-box', { state: 'visible' });
    await page.click('#contacts-list .ct-row[data-key="bob"]');
    await assertAxeClean(page);
    await page.screenshot({ path: await shotPath('contacts-1280x800.png') });
    await page.locator('#btn-copy-invite').scrollIntoViewIfNeeded();
    await page.screenshot({ path: await shotPath('contacts-invite-1280x800.png') });
    await page.close();
  });
});

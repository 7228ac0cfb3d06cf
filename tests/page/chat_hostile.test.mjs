// Everything a peer or a service controls — handles, message texts, payment
// texts, file names, locked titles, group names, members, notices, errors —
// is shown literally and never runs.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeChat, NOW, chatSettings, openChatTab } from './lib/chat_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const IMG = '<img src=x onerror="window.__pwned=(window.__pwned||0)+1">';
const BREAK = '"><b>bold</b>';
const EVIL = IMG + BREAK;
const PEER = 'evil' + EVIL;
const GID = 'grp_' + BREAK;
const PAYER = '<b>pay</b>"><img/src=x/onerror=window.__pwned=1>';

function hostile() {
  const fake = new FakeChat();
  fake.add(PEER, { text: 'text ' + EVIL, ts: NOW - 9 * 60000 });
  fake.add(PEER, { type: 'payment', from: PAYER, cents: 100, verified: true, memo: EVIL, receipt_id: BREAK,
    text: `⚡ ${PAYER} sent you 1.00 B-VESKS · settle id ${BREAK}`, ts: NOW - 8 * 60000 });
  fake.add(PEER, { type: 'file-manifest', text: `📄 ${EVIL} · 1.0 KB · fid_aa`, ts: NOW - 7 * 60000 });
  fake.add(PEER, { type: 'file-manifest', text: `📄 ${EVIL} · 1.0 KB · fid_bb`, ts: NOW - 6 * 60000 });
  fake.add(PEER, { text: `🔒 LOCKED: ${EVIL} — 25c (0.25 B-VESKS) Unlock with: dovovud.py buy-unlock ls_x1`, ts: NOW - 5 * 60000 });
  fake.add(PEER, { type: 'locked-manifest', text: `🔒 locked #lst_nobody — ${EVIL}`, ts: NOW - 4 * 60000 });
  fake.add(PEER, { type: 'file-manifest', text: EVIL + ' without an id', ts: NOW - 3 * 60000 });
  fake.files = [
    { file_id: 'fid_aa', name: EVIL + '.png', size: 1, sha256: BREAK, anchor_tx: EVIL, from: PEER },
    { file_id: 'fid_bb', name: EVIL + '.bin', size: 1, sha256: BREAK, from: PEER },
  ];
  fake.fileData.set('/recv/' + EVIL + '.png', {
    name: EVIL + '.png', size: 1, sha256: BREAK, mime: 'image/png', is_image: true, data_url: 'x" onerror="window.__pwned=1', text: null,
  });
  fake.fileData.set('/recv/' + EVIL + '.bin', {
    name: EVIL + '.bin', size: 1, sha256: BREAK, mime: EVIL, is_image: false, data_url: '', text: null,
  });
  fake.contacts = [{ handle: PEER, fingerprint: EVIL, id_code: EVIL, source: EVIL, since_ts: 0, relay: EVIL }];
  fake.groups = [{ group_id: GID, name: EVIL, creator: EVIL, members: [EVIL, 'alice'], member_count: 2 }];
  fake.groupData.set(GID, { notes: ['· ' + EVIL], msgs: [{ from: EVIL, text: EVIL, ts: NOW - 60000 }, { from: 'alice', text: BREAK, ts: NOW }] });
  return fake;
}

/** Nothing injected ran or rendered: no handler fired, no stray image or bold element. */
async function assertInert(page) {
  const found = await page.evaluate(() => ({
    pwned: window.__pwned ?? 0,
    imgX: document.querySelectorAll('img[src="x"], img[onerror]').length,
    bold: document.querySelectorAll('#tab-chat b, #context b, #banner b').length,
  }));
  assert.deepEqual(found, { pwned: 0, imgX: 0, bold: 0 });
}

describe('chat with hostile peers', () => {
  const rig = pageRig();

  test('direct conversation: rail, header, bubbles, payments, files, locked cards and the context card stay text', async () => {
    const fake = hostile();
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    const row = await page.$eval('#convo-list li .cv-name', (e) => e.textContent);
    assert.equal(row, '@' + PEER);
    await page.click('#convo-list button.convo');
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 7);
    await until(async () => (await page.$$('#chat-msgs .media-loading')).length === 0);
    assert.equal(await page.textContent('#th-name'), '@' + PEER);
    const bubbles = await page.$$eval('#chat-msgs > li.msg .bubble', (els) => els.map((e) => e.textContent));
    assert.equal(bubbles[0], 'text ' + EVIL);
    assert.equal(bubbles[1], '⚡ 1.00 Vesks' + PAYER + ' sent you 1.00 Vesks — ' + EVIL + 'settle ' + BREAK);
    assert.ok(bubbles[3].includes(EVIL + '.bin'), bubbles[3]);
    assert.ok(bubbles[4].includes(EVIL), bubbles[4]);
    assert.ok(bubbles[5].includes('listing lst_nobody'), bubbles[5]);
    assert.ok(bubbles[6].includes(EVIL.slice(0, 40)), bubbles[6]);
    const img = await page.$eval('#chat-msgs img.media-img', (i) => ({ alt: i.alt, src: i.getAttribute('src') }));
    assert.deepEqual(img, { alt: EVIL + '.png', src: 'x" onerror="window.__pwned=1' });
    const metas = await page.$$eval('#chat-msgs > li.in .meta', (els) => els.map((e) => e.textContent));
    assert.ok(metas.every((m) => m.startsWith('@' + PEER + ' · ')));
    assert.ok((await page.textContent('#cx-body')).includes('@' + PEER));
    await page.click('#btn-th-search');
    await page.fill('#th-find', '<b>');
    assert.ok((await page.$$('#chat-msgs mark.hit')).length > 0);
    await assertInert(page);

    // Errors from the host are text too.
    const error = 'read_dir: ' + EVIL + ' ' + BREAK.repeat(4);
    fake.override.read_history = (a) => (a.peer ? error : undefined);
    await page.click('#convo-list button.convo');
    await until(async () => (await page.textContent('#chat-msgs')) === Array.from(error).slice(0, 120).join('') + '…');
    await assertInert(page);
    // The bogus picture address is requested from the page's own origin (and not found); nothing else complains.
    assert.deepEqual(problems.filter((p) => !p.includes('status of 404')), []);
    await page.close();
  });

  test('groups: names, ids, creators, members, senders, texts and notices stay text', async () => {
    const fake = hostile();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.waitForSelector('#group-list button[data-group]');
    assert.equal(await page.getAttribute('#group-list button[data-group]', 'data-group'), GID);
    assert.equal(await page.textContent('#group-list .cv-name'), EVIL);
    assert.equal(await page.getAttribute('#group-list li.grp-row', 'title'), 'creator @' + EVIL + ' — group chat, pairwise-e2e');
    await page.click('#group-list button[data-group]');
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 2);
    assert.equal(await page.textContent('#th-name'), EVIL);
    const items = await page.$$eval('#chat-msgs > li', (l) => l.map((x) => x.textContent));
    assert.equal(items[0], '· ' + EVIL);
    assert.ok(items.includes(EVIL + '@' + EVIL + ' · ' + items[2].split(' · ')[1] + ' · '), JSON.stringify(items));
    const cx = await page.textContent('#cx-body');
    assert.ok(cx.startsWith(EVIL) && cx.includes('@' + EVIL), cx);
    await assertInert(page);
    await page.close();
  });
});

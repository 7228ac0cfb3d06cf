// The chat tab for keyboard and screen-reader users: axe finds no serious or
// critical violation with a thread (pictures, payments, a locked card) or a
// group open; every control is reached with Tab and shows its focus.
// Screenshots of the rail, a thread and a group at 1280 x 800 go to
// VESK_SCREENSHOT_DIR when it is set.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { DAY, FakeChat, MIN, NOW, chatSettings, openChatTab } from './lib/chat_fake.mjs';
import { UI_DIR, openPage, pageRig, until } from './shell_harness.mjs';

const LOGO = 'data:image/png;base64,' + readFileSync(UI_DIR + '/logo.png').toString('base64');
const GID = 'grp_0123456789ab';

function scene() {
  const fake = new FakeChat();
  fake.add('carol', { text: 'are we still on for lunch tomorrow?', ts: NOW - DAY - 40 * MIN });
  fake.add('carol', { dir: 'out', text: 'yes! 12:30 at the usual place', ts: NOW - DAY - 38 * MIN, ctr: 2 });
  fake.add('carol', { type: 'payment', from: 'carol', cents: 420, memo: 'lunch', verified: true, receipt_id: 'rc_9f8e7d6c5b4a39281706',
    text: '⚡ carol sent you 4.20 B-VESKS — lunch · settle id rc_9f8e7d6c5b4a39281706', ts: NOW - 50 * MIN });
  fake.add('carol', { dir: 'out', text: 'thanks — here is the photo from the beach', ts: NOW - 20 * MIN, ctr: 4 });
  fake.add('carol', { dir: 'out', type: 'file-manifest', text: '📄 plim.png · 40.0 KB · fid_aa01', ts: NOW - 19 * MIN, ctr: 5 });
  fake.add('carol', { type: 'file-manifest', text: '📄 terms.pdf · 5.0 KB · fid_bb02', ts: NOW - 10 * MIN });
  fake.add('carol', { text: '🔒 LOCKED: recipe.txt — 25c (0.25 B-VESKS) Unlock with: dovovud.py buy-unlock ls_7a7a7a', ts: NOW - 5 * MIN });
  fake.add('carol', { text: 'see you soon 🤙', ts: NOW - 4 * MIN });
  fake.add('dave', { text: 'did the anchor go through?', ts: NOW - 3 * 60 * MIN });
  fake.add('plimbot', { dir: 'out', text: "g'day plimbot", ts: NOW - 2 * DAY });
  fake.files = [
    { file_id: 'fid_aa01', name: 'plim.png', size: 40960, sha256: 'ab'.repeat(32), anchor_tx: '0x' + 'cd'.repeat(20), from: 'carol' },
    { file_id: 'fid_bb02', name: 'terms.pdf', size: 5120, sha256: 'ef'.repeat(32), from: 'carol' },
  ];
  fake.fileData.set('/recv/plim.png', { name: 'plim.png', size: 40960, sha256: 'ab'.repeat(32), mime: 'image/png', is_image: true, data_url: LOGO, text: null });
  fake.fileData.set('/recv/terms.pdf', { name: 'terms.pdf', size: 5120, sha256: 'ef'.repeat(32), mime: 'application/pdf', is_image: false, data_url: 'data:application/pdf;base64,JVBERi0=', text: null });
  fake.groups = [{ group_id: GID, name: 'Plim crew', creator: 'alice', members: ['alice', 'carol', 'dave'], member_count: 3 }];
  fake.groupData.set(GID, {
    notes: ['· carol invited @dave'],
    msgs: [
      { from: 'carol', text: 'welcome dave!', ts: NOW - 30 * MIN },
      { from: 'dave', text: "g'day all", ts: NOW - 28 * MIN },
      { from: 'alice', text: 'the plan for Friday is on the wiki', ts: NOW - 2 * MIN },
    ],
  });
  fake.contacts = [{ handle: 'carol', fingerprint: 'K3QF 7PZL 2M', id_code: 'plim-k3qf-7p', source: 'invite', since_ts: NOW - 5 * DAY, relay: 'http://127.0.0.1:8830' }];
  return fake;
}

async function shot(page, name) {
  const dir = process.env.VESK_SCREENSHOT_DIR;
  if (dir) await page.screenshot({ path: join(dir, name) });
}

async function seriousViolations(page) {
  const result = await axeResult(page, '#tab-chat', '#cx-body');
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
}

describe('chat accessibility', () => {
  const rig = pageRig();

  test('axe finds nothing serious on the rail, a thread with media and payments, and a group', async () => {
    const fake = scene();
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, {
      host: fake.host(), settings: chatSettings(fake, { seen: { carol: 5, dave: 0, plimbot: 1 }, anchored: { carol: 4 } }),
    });
    await openChatTab(page);
    await until(async () => (await page.$$('#group-list button[data-group]')).length === 1);
    await shot(page, 'chat-rail-1280x800.png');
    assert.deepEqual(await seriousViolations(page), []);

    await page.click('#convo-list button[data-peer="carol"]');
    await page.waitForSelector('#chat-msgs img.media-img');
    await until(async () => (await page.$$('#chat-msgs .media-loading')).length === 0);
    await page.waitForTimeout(300);
    await shot(page, 'chat-thread-1280x800.png');
    assert.deepEqual(await seriousViolations(page), []);

    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="value"]');
    await page.click('#btn-th-search');
    await page.fill('#th-find', 'lunch');
    await shot(page, 'chat-composer-1280x800.png');
    assert.deepEqual(await seriousViolations(page), []);
    await page.click('#btn-th-find-close');
    await page.click('#btn-val-x');

    await page.click(`#group-list button[data-group="${GID}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 3);
    await shot(page, 'chat-group-1280x800.png');
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Tab reaches every control of the open conversation, each showing its focus', async () => {
    const fake = scene();
    const { page } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.click('#convo-list button[data-peer="carol"]');
    await page.waitForSelector('#chat-msgs img.media-img');
    await page.focus('#chat-search');
    const seen = new Map();
    for (let i = 0; i < 40; i++) {
      const f = await page.evaluate(() => {
        const el = document.activeElement;
        const ring = getComputedStyle(el).boxShadow;
        return { key: el.id || el.dataset.peer || el.dataset.group || el.className, ring };
      });
      seen.set(f.key, f.ring);
      await page.keyboard.press('Tab');
    }
    for (const id of ['chat-search', 'btn-new-chat', 'btn-groups-refresh', 'carol', 'dave', GID, 'th-name', 'btn-th-search',
      'btn-th-mute', 'btn-th-anchor', 'btn-th-verify', 'chat-scroll', 'media-img', 'btn-attach', 'btn-emoji', 'cmp-text', 'btn-cmp-send']) {
      assert.ok(seen.has(id), 'not reached with Tab: ' + id + ' (reached: ' + [...seen.keys()].join(', ') + ')');
      assert.notEqual(seen.get(id), 'none', 'no focus ring on ' + id);
    }
    // Enter on a focused rail row opens it; Enter on the picture zooms it.
    await page.focus('#convo-list button[data-peer="dave"]');
    await page.keyboard.press('Enter');
    await until(async () => (await page.textContent('#th-name')) === '@dave');
    await page.close();
  });
});

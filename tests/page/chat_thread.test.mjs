// The thread view against the fake chat tool: day separators and grouping,
// ticks under an anchor, payment badges, inline pictures and file cards
// loaded once, the near-bottom rule with its pill, search hits, and
// incremental drawing that ends exactly where a whole redraw would.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { DAY, FakeChat, MIN, NOW, chatIdle, chatSettings, openChatTab, threadShape } from './lib/chat_fake.mjs';
import { UI_DIR, eventually, openPage, pageRig, until } from './shell_harness.mjs';

const LOGO = 'data:image/png;base64,' + readFileSync(UI_DIR + '/logo.png').toString('base64');
const midnight = (() => { const d = new Date(NOW); d.setHours(0, 0, 0, 0); return d.getTime(); })();
const named = (calls, name) => calls.filter((c) => c.name === name);

async function openCarol(rig, fake, settings = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake, settings), clock: true });
  await openChatTab(opened.page);
  await opened.page.click('#convo-list button[data-peer="carol"]');
  await until(async () => (await opened.page.$$('#chat-msgs > li.msg')).length > 0);
  return opened;
}

/** One poll: the timer fires, the thread is read once more and the poll has ended (its drawing done). */
async function poll(page, calls) {
  const reads = () => named(calls, 'read_history').filter((c) => c.args.peer === 'carol').length;
  const before = reads();
  await page.clock.runFor(3000);
  await until(async () => reads() > before);
  await until(() => chatIdle(page));
}

describe('chat thread', () => {
  const rig = pageRig();

  test('day separators and grouping by direction, kind and a five-minute gap', async () => {
    const fake = new FakeChat();
    const y = midnight - DAY + 10 * 60 * MIN;
    const t = midnight + 60 * 1000;
    fake.add('carol', { dir: 'out', text: 'three days ago', ts: midnight - 3 * DAY + MIN });
    fake.add('carol', { dir: 'out', text: 'a', ts: y });
    fake.add('carol', { dir: 'out', text: 'b +4m', ts: y + 4 * MIN });
    fake.add('carol', { dir: 'out', text: 'c +6m', ts: y + 10 * MIN });
    fake.add('carol', { dir: 'in', text: 'd in', ts: y + 11 * MIN });
    fake.add('carol', { dir: 'out', text: 'e out', ts: y + 12 * MIN });
    fake.add('carol', { dir: 'out', text: 'f next day', ts: t });
    fake.add('carol', { dir: 'out', type: 'payment', from: 'alice', cents: 100, verified: true, receipt_id: 'rc_1', text: '⚡ alice sent you 1.00 B-VESKS · settle id rc_1', ts: t + MIN });
    const { page, problems } = await openCarol(rig, fake);
    const shape = (await threadShape(page)).map((r) => (r[0] === 'day' ? r : [r[0], r[1], r[2]]));
    assert.match(shape[0][1], /^[A-Z][a-z]{2}, [A-Z][a-z]{2} \d{1,2}, \d{4}$/);
    assert.deepEqual(shape.slice(1), [
      ['out', 'three days ago', 'head'],
      ['day', 'Yesterday'],
      ['out', 'a', 'head'],
      ['out', 'b +4m', 'grouped'],
      ['out', 'c +6m', 'head'],
      ['in', 'd in', 'head'],
      ['out', 'e out', 'head'],
      ['day', 'Today'],
      ['out', 'f next day', 'head'],
      ['out', '⚡ 1.00 VesksYou sent 1.00 Veskssettle rc_1', 'head'],
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('ticks turn to anchors up to the stored count; payment badges read the tool\'s record', async () => {
    const fake = new FakeChat();
    for (let i = 1; i <= 7; i++) fake.add('carol', { dir: 'out', text: 'm' + i, ctr: i, ts: NOW - (20 - i) * MIN });
    fake.add('carol', { dir: 'out', text: 'no counter', ctr: undefined, ts: NOW - 10 * MIN });
    fake.add('carol', { dir: 'in', text: 'incoming', ctr: 3, ts: NOW - 9 * MIN });
    fake.add('carol', { type: 'payment', from: 'carol', cents: 25, memo: 'for chips', verified: true, receipt_id: 'rc_abcdef0123456789abcdef',
      text: '⚡ carol sent you 0.25 B-VESKS — for chips · settle id rc_abcdef0123456789abcdef', ts: NOW - 8 * MIN });
    fake.add('carol', { type: 'payment', text: '⚡ a payment the tool worded differently', ts: NOW - 7 * MIN });
    const { page } = await openCarol(rig, fake, { anchored: { carol: 5 } });
    const ticks = await page.evaluate(() => [...document.querySelectorAll('#chat-msgs > li.msg')].map((li) => {
      const tick = li.querySelector('.tick');
      return [li.querySelector('.bubble').textContent, tick ? tick.textContent : '', tick ? tick.title : ''];
    }));
    assert.deepEqual(ticks.slice(0, 9).map((r) => r[1]), ['⚓', '⚓', '⚓', '⚓', '⚓', '✓', '✓', '✓', '']);
    assert.equal(ticks[0][2], 'included in an on-chain anchor');
    assert.equal(ticks[5][2], 'sent (delivered via relay)');
    const pay = await page.evaluate(() => [...document.querySelectorAll('#chat-msgs > li.pay')].map((li) => ({
      badge: li.querySelector('.pay-badge')?.textContent ?? null,
      title: li.querySelector('.pay-badge')?.title ?? null,
      line: li.querySelector('.pay-line')?.textContent ?? null,
      note: li.querySelector('.pay-note')?.textContent ?? null,
    })));
    assert.deepEqual(pay[0], {
      badge: '⚡ 0.25 Vesks',
      title: '≈ 250,000 murls (0.25 Vesks) · settle rc_abcdef0123456789abcdef',
      line: 'carol sent you 0.25 Vesks — for chips',
      note: 'settle rc_abcdef0…89abcdef',
    });
    // No recorded cents or confirmation: a claim, whatever its text.
    assert.deepEqual(pay[1], { badge: null, title: null, line: 'carol claims a payment — not confirmed by the ledger', note: null });
    // Anchoring at 7 turns the two remaining ticks, without touching the others.
    fake.anchorCount = 7;
    await page.click('#btn-th-anchor');
    await until(async () => (await page.textContent('#th-anchor')) === 'anchored ✓ 7 msgs · tx 0xfeedbeef00');
    const after = await page.$$eval('#chat-msgs > li.msg .tick', (els) => els.map((e) => e.textContent));
    assert.deepEqual(after.slice(0, 8), ['⚓', '⚓', '⚓', '⚓', '⚓', '⚓', '⚓', '✓']);
    await page.close();
  });

  test('pictures inline and file cards, each file loaded once; a failed load is not retried', async () => {
    const fake = new FakeChat();
    fake.files = [
      { file_id: 'fid_aa01', name: 'plim.png', size: 2048, sha256: 'ab'.repeat(32), anchor_tx: '0x' + 'cd'.repeat(20), from: 'carol' },
      { file_id: 'fid_bb02', name: 'terms.pdf', size: 5120, sha256: 'ef'.repeat(32), from: 'carol' },
    ];
    fake.fileData.set('/recv/plim.png', { name: 'plim.png', size: 2048, sha256: 'ab'.repeat(32), mime: 'image/png', is_image: true, data_url: LOGO, text: null });
    fake.fileData.set('/recv/terms.pdf', { name: 'terms.pdf', size: 5120, sha256: 'ef'.repeat(32), mime: 'application/pdf', is_image: false, data_url: 'data:application/pdf;base64,JVBERi0=', text: null });
    fake.add('carol', { type: 'file-manifest', text: '📄 plim.png · 2.0 KB · fid_aa01', ts: NOW - 5 * MIN });
    fake.add('carol', { type: 'file-manifest', text: '📄 terms.pdf · 5.0 KB · fid_bb02', ts: NOW - 4 * MIN });
    fake.add('carol', { text: 'a plain text naming fid_CC03 in passing', ts: NOW - 3 * MIN });
    fake.add('carol', { type: 'file-manifest', text: 'manifest without an id', ts: NOW - 2 * MIN });
    const { page, calls } = await openCarol(rig, fake);
    await page.waitForSelector('#chat-msgs img.media-img');
    await until(async () => (await page.textContent('#chat-msgs')).includes('no such file') === false &&
      (await page.$$('#chat-msgs .media-loading')).length === 0);
    const bodies = await page.$$eval('#chat-msgs > li.msg .bubble', (els) => els.map((e) => e.textContent));
    assert.equal(bodies[0], 'plim.png · 2.0 KB · sha abababab…ababab…⚓ 0xcdcdcdcd…cdcdcdcd');
    assert.equal(bodies[1], '📕terms.pdf5.0 KB · application/pdf · sha efefefefef…efefefef…');
    assert.equal(bodies[2], '📄attachmentfile not on this device yet — open Files ↻');
    assert.equal(bodies[3], '📄manifest without an id');
    const img = await page.$eval('#chat-msgs img.media-img', (i) => ({ alt: i.alt, title: i.title, w: i.naturalWidth }));
    assert.deepEqual(img, { alt: 'plim.png', title: 'plim.png — click to zoom', w: 512 });
    await page.click('#chat-msgs img.media-img');
    assert.equal(await page.$eval('#chat-msgs img.media-img', (i) => i.classList.contains('zoomed')), true);

    // The missing file arrives later; its failure stays, and nothing is loaded twice.
    fake.files.push({ file_id: 'fid_CC03', name: 'late.txt', size: 3, sha256: '00', from: 'carol' });
    fake.fileData.set('/recv/late.txt', { name: 'late.txt', size: 3, sha256: '00', mime: 'text/plain', is_image: false, data_url: '', text: 'hey' });
    for (let i = 0; i < 6; i++) await poll(page, calls);
    const loads = named(calls, 'file_data_url').map((c) => c.args);
    assert.deepEqual(loads.map((a) => [a.path, a.maxBytes, a.me]), [['/recv/plim.png', 4194304, 'alice'], ['/recv/terms.pdf', 4194304, 'alice']]);
    assert.equal((await page.$$eval('#chat-msgs > li.msg .bubble', (els) => els.map((e) => e.textContent)))[2],
      '📄attachmentfile not on this device yet — open Files ↻');
    // The zoom survives polls: the picture's element was not redrawn.
    assert.equal(await page.$eval('#chat-msgs img.media-img', (i) => i.classList.contains('zoomed')), true);
    await page.close();
  });

  test('a reader scrolled up keeps the place and gets the pill; at the bottom the view follows', async () => {
    const fake = new FakeChat();
    for (let i = 0; i < 60; i++) fake.add('carol', { dir: i % 3 ? 'in' : 'out', text: 'line ' + i + ' ' + 'words '.repeat(i % 7), ts: NOW - (100 - i) * MIN });
    const { page, calls } = await openCarol(rig, fake, { seen: { carol: 60 } });
    const pos = () => page.$eval('#chat-scroll', (s) => ({ top: s.scrollTop, bottom: s.scrollHeight - s.clientHeight }));
    let p = await pos();
    assert.ok(p.bottom > 1000 && Math.abs(p.top - p.bottom) <= 1, JSON.stringify(p));

    await page.$eval('#chat-scroll', (s) => { s.scrollTop = s.scrollHeight - s.clientHeight - 400; });
    const upAt = (await pos()).top;
    // A poll with nothing new leaves the reader where they are.
    await poll(page, calls);
    assert.equal((await pos()).top, upAt);
    assert.equal(await page.isHidden('#btn-new-msgs'), true);

    fake.deliver('carol', { text: 'news while you read', ts: NOW });
    await poll(page, calls);
    assert.equal(await page.isVisible('#btn-new-msgs'), true);
    assert.equal((await pos()).top, upAt);
    await page.click('#btn-new-msgs');
    p = await pos();
    assert.ok(Math.abs(p.top - p.bottom) <= 1);
    assert.equal(await page.isHidden('#btn-new-msgs'), true);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings')));
    assert.equal(stored.seen.carol, 61);

    fake.deliver('carol', { text: 'and one more', ts: NOW + 1000 });
    await poll(page, calls);
    p = await pos();
    assert.ok(Math.abs(p.top - p.bottom) <= 1, JSON.stringify(p));
    assert.equal(await page.isHidden('#btn-new-msgs'), true);
    await page.close();
  });

  test('find in conversation marks every hit, counts the messages holding one, and Enter cycles newest first with wrap-around', async () => {
    const fake = new FakeChat();
    fake.add('carol', { text: 'banana', ts: NOW - 3 * MIN });
    fake.add('carol', { dir: 'out', text: 'No bananas <b>here</b>', ts: NOW - 2 * MIN });
    fake.add('carol', { text: 'nothing', ts: NOW - MIN });
    const { page } = await openCarol(rig, fake);
    const count = () => page.textContent('#th-find-count');
    // The count follows the search of the conversation, after a pause in typing.
    const typed = async (q) => {
      await page.fill('#th-find', q);
      await page.clock.runFor(300);
    };
    await page.click('#btn-th-search');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'th-find');
    await typed(' A ');
    await eventually(count, '2 hits');
    const marks = await page.$$eval('#chat-msgs mark.hit', (els) => els.map((e) => e.textContent));
    assert.deepEqual(marks, ['a', 'a', 'a', 'a', 'a', 'a']);
    await typed('BANANA');
    await eventually(count, '2 hits');
    assert.equal(await page.$eval('#chat-msgs > li.msg:nth-child(3) .msg-text', (e) => e.innerHTML), 'No <mark class="hit">banana</mark>s &lt;b&gt;here&lt;/b&gt;');
    const seq = [];
    for (const want of ['2 hits · 1', '2 hits · 2', '2 hits · 1']) {
      await page.press('#th-find', 'Enter');
      await eventually(count, want);
      seq.push([want, await page.$$eval('#chat-msgs mark.hit', (els) => els.findIndex((e) => e.classList.contains('cur')))]);
    }
    assert.deepEqual(seq, [['2 hits · 1', 1], ['2 hits · 2', 0], ['2 hits · 1', 1]]);
    await typed('zebra');
    await eventually(count, 'no hits');
    await page.press('#th-find', 'Enter');
    assert.equal(await count(), 'no hits');
    await page.click('#btn-th-find-close');
    assert.equal(await page.$$eval('#chat-msgs mark', (els) => els.length), 0);
    assert.equal(await page.isHidden('#th-findbar'), true);
    await page.close();
  });

  test('a poll with nothing new leaves the DOM alone; a new message only adds, ending as a whole redraw would', async () => {
    // Every message falls on one calendar day: run just after midnight, the
    // new message would otherwise bring a day separator with it.
    const dayStart = new Date(NOW).setHours(0, 0, 0, 0);
    const end = NOW - dayStart > 301 * MIN ? NOW : dayStart - MIN;
    const fake = new FakeChat();
    for (let i = 0; i < 200; i++) fake.add('carol', { dir: i % 2 ? 'in' : 'out', text: 'message ' + i, ts: end - (300 - i) * MIN });
    const { page, calls } = await openCarol(rig, fake);
    await page.evaluate(() => {
      [...document.querySelectorAll('#chat-msgs > li')].forEach((li, i) => { li.dataset.tag = String(i); });
      window.__mutations = [];
      new MutationObserver((records) => {
        for (const r of records) window.__mutations.push([r.type, r.addedNodes.length, r.removedNodes.length]);
      }).observe(document.getElementById('chat-msgs'), { childList: true, subtree: true, characterData: true, attributes: true });
    });
    await poll(page, calls);
    await poll(page, calls);
    assert.deepEqual(await page.evaluate(() => window.__mutations), []);

    fake.deliver('carol', { text: 'message new', ts: end });
    await poll(page, calls);
    const muts = await page.evaluate(() => window.__mutations);
    assert.equal(muts.filter((m) => m[2] > 0).length, 0, 'nothing removed');
    assert.equal(muts.reduce((n, m) => n + m[1], 0), 1, 'one item added');
    const incremental = await page.$eval('#chat-msgs', (e) => e.innerHTML.replace(/ data-tag="\d+"/g, ''));

    const fresh = await openCarol(rig, fake);
    const whole = await fresh.page.$eval('#chat-msgs', (e) => e.innerHTML);
    // A fresh open draws the newest messages only: what it draws, the poll drew alike.
    assert.ok(whole.includes('message new') && incremental.endsWith(whole), 'the fresh draw is the end of the incremental one');
    await fresh.page.close();
    await page.close();
  });
});

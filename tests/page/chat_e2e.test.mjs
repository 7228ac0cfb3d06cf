// The messenger end to end: the real page on the development server, the
// host's chat, group and file commands, the reference chat tool with two
// local identities (alice in the page, bob from the command line), the demo
// peer plimbot, and the reference relay, ledger and anchor chain on free ports.
// Tool homes are laid out as `make run` does: links to the sources, data in a
// temporary folder.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, readdir, rm, symlink, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { launchChromium, startDevServer } from './lib/devserver.mjs';
import { answerDialog } from './lib/dialog.mjs';
import { PYTHON as PY, ROOT, startService, startTogether, stopChild as stop } from './lib/rig.mjs';
import { until } from './shell_harness.mjs';

const run = promisify(execFile);

describe('messenger end to end', { skip: process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)' }, () => {
  let work;
  let home;
  const services = {};
  const children = [];
  let server;
  let chromium;
  let env;

  /** Runs the chat tool from the shared home as one of the local identities. */
  async function tool(as, ...args) {
    const tail = ['--relay', services.relay.url, '--tallyd', services.ledger.url];
    if (as) tail.push('--as', as);
    try {
      const { stdout } = await run(PY, [join(home, 'veskchat.py'), ...args, ...tail], { env, timeout: 60000 });
      return { code: 0, stdout };
    } catch (e) {
      return { code: e.code, stdout: e.stdout, stderr: e.stderr };
    }
  }

  async function phrase() {
    const { stdout } = await run(PY, [join(ROOT, 'siblings/phrasekit/derive.py'), 'mnemonic'], { env });
    return stdout.trim().split(/\s+/);
  }

  async function topUp(handle, cents) {
    const agent = await (await fetch(`${services.ledger.url}/agents/by-handle/${handle}`)).json();
    const res = await fetch(services.ledger.url + '/topup', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ agent_id: agent.agent_id, cents }),
    });
    assert.equal(res.status, 200);
  }

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'vesk-chat-e2e-'));
    [services.chain, services.ledger, services.relay] = await startTogether([startService('chain.py', join(work, 'chain')),
      startService('ledger.py', join(work, 'ledger')), startService('relay.py', join(work, 'relay'), ['--name', 'relay'])]);
    children.push(services.chain.child, services.ledger.child, services.relay.child);
    home = join(work, 'tools/veskchat');
    await mkdir(join(home, 'data'), { recursive: true });
    for (const f of await readdir(join(ROOT, 'siblings/veskchat'))) {
      if (f.endsWith('.py')) await symlink(join(ROOT, 'siblings/veskchat', f), join(home, f));
    }
    env = { ...process.env, VESKCHAT_HOME: home, VESKCHAT_PYTHON: PY, VESKCHAT_CHAIN: services.chain.url, PYTHONDONTWRITEBYTECODE: '1' };
    delete env.VESKCHAT_DATA;
    for (const who of ['alice', 'bob']) {
      const made = await tool(null, 'init', who, '--mnemonic', ...(await phrase()));
      assert.equal(made.code, 0, JSON.stringify(made));
      await topUp(who, 5000);
    }
    const bot = spawn(PY, [join(ROOT, 'siblings/demo/plimbot.py'), '--data', join(work, 'plimbot'), '--relay', services.relay.url,
      '--tallyd', services.ledger.url, '--chain', services.chain.url, '--interval', '1'],
    { stdio: ['ignore', 'ignore', 'inherit'], env: Object.fromEntries(Object.entries(env).filter(([k]) => k !== 'VESKCHAT_HOME')) });
    children.push(bot);
    await until(async () => existsSync(join(work, 'plimbot/identities/plimbot.json')), 30000);
    server = await startDevServer({ VESKCHAT_HOME: home, VESKCHAT_PYTHON: PY, VESKCHAT_CHAIN: services.chain.url });
    chromium = await launchChromium();
  });

  after(async () => {
    await chromium?.close();
    await server?.stop();
    for (const c of children.reverse()) await stop(c);
    if (work) await rm(work, { recursive: true, force: true });
  });

  test('alice talks with bob and plimbot: messages, payments, files, anchor, unread, groups, a changed key', { timeout: 280000 }, async () => {
    const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.addInitScript(([relay, tallyd]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('veskwallet.settings', JSON.stringify({ me: 'alice', relay, relays: [relay], tallyd }));
        sessionStorage.setItem('seeded', '1');
      }
    }, [services.relay.url, services.ledger.url]);
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.route, null, { timeout: 15000 });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.route), 'main');
    await page.click('#sidebar [data-tab="chat"]');
    const bubbles = () => page.$$eval('#chat-msgs > li.msg', (l) => l.map((li) => ({
      dir: li.classList.contains('out') ? 'out' : 'in', text: li.querySelector('.bubble').textContent,
      tick: li.querySelector('.tick')?.textContent ?? '', pay: li.classList.contains('pay'),
    })));
    const lastBubble = async () => (await bubbles()).at(-1);
    // bob's words are on the relay: alice's page polls now instead of at its
    // next 3 s tick (the tick itself is tested against a fake clock). A poll
    // already running makes this one a no-op, and the tick picks them up.
    const pollNow = () => page.evaluate(() => import('./views/chat/poll.js').then((m) => m.pollChat()));

    // A new conversation with bob, and a round trip.
    await page.click('#btn-new-chat');
    await answerDialog(page, { value: '@Bob' });
    await until(async () => (await page.textContent('#chat-msgs')) === "no messages yet — say g'day", 30000);
    await page.fill('#cmp-text', 'hello bob <b>not bold</b>');
    await page.press('#cmp-text', 'Enter');
    await until(async () => (await lastBubble())?.text === 'hello bob <b>not bold</b>', 30000);
    assert.equal((await lastBubble()).tick, '✓');
    const got = await tool('bob', 'recv');
    assert.match(got.stdout, /\[@alice\] hello bob <b>not bold<\/b>/);
    assert.equal((await tool('bob', 'send', 'alice', 'hi alice — bob here')).code, 0);
    await pollNow();
    await until(async () => (await lastBubble())?.text === 'hi alice — bob here', 30000);

    // Value first, then the text; and bob paying alice shows a badge, who paid whom and the memo.
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="value"]');
    await page.fill('#val-amt', '0.25');
    await page.click('#btn-val-ok');
    await page.fill('#cmp-text', 'for the coffee');
    await page.press('#cmp-text', 'Enter');
    await until(async () => (await lastBubble())?.text === 'for the coffee', 30000);
    const paid = (await bubbles()).at(-2);
    assert.equal(paid.pay, true);
    assert.equal(paid.dir, 'out');
    assert.ok(paid.text.startsWith('⚡ 0.25 VesksYou sent 0.25 Veskssettle rc_'), paid.text);
    assert.equal((await tool('bob', 'pay', 'alice', '50', 'tea')).code, 0);
    await pollNow();
    await until(async () => (await lastBubble())?.pay === true && (await lastBubble()).dir === 'in', 30000);
    // The chat tool checked bob's notice against the ledger: confirmed, so money.
    assert.ok((await lastBubble()).text.startsWith('⚡ 0.50 Vesksbob sent you 0.50 Vesks — teasettle rc_'), (await lastBubble()).text);

    // A picture from bob shows inline; a file from alice shows in her own bubble.
    await copyFile(join(ROOT, 'ui/logo.png'), join(work, 'plim.png'));
    assert.equal((await tool('bob', 'send-file', 'alice', join(work, 'plim.png'))).code, 0);
    await pollNow();
    await page.waitForSelector('#chat-msgs li.in img.media-img', { timeout: 30000 });
    assert.equal(await page.$eval('#chat-msgs li.in img.media-img', (i) => i.alt), 'plim.png');
    await writeFile(join(work, 'notes.txt'), 'three\nshort\nlines\n');
    await page.click('#btn-attach');
    await page.click('#cmp-attach-menu [data-row="file"]');
    await page.fill('#file-path', join(work, 'notes.txt'));
    await page.click('#btn-file-send');
    // The value staged earlier may still be toasting: wait for this send's own toast.
    await until(() => page.evaluate(() => {
      const toast = /** @type {HTMLElement} */ (document.getElementById('toast'));
      return toast.matches('.show.okay') && toast.textContent === '📄 file sent';
    }), 30000);
    await until(async () => ((await lastBubble())?.text ?? '').startsWith('📄notes.txt0.0 KB · text/plain · sha'), 30000);
    if (process.env.VESK_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.VESK_SCREENSHOT_DIR, 'chat-e2e-thread-1280x800.png') });

    // Anchor, then verify against the chain; the ticks of covered messages become anchors.
    await page.click('#btn-th-anchor');
    await until(async () => (await page.textContent('#th-anchor')).startsWith('anchored ✓ '), 60000);
    assert.match(await page.textContent('#th-anchor'), /^anchored ✓ \d+ msgs · tx 0x[0-9a-f]{10}$/);
    await until(async () => (await bubbles()).filter((b) => b.dir === 'out').every((b) => b.tick === '⚓'), 15000);
    await page.click('#btn-th-verify');
    await until(async () => (await page.textContent('#th-anchor')) === 'verified vs chain ✓', 60000);

    // plimbot answers; meanwhile bob writes again, which shows as unread once the rail is drawn.
    await page.click('#btn-new-chat');
    await answerDialog(page, { value: 'plimbot' });
    await until(async () => (await page.textContent('#th-name')) === '@plimbot');
    await page.fill('#cmp-text', "g'day plimbot");
    await page.press('#cmp-text', 'Enter');
    await until(async () => ((await lastBubble())?.text ?? '').startsWith("g'day @alice 🐾 plimbot here — you said “g'day plimbot”"), 60000);
    assert.equal((await tool('bob', 'send', 'alice', 'ping while you chat with the bot')).code, 0);
    await pollNow();
    // The open conversation's poll receives it; the rail shows it when next drawn (entering the tab).
    await until(async () => (await readFile(join(home, 'data/history/alice/bob.json'), 'utf8')).includes('ping while'), 30000);
    await page.click('#sidebar [data-tab="wallet"]');
    await page.click('#sidebar [data-tab="chat"]');
    await until(async () => (await page.evaluate(() => {
      const b = document.getElementById('chat-unread');
      return b.hidden ? null : b.textContent;
    })) === '1', 30000);
    // The badge and the rail are drawn by separate reads; the rail's pill may follow a moment later.
    const pill = () => page.evaluate(() =>
      document.querySelector('#convo-list button[data-peer="bob"] .unread-pill')?.textContent ?? null);
    await until(async () => (await pill()) !== null, 30000);
    assert.equal(await pill(), '1');

    // A group: created by alice, joined by plimbot, a message and its answer.
    const made = await tool('alice', 'group-create', 'Plim', 'crew', '--members', 'bob,plimbot');
    assert.equal(made.code, 0, JSON.stringify(made));
    const gid = /grp_[0-9a-f]+/.exec(made.stdout)[0];
    await page.click('#btn-groups-refresh');
    await page.waitForSelector(`#group-list button[data-group="${gid}"]`, { timeout: 30000 });
    assert.equal(await page.textContent(`#group-list button[data-group="${gid}"] .cv-prev`), '3 members');
    await page.click(`#group-list button[data-group="${gid}"]`);
    await until(async () => (await page.textContent('#th-name')) === 'Plim crew');
    await page.fill('#cmp-text', 'hello crew');
    await page.press('#cmp-text', 'Enter');
    await until(async () => (await bubbles()).some((b) => b.dir === 'out' && b.text === 'hello crew'), 30000);
    await until(async () => (await bubbles()).some((b) => b.dir === 'in' && b.text === '👀 noted, @alice: “hello crew”'), 60000);
    const notices = await page.$$eval('#chat-msgs > li.sys-line', (l) => l.map((x) => x.textContent));
    assert.equal(notices.filter((n) => n.includes('you created')).length, 1, JSON.stringify(notices));
    if (process.env.VESK_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.VESK_SCREENSHOT_DIR, 'chat-e2e-group-1280x800.png') });

    // bob's keys change: the next send to bob is refused, the banner names him, the text stays.
    const rekeyed = await tool(null, 'recover', 'bob', ...(await phrase()), '--force');
    assert.equal(rekeyed.code, 0, JSON.stringify(rekeyed));
    await page.click('#convo-list button[data-peer="bob"]');
    await until(async () => (await page.textContent('#th-name')) === '@bob');
    await page.fill('#cmp-text', 'are you still you?');
    await page.press('#cmp-text', 'Enter');
    await page.waitForSelector('#banner:not([hidden])', { timeout: 30000 });
    assert.match(await page.textContent('#banner-text'), /^⚠ contact key changed — @bob — communication blocked/);
    assert.equal(await page.inputValue('#cmp-text'), 'are you still you?');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

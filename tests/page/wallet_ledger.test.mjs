// The wallet tab end to end: the real page on the development server, the
// host's ledger commands, and the reference ledger daemon on a free port.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchChromium, startDevServer } from './lib/devserver.mjs';
import { answerReview, reviewShown } from './lib/money_fake.mjs';
import { json, startService } from './lib/rig.mjs';
import { until } from './shell_harness.mjs';

const NOT_BUILT = 'is not available in this build yet';

describe('wallet against the reference ledger', { skip: process.env.VESK_DEVSERVER ? false : 'VESK_DEVSERVER is not set (run through ctest)' }, () => {
  let work;
  let ledger;
  let server;
  let chromium;
  let alice;
  let bob;
  let skipReason = null;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'vesk-wallet-e2e-'));
    ledger = await startService('ledger.py', join(work, 'ledger'));
    alice = await json(ledger.url + '/agents', { handle: 'alice' });
    bob = await json(ledger.url + '/agents', { handle: 'bob' });
    // A chat-tool home holding one local identity bound to alice's agent.
    const home = join(work, 'veskchat');
    await mkdir(join(home, 'data/identities'), { recursive: true });
    await writeFile(join(home, 'veskchat.py'), '# stand-in: the wallet only looks for this file here\n');
    await writeFile(join(home, 'data/identities/alice.json'), JSON.stringify({
      handle: 'alice',
      x25519_pub: 'a'.repeat(64),
      ed25519_pub: 'b'.repeat(64),
      tallyd: { agent_id: alice.agent_id, api_secret: alice.api_secret },
    }));
    server = await startDevServer({ VESKCHAT_HOME: home });
    chromium = await launchChromium();
  });

  after(async () => {
    await chromium?.close();
    await server?.stop();
    await ledger?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  /** Opens the wallet as alice with the ledger's URL in the settings. */
  async function openWallet() {
    const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.addInitScript((tallyd) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('veskwallet.settings', JSON.stringify({ me: 'alice', tallyd }));
        sessionStorage.setItem('seeded', '1');
      }
    }, ledger.url);
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.route, null, { timeout: 15000 });
    const probe = await page.evaluate((tallyd) =>
      window.veskHost.invoke('tallyd_report', { tallyd }).then(() => null, (e) => String(e)), ledger.url);
    if (probe && probe.includes(NOT_BUILT)) skipReason = 'the host ledger commands are not built yet: ' + probe;
    return { page, problems };
  }

  const balance = (page) => page.textContent('#bal-big');
  /** Presses a button, agrees to the review it shows (which must read `review`) and waits for the toast. */
  const waitToast = async (page, selector, review) => {
    await page.evaluate(() => { document.getElementById('toast').className = ''; });
    await page.click(selector);
    assert.equal((await reviewShown(page)).text, review);
    await answerReview(page, 'ok');
    await page.waitForSelector('#toast.show', { timeout: 15000 });
    return page.evaluate(() => {
      const t = document.getElementById('toast');
      return { text: t.textContent, kind: t.classList.contains('err') ? 'err' : t.classList.contains('okay') ? 'okay' : '' };
    });
  };

  test('a top-up and a transfer reach the ledger and show in the balance and the feed', async (t) => {
    const { page, problems } = await openWallet();
    if (skipReason) {
      t.skip(skipReason);
      await page.close();
      return;
    }
    assert.equal(await page.evaluate(() => document.documentElement.dataset.route), 'main');
    await until(async () => (await page.textContent('#me-agent')) === alice.agent_id, 15000);
    await until(async () => (await balance(page)) === '0.00', 15000);

    await page.fill('#topup-amt', '12.5');
    assert.deepEqual(await waitToast(page, '#btn-topup', 'Mint 12.50 Vesks (= AU$12.50) for @alice\npaper credit · Phase 0'), { text: 'minted +12.50 Vesks (= AU$12.50, paper)', kind: 'okay' });
    await until(async () => (await balance(page)) === '12.50', 15000);

    await page.fill('#send-to', '@Bob');
    await page.fill('#send-amt', '2.675');
    await page.fill('#send-memo', 'lunch');
    const sent = await waitToast(page, '#btn-send', 'Send 2.68 Vesks (= AU$2.68) to @bob\nmemo: lunch');
    assert.equal(sent.kind, 'okay', sent.text);
    assert.match(sent.text, /^sent 2\.68 Vesks \(= AU\$2\.68\) → @bob · rc_\w+$/);
    await until(async () => (await balance(page)) === '9.82', 15000);

    assert.equal((await json(`${ledger.url}/account/${alice.agent_id}`)).balance_cents, 982);
    assert.equal((await json(`${ledger.url}/account/${bob.agent_id}`)).balance_cents, 268);
    const feed = await page.evaluate(() => [...document.querySelectorAll('#feed .feed-row')].map((li) =>
      [li.querySelector('.feed-amt').textContent, li.querySelector('.feed-label').textContent]));
    assert.deepEqual(feed[0], ['2.68 Vesks', '→ ' + (bob.agent_id.length > 14 ? bob.agent_id.slice(0, 14) + '…' : bob.agent_id)]);
    // The ledger books a top-up as paid to the agent, so it reads as incoming.
    assert.deepEqual(feed[1], ['+12.50 Vesks', 'topup']);
    assert.equal(await page.textContent('#wl-stat-spend'), 'AU$2.68');
    if (process.env.VESK_SCREENSHOT_DIR) {
      await page.screenshot({ path: join(process.env.VESK_SCREENSHOT_DIR, 'wallet-ledger-1280x800.png') });
    }

    await page.fill('#send-to', 'nobody');
    await page.fill('#send-amt', '1');
    const refused = await waitToast(page, '#btn-send', 'Send 1.00 Vesks (= AU$1.00) to @nobody');
    assert.deepEqual(refused, { text: '404: no agent for handle nobody', kind: 'err' });
    await page.fill('#send-to', 'bob');
    await page.fill('#send-amt', '100');
    assert.deepEqual(await waitToast(page, '#btn-send', 'Send 100.00 Vesks (= AU$100.00) to @bob'), { text: '409: insufficient funds: available 982 cents', kind: 'err' });
    assert.equal((await json(`${ledger.url}/account/${alice.agent_id}`)).balance_cents, 982);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

// Background receive end to end: the reference stack, plimbot, the
// development server and the real page as alice, left on the wallet tab.
// alice writes to plimbot from another device (the chat tool); plimbot's
// answer arrives through the background receive and the sidebar badge counts
// it, without the chat tab ever being shown.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { PYTHON, ROOT, openAs, stackRig } from './lib/contacts_stack.mjs';
import { until } from './shell_harness.mjs';

describe('background receive end to end', () => {
  const rig = stackRig('vesk-bg-e2e-', ['alice']);

  test('plimbot answers while the wallet tab shows; the badge counts the answer', { timeout: 240000 }, async () => {
    const { stack } = rig;
    const env = Object.fromEntries(Object.entries({ ...process.env, ...stack.env }).filter(([k]) => k !== 'VESKCHAT_HOME'));
    const bot = spawn(PYTHON, [join(ROOT, 'siblings/demo/plimbot.py'), '--data', join(rig.work, 'plimbot'),
      '--relay', stack.relay.url, '--tallyd', stack.ledger.url, '--chain', stack.chain.url, '--interval', '1'],
    { stdio: ['ignore', 'ignore', 'inherit'], env });
    const botGone = new Promise((ok) => bot.once('exit', ok));
    try {
      await until(async () => existsSync(join(rig.work, 'plimbot/identities/plimbot.json')), 60000);
      const settings = JSON.stringify({
        me: 'alice', relay: stack.relay.url, relays: [stack.relay.url], tallyd: stack.ledger.url, recv_every_s: 10,
      });
      const { page, problems } = await openAs(rig.chromium.browser, rig.server.url, settings);
      await page.waitForFunction(() => document.querySelector('#convo-list li') && !document.querySelector('#convo-list .skel-row'));
      const badge = () => page.evaluate(() => {
        const b = document.getElementById('chat-unread');
        return b.hidden ? null : b.textContent;
      });
      assert.equal(await badge(), null);

      await stack.tool(['send', 'plimbot', "g'day plimbot", '--as', 'alice', '--relay', stack.relay.url, '--tallyd', stack.ledger.url]);
      const sent = Date.now();
      await until(async () => (await badge()) === '1', 120000);
      console.log(`plimbot's answer counted ${((Date.now() - sent) / 1000).toFixed(1)} s after sending (period 10 s)`);
      assert.equal(await page.evaluate(() => document.getElementById('tab-wallet').classList.contains('active')), true);
      assert.equal(await page.evaluate(() => document.getElementById('tab-chat').classList.contains('active')), false);
      // alice's own message is read; only the answer counts.
      assert.equal(await page.$eval('#convo-list button[data-peer="plimbot"] .unread-pill', (p) => p.textContent), '1');
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      bot.kill('SIGTERM');
      await botGone;
    }
  });
});

// Desktop notifications from the real window: the reference stack with two
// identities, a private session bus (the test runs under dbus-run-session)
// whose notification service records what it is sent, and the window showing
// the wallet tab. bob writes to alice; within the receive period the desktop
// gets one notification titled "@bob" without the message text, the sidebar
// badge shows 1, and activating the notification opens the conversation.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { PYTHON, ROOT, makeIdentity, startStack } from '../page/lib/contacts_stack.mjs';

const SECRET = 'meet me at the secret lunch spot';

/** A child whose standard output is JSON lines, kept in `lines`. */
function jsonChild(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  createInterface({ input: child.stdout }).on('line', (l) => {
    try {
      lines.push(JSON.parse(l));
    } catch {
      lines.push({ raw: l });
    }
  });
  const exited = new Promise((ok) => child.once('exit', ok));
  return { child, lines, exited };
}

async function until(fn, limitMs, what) {
  const end = Date.now() + limitMs;
  while (!fn()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

describe('desktop notifications in the window', () => {
  const rig = /** @type {any} */ ({});
  before(async () => {
    assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'run under dbus-run-session');
    assert.ok(process.env.VESK_NOTIFY_PROBE, 'VESK_NOTIFY_PROBE names the window probe (ctest sets it)');
    rig.work = await mkdtemp(join(tmpdir(), 'vesk-notify-'));
    rig.stack = await startStack(rig.work);
    for (const h of ['alice', 'bob']) await makeIdentity(rig.stack, h);
    rig.server = jsonChild(PYTHON, [join(ROOT, 'tests/window/notification_server.py')], process.env);
    await until(() => rig.server.lines.some((l) => l.ready), 15000, 'the notification service');
  });
  after(async () => {
    for (const c of [rig.probe, rig.server]) {
      if (c && c.child.exitCode === null) {
        c.child.kill('SIGTERM');
        await c.exited;
      }
    }
    await rig.stack?.stop();
    if (rig.work) await rm(rig.work, { recursive: true, force: true });
  });

  test('a message while the wallet tab shows: one notification without its text, badge 1, activation opens it', { timeout: 240000 }, async () => {
    const { stack } = rig;
    const settings = JSON.stringify({
      me: 'alice', relay: stack.relay.url, relays: [stack.relay.url], tallyd: stack.ledger.url, recv_every_s: 10,
    });
    rig.probe = jsonChild(process.env.VESK_NOTIFY_PROBE, ['--settings', settings, '--seconds', '90'], {
      ...process.env, ...stack.env,
      XDG_DATA_HOME: join(rig.work, 'xdg-data'), XDG_CACHE_HOME: join(rig.work, 'xdg-cache'),
    });
    const { lines } = rig.probe;
    await until(() => lines.some((l) => l.ready || l.error), 90000, 'the window');
    assert.deepEqual(lines.filter((l) => l.error), []);
    assert.equal(lines.find((l) => l.ready).permission, 'granted');

    await stack.tool(['send', 'alice', SECRET, '--as', 'bob', '--relay', stack.relay.url, '--tallyd', stack.ledger.url]);
    await until(() => lines.some((l) => 'badge' in l || l.error), 60000, 'the badge');
    assert.deepEqual(lines.filter((l) => l.error), []);
    assert.deepEqual(lines.find((l) => 'badge' in l), { badge: '1', tab: 'wallet' });

    const notified = () => rig.server.lines.filter((l) => l.method === 'Notify');
    await until(() => notified().length >= 1, 60000, 'the notification: ' + JSON.stringify(rig.server.lines) +
      ' page: ' + JSON.stringify(lines));
    await new Promise((ok) => setTimeout(ok, 1000));
    assert.equal(notified().length, 1);
    const n = notified()[0];
    assert.equal(n.summary, '@bob');
    assert.equal(n.body, 'new message');
    assert.ok(n.actions.includes('default'), JSON.stringify(n.actions));
    assert.ok(!JSON.stringify(rig.server.lines).includes('secret'), 'the message text never reaches the desktop');

    rig.server.child.stdin.write(`activate ${n.id}\n`);
    await until(() => lines.some((l) => 'opened' in l || l.error), 30000, 'the conversation to open');
    assert.deepEqual(lines.filter((l) => l.error), []);
    assert.equal(lines.find((l) => 'opened' in l).opened, '@bob');
    await rig.probe.exited;
    assert.equal(rig.probe.child.exitCode, 0);
  });
});

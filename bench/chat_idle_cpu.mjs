// CPU of the whole app while the window sits on an open conversation: the
// reference stack with one and with three relays, two identities that have
// talked, and the real window under Xvfb (vesk_bench_window --chat-idle).
//
//   node bench/chat_idle_cpu.mjs [BUILD_DIR] [SECONDS]
//
// Prints one JSON line per relay count: the tree's CPU seconds and its share
// of one core, split into the host, the tool runs it waited for and each web
// process, and the host commands the page called meanwhile.
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { ROOT, makeIdentity, startService, startStack } from '../tests/page/lib/contacts_stack.mjs';

const run = promisify(execFile);
const build = resolve(process.argv[2] ?? join(ROOT, 'build'));
const seconds = Number(process.argv[3] ?? 60);

const work = await mkdtemp(join(tmpdir(), 'vesk-chat-idle-'));
const stack = await startStack(work);
const extraRelays = [];
try {
  await makeIdentity(stack, 'alice');
  await makeIdentity(stack, 'bob');
  const via = ['--relay', stack.relay.url, '--tallyd', stack.ledger.url];
  for (let i = 1; i <= 30; i++) {
    await stack.tool(['send', 'alice', `message ${i} from bob`, '--as', 'bob', ...via]);
    if (i % 3 === 0) await stack.tool(['send', 'bob', `reply ${i} from alice`, '--as', 'alice', ...via]);
  }
  await stack.tool(['recv', '--as', 'alice', ...via]);
  for (const name of ['relay-b', 'relay-c']) {
    extraRelays.push(await startService('relay.py', join(work, name), ['--name', name]));
  }
  for (const relays of [[stack.relay.url], [stack.relay.url, ...extraRelays.map((r) => r.url)]]) {
    const settings = JSON.stringify({ me: 'alice', relay: relays[0], relays, tallyd: stack.ledger.url });
    const env = {
      ...process.env, ...stack.env,
      XDG_DATA_HOME: join(work, `xdg-data-${relays.length}`), XDG_CACHE_HOME: join(work, `xdg-cache-${relays.length}`),
    };
    const { stdout } = await run('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', join(build, 'bench/vesk_bench_window'),
      '--chat-idle', String(seconds), '--peer', 'bob', '--settings', settings],
    { env, timeout: (seconds + 180) * 1000 });
    const line = JSON.parse(stdout.trim().split('\n').pop() ?? '{}');
    console.log(JSON.stringify({ relays: relays.length, ...line }));
  }
} finally {
  for (const r of extraRelays) await r.stop();
  await stack.stop();
  await rm(work, { recursive: true, force: true });
}

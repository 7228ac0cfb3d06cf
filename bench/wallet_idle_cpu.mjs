// CPU of the whole app while the window sits on the wallet tab, with the
// background receive every 30 s and with it off (0): the reference stack, two
// identities that have talked, and the real window under Xvfb
// (vesk_bench_window --wallet-idle).
//
//   node bench/wallet_idle_cpu.mjs [BUILD_DIR] [SECONDS]
//
// Prints one JSON line per setting, with the CPU seconds per minute and the
// host commands the page called meanwhile.
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { ROOT, makeIdentity, startStack } from '../tests/page/lib/contacts_stack.mjs';

const run = promisify(execFile);
const build = resolve(process.argv[2] ?? join(ROOT, 'build'));
const seconds = Number(process.argv[3] ?? 120);

const work = await mkdtemp(join(tmpdir(), 'vesk-wallet-idle-'));
const stack = await startStack(work);
try {
  await makeIdentity(stack, 'alice');
  await makeIdentity(stack, 'bob');
  const via = ['--relay', stack.relay.url, '--tallyd', stack.ledger.url];
  for (let i = 1; i <= 10; i++) await stack.tool(['send', 'alice', `message ${i} from bob`, '--as', 'bob', ...via]);
  await stack.tool(['recv', '--as', 'alice', ...via]);
  for (const every of [30, 0]) {
    const settings = JSON.stringify({ me: 'alice', relay: stack.relay.url, relays: [stack.relay.url], tallyd: stack.ledger.url, recv_every_s: every });
    const env = {
      ...process.env, ...stack.env,
      XDG_DATA_HOME: join(work, `xdg-data-${every}`), XDG_CACHE_HOME: join(work, `xdg-cache-${every}`),
    };
    // As on a desktop: a build or CI environment's PYTHONDONTWRITEBYTECODE would
    // make the chat tool compile its modules on every run.
    delete env.PYTHONDONTWRITEBYTECODE;
    const { stdout } = await run('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', join(build, 'bench/vesk_bench_window'),
      '--wallet-idle', String(seconds), '--settings', settings], { env, timeout: (seconds + 180) * 1000 });
    const line = JSON.parse(stdout.trim().split('\n').pop() ?? '{}');
    const perMinute = line.wall_s > 0 ? (line.cpu_s * 60) / line.wall_s : null;
    console.log(JSON.stringify({ recv_every_s: every, cpu_s_per_minute: perMinute && Number(perMinute.toFixed(3)), ...line }));
  }
} finally {
  await stack.stop();
  await rm(work, { recursive: true, force: true });
}

// CPU of the whole app while the window sits on an open conversation: the
// reference stack with one and with three relays, two identities that have
// talked, and the real window under Xvfb (vesk_bench_window --chat-idle); then
// on the wallet tab with one relay (--wallet-idle).
//
//   node bench/chat_idle_cpu.mjs [BUILD_DIR] [SECONDS]
//
// Prints one JSON line per run: the tree's CPU seconds and its share of one
// core, split into the host, the tool runs it waited for and each web
// process, and the host commands the page called meanwhile; then one line a
// run with the share beside its goal and the split in CPU seconds a minute
// (the host's and the web process's beside theirs), and last a bare WebKitGTK
// window's idle figures, with no calls and with as many calls as the page
// made: the floor under the web process's.
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { ROOT, makeIdentity, startService, startStack } from '../tests/page/lib/contacts_stack.mjs';

const run = promisify(execFile);
const build = resolve(process.argv[2] ?? join(ROOT, 'build'));
const seconds = Number(process.argv[3] ?? 60);

// Goals: share of one core for the whole tree, and CPU seconds a minute.
const GOALS = { conversation1: 3, conversation3: 5, wallet: 1, hostPerMin: 0.3, webPerMin: 0.2 };

/** One run's figures beside their goals, as a line of text. */
function verdict(label, goalPct, line) {
  const perMin = (s) => (60 * (s ?? 0)) / line.wall_s;
  const mark = (value, goal, unit = '') =>
    `${value.toFixed(2)}${unit} (goal ≤ ${goal}${unit}${value <= goal ? ', met' : ', NOT met'})`;
  // Live processes are keyed by their command name, which the kernel cuts to 15 characters.
  const named = (prefix) => Object.entries(line)
    .filter(([key]) => key.startsWith(prefix) && key.endsWith('_s'))
    .reduce((sum, [, value]) => sum + value, 0);
  const web = perMin(named('WebKitWeb'));
  const network = perMin(named('WebKitNetwork'));
  const rest = perMin(line.cpu_s) - perMin(line.host_s) - perMin(line.tool_runs_s) - web - network;
  return `${label}: ${mark(line.share_of_one_core_pct, goalPct, ' %')} of one core; CPU s/min: ` +
    `host ${mark(perMin(line.host_s), GOALS.hostPerMin)}, tool runs ${perMin(line.tool_runs_s).toFixed(2)}, ` +
    `web ${mark(web, GOALS.webPerMin)}, network ${network.toFixed(2)}, other ${rest.toFixed(2)}`;
}

const work = await mkdtemp(join(tmpdir(), 'vesk-chat-idle-'));
const verdicts = [];
/** @type {any[]} */
const lines = [];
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
  const one = [stack.relay.url];
  const three = [stack.relay.url, ...extraRelays.map((r) => r.url)];
  const runs = [
    { relays: one, mode: ['--chat-idle', String(seconds), '--peer', 'bob'], goal: GOALS.conversation1,
      label: 'one relay, a conversation open' },
    { relays: three, mode: ['--chat-idle', String(seconds), '--peer', 'bob'], goal: GOALS.conversation3,
      label: 'three relays, a conversation open' },
    { relays: one, mode: ['--wallet-idle', String(seconds)], goal: GOALS.wallet, label: 'wallet tab' },
  ];
  for (const [i, { relays, mode, goal, label }] of runs.entries()) {
    const settings = JSON.stringify({ me: 'alice', relay: relays[0], relays, tallyd: stack.ledger.url });
    const env = {
      ...process.env, ...stack.env,
      XDG_DATA_HOME: join(work, `xdg-data-${i}`), XDG_CACHE_HOME: join(work, `xdg-cache-${i}`),
    };
    // As on a desktop: a build or CI environment's PYTHONDONTWRITEBYTECODE would
    // make the chat tool compile its modules on every run.
    delete env.PYTHONDONTWRITEBYTECODE;
    const { stdout } = await run('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', join(build, 'bench/vesk_bench_window'),
      ...mode, '--settings', settings],
    { env, timeout: (seconds + 180) * 1000 });
    const line = JSON.parse(stdout.trim().split('\n').pop() ?? '{}');
    console.log(JSON.stringify({ relays: relays.length, ...line }));
    lines.push(line);
    verdicts.push(verdict(label, goal, line));
  }
  // The floor under the web figures: a bare WebKitGTK window (one paragraph)
  // sitting still as long, with the app's settings; once with no calls, and
  // once answering as many trivial calls a minute as the one-relay
  // conversation's page made.
  const first = lines[0] ?? {};
  const callsPerMin = Math.round((60 * Object.values(first.calls ?? {}).reduce((a, b) => a + b, 0)) / (first.wall_s || seconds));
  const floors = [];
  for (const calls of [0, callsPerMin]) {
    const { stdout: bareOut } = await run('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24',
      join(build, 'bench/vesk_bench_bare_window'), '--idle', String(seconds), '--calls-per-min', String(calls)],
    { timeout: (seconds + 120) * 1000 });
    const bare = JSON.parse(bareOut.trim().split('\n').pop() ?? '{}');
    console.log(JSON.stringify(bare));
    const perMin = (s) => ((60 * (s ?? 0)) / bare.wall_s).toFixed(2);
    floors.push(`bare WebKitGTK window, ${calls} trivial calls a minute (the floor): ` +
      `web ${perMin(bare.WebKitWebProces_s)} s/min, host ${perMin(bare.host_s)} s/min`);
  }
  for (const v of [...verdicts, ...floors]) console.log(v);
} finally {
  for (const r of extraRelays) await r.stop();
  await stack.stop();
  await rm(work, { recursive: true, force: true });
}

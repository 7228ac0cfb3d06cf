// CPU of the whole app (host, the tool runs it waited for, web processes) in
// the real window under Xvfb with a long conversation open: alice's
// conversation with bob grown to N messages in the chat tool's own format
// (its own history module chains them), then the window sitting on it for
// SECONDS with nothing new, and again as long with bob sending a message
// every 5 s. The cost of one received message is the difference over the
// messages that arrived meanwhile.
//
//   node bench/chat_long_cpu.mjs [BUILD_DIR] [SECONDS] [sizes]
//   e.g. node bench/chat_long_cpu.mjs build-h7 60 100,20000
//
// Prints one JSON line per run and a table, also written to
// bench/results/chat_long_cpu.md.
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { PYTHON, ROOT, makeIdentity, startStack } from '../tests/page/lib/contacts_stack.mjs';

const run = promisify(execFile);
const build = resolve(process.argv[2] ?? join(ROOT, 'build'));
const seconds = Number(process.argv[3] ?? 60);
const SIZES = String(process.argv[4] || '100,20000').split(',').map(Number);
const EVERY_S = 5;

// Grows alice's conversation with bob to N messages through the tool's own
// history module: the records keep the shape of the one bob really sent, the
// chain is the tool's.
const GROW = `
import json, sys
sys.path.insert(0, sys.argv[1])
from vclib import history
me, peer, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
h = history.load(me, peer)
seed = dict(h["msgs"][0])
msgs, prev = [], history.GENESIS
t0 = int(seed.get("ts", 0)) - n * 60000
for i in range(n):
    m = dict(seed)
    out = i % 3 == 0
    m.update(id="bench-%d" % i, ts=t0 + i * 60000, dir="out" if out else "in", ctr=i + 1,
             text=("sure - " if out else "message number ") + str(i) + " " + "lorem ipsum dolor " * (1 + i % 4))
    m["from"] = me if out else peer
    m["h"] = history.chain_hash(prev, m)
    prev = m["h"]
    msgs.append(m)
h["msgs"] = msgs
history.save(me, h)
print(len(msgs))
`;

/** Sums a run's web processes' CPU seconds (the kernel cuts command names to 15 characters). */
const named = (line, prefix) => Object.entries(line)
  .filter(([key]) => key.startsWith(prefix) && key.endsWith('_s'))
  .reduce((sum, [, value]) => sum + value, 0);

const work = await mkdtemp(join(tmpdir(), 'vesk-chat-long-'));
const stack = await startStack(work);
const rows = [];
try {
  await makeIdentity(stack, 'alice');
  await makeIdentity(stack, 'bob');
  const via = ['--relay', stack.relay.url, '--tallyd', stack.ledger.url];
  await stack.tool(['send', 'alice', 'first message from bob', '--as', 'bob', ...via]);
  await stack.tool(['recv', '--as', 'alice', ...via]);
  const settings = JSON.stringify({ me: 'alice', relay: stack.relay.url, relays: [stack.relay.url], tallyd: stack.ledger.url });
  let runNo = 0;
  /** One window run on bob's conversation; with `chatty`, bob sends every EVERY_S seconds meanwhile. */
  async function windowRun(chatty) {
    const i = runNo++;
    const env = {
      ...process.env, ...stack.env, VESKCHAT_HOME: stack.home,
      XDG_DATA_HOME: join(work, `xdg-data-${i}`), XDG_CACHE_HOME: join(work, `xdg-cache-${i}`),
    };
    delete env.PYTHONDONTWRITEBYTECODE;
    const window = run('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', join(build, 'bench/vesk_bench_window'),
      '--chat-idle', String(seconds), '--peer', 'bob', '--settings', settings], { env, timeout: (seconds + 180) * 1000 });
    let sent = 0;
    let done = false;
    const sender = (async () => {
      if (!chatty) return;
      while (!done) {
        await new Promise((ok) => setTimeout(ok, EVERY_S * 1000));
        if (done) break;
        await stack.tool(['send', 'alice', `live message ${sent} from bob`, '--as', 'bob', ...via]);
        sent++;
      }
    })();
    const { stdout } = await window.finally(() => { done = true; });
    await sender;
    return { sent, line: JSON.parse(stdout.trim().split('\n').pop() ?? '{}') };
  }
  for (const n of SIZES) {
    const { stdout } = await run(PYTHON, ['-c', GROW, join(ROOT, 'siblings/veskchat'), 'alice', 'bob', String(n)], { env: { ...process.env, ...stack.env } });
    const idle = (await windowRun(false)).line;
    console.log(JSON.stringify({ bench: 'chat_long_cpu', messages: Number(stdout.trim()), run: 'idle', ...idle }));
    const { sent, line: chatty } = await windowRun(true);
    console.log(JSON.stringify({ bench: 'chat_long_cpu', messages: n, run: 'a message every 5 s', sent_during_run: sent, ...chatty }));
    // The messages that arrived while the window measured: one every EVERY_S s of its window.
    const received = Math.floor(chatty.wall_s / EVERY_S);
    const per = (k) => ((chatty[k] ?? 0) - (idle[k] ?? 0)) / received;
    const webIdle = named(idle, 'WebKitWeb');
    const webChatty = named(chatty, 'WebKitWeb');
    rows.push({
      n, idle_pct: idle.share_of_one_core_pct, web_idle_pct: (100 * webIdle) / idle.wall_s,
      chatty_pct: chatty.share_of_one_core_pct, received,
      per_msg_s: per('cpu_s'), per_host_s: per('host_s'), per_tools_s: per('tool_runs_s'), per_web_s: (webChatty - webIdle) / received,
      reads: chatty.calls?.read_history ?? 0, recvs: chatty.calls?.chat_recv ?? 0,
    });
  }
  const f = (x, d = 3) => (Number.isFinite(x) ? x.toFixed(d) : '–');
  const table = [
    `# CPU of the app in the real window (Xvfb) with a long conversation open, ${seconds} s a run (${new Date().toISOString().slice(0, 10)})`, '',
    `node bench/chat_long_cpu.mjs ${process.argv.slice(2).join(' ')}`, '',
    '| messages | idle: tree / web process, % of a core | a message every 5 s: tree % | messages in the window | CPU per received message s (host / tool runs / web) | read_history / chat_recv calls meanwhile |',
    '|---|---|---|---|---|---|',
    ...rows.map((r) => `| ${r.n.toLocaleString('en')} | ${f(r.idle_pct, 2)} / ${f(r.web_idle_pct, 2)} | ${f(r.chatty_pct, 2)} | ${r.received} | ` +
      `${f(r.per_msg_s)} (${f(r.per_host_s)} / ${f(r.per_tools_s)} / ${f(r.per_web_s)}) | ${r.reads} / ${r.recvs} |`),
    '',
  ].join('\n');
  console.log(table);
  const dir = join(ROOT, 'bench/results');
  await mkdir(dir, { recursive: true });
  await writeFile(join(dir, 'chat_long_cpu.md'), table);
} finally {
  await stack.stop();
  await rm(work, { recursive: true, force: true });
}

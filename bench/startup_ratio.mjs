// Start-up and memory of the real window beside a bare WebKitGTK window,
// alternating runs of each (an empty home: the first screen is onboarding)
// and comparing medians. Start-up is compared with the bare window under the
// app's own settings (compositing off); memory with the bare window as
// WebKit sets it up by default (compositing on), what a plain web view costs.
//
//   node bench/startup_ratio.mjs [BUILD_DIR] [RUNS]
//
// Prints one JSON line per run, then the medians and their ratios beside the
// goals: the page's first host command no later than the bare window's first
// reply, and the process tree's PSS 3 s after start at most 0.8 of the bare one.
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(process.argv[2] ?? join(ROOT, 'build'));
const runs = Number(process.argv[3] ?? 3);
const GOALS = { firstCommand: 1.0, pss: 0.8 };

/** @param {number[]} values */
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** One run of a window benchmark with its own empty home; its JSON line. */
async function once(exe, work, i, args = []) {
  const home = join(work, `${exe}${args.join('')}-${i}`);
  const env = {
    ...process.env, HOME: home,
    XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'), XDG_STATE_HOME: join(home, 'state'),
  };
  const { stdout } = await run('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', join(build, 'bench', exe), ...args],
    { env, timeout: 120000 });
  return JSON.parse(stdout.trim().split('\n').pop() ?? '{}');
}

const work = await mkdtemp(join(tmpdir(), 'vesk-startup-'));
try {
  const bare = [], bareDefault = [], app = [];
  for (let i = 0; i < runs; i++) {
    bare.push(await once('vesk_bench_bare_window', work, i));
    bareDefault.push(await once('vesk_bench_bare_window', work, i, ['--webkit-default']));
    app.push(await once('vesk_bench_window', work, i));
    console.log(JSON.stringify(bare[i]));
    console.log(JSON.stringify(bareDefault[i]));
    console.log(JSON.stringify(app[i]));
  }
  const m = {
    bare_first_reply_s: median(bare.map((r) => r.first_reply_s)),
    app_first_command_s: median(app.map((r) => r.first_command_s)),
    bare_default_pss_mib: median(bareDefault.map((r) => r.tree_pss_mib)),
    app_pss_mib: median(app.map((r) => r.tree_pss_mib)),
  };
  console.log(JSON.stringify({ what: `medians of ${runs}`, ...m }));
  const mark = (value, goal) => `${value.toFixed(2)}× (goal ≤ ${goal}×${value <= goal ? ', met' : ', NOT met'})`;
  console.log(`start to the page's first host command: ${mark(m.app_first_command_s / m.bare_first_reply_s,
    GOALS.firstCommand)} the bare window's first reply; tree PSS 3 s after start: ` +
    `${mark(m.app_pss_mib / m.bare_default_pss_mib, GOALS.pss)} the default bare window's`);
} finally {
  await rm(work, { recursive: true, force: true });
}

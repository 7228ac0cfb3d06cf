// What one received message costs the page, in headless Chromium with the
// page tests' chat fake answering as the host does (thread pages with limit
// and before, the history stamp on every receive): carol's conversation of N
// messages open in a focused page, the tab's own 3 s poll receiving, the
// background receive at its default period. First IDLE seconds with nothing
// new, then MESSAGES messages delivered to the relay one every EVERY seconds.
// The cost of one message is the chatty run's main-thread time less the idle
// run's over the same length, divided by the messages; Chromium's own split
// (script, style, layout) and the host commands called per message beside it.
// A sampling profile of the chatty run names the page's functions that ran
// the longest (self time per message).
//
//   node bench/chat_message_cost.mjs [sizes] [messages] [every-s] [idle-s]
//   e.g. node bench/chat_message_cost.mjs 100,20000 8 5 20
//   PROFILE=0 leaves the profile out (it costs some script time itself).
//
// Prints one JSON line per run and a table, also written to
// bench/results/chat_message_cost.md.
import { mkdir, writeFile } from 'node:fs/promises';
import { FakeChat, MIN, NOW, chatIdle, chatSettings, openChatTab } from '../tests/page/lib/chat_fake.mjs';
import { conversation } from './chat_bench_fake.mjs';
import { sharedBrowser } from '../tests/page/lib/browser.mjs';
import { openPage, startBrowser, startPageServer, until } from '../tests/page/shell_harness.mjs';

const SIZES = String(process.argv[2] || '100,20000').split(',').map(Number);
const MESSAGES = Number(process.argv[3] || 8);
const EVERY_S = Number(process.argv[4] || 5);
const IDLE_S = Number(process.argv[5] || 20);
const PROFILE = process.env.PROFILE !== '0';
const TOP = 14;

/** Carol's conversation of `n` messages and a few others, so that the rail is not one row. */
function withRail(n) {
  const fake = new FakeChat();
  for (let i = 0; i < 12; i++) fake.add('peer' + i, { text: 'hello from number ' + i, ts: NOW - (i + 1) * 60 * MIN });
  return conversation(n, fake);
}

/** @param {import('playwright-core').CDPSession} cdp */
async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

const KEYS = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'LayoutCount', 'RecalcStyleCount'];

/** Metrics over `fn`'s run, and the wall seconds it took. */
async function over(cdp, fn) {
  const a = await metrics(cdp);
  const t0 = Date.now();
  await fn();
  const b = await metrics(cdp);
  const out = { wall_s: (Date.now() - t0) / 1000 };
  for (const k of KEYS) out[k] = (b[k] ?? 0) - (a[k] ?? 0);
  return out;
}

/**
 * Self time per function of a CPU profile (the page's own scripts by file and
 * line; Chromium's work as it names it), longest first.
 * @param {any} profile
 */
function selfTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  for (let i = 0; i < profile.samples.length; i++) {
    const node = byId.get(profile.samples[i]);
    const f = node.callFrame;
    const file = f.url ? f.url.replace(/^.*?\/\/[^/]+\//, '') : '';
    const name = (f.functionName || '(anonymous)') + (file ? ' ' + file + ':' + (f.lineNumber + 1) : '');
    self.set(name, (self.get(name) ?? 0) + (dt[i + 1] ?? 0) / 1000);
  }
  return [...self.entries()].filter(([name]) => name !== '(idle)' && name !== '(program)').sort((x, y) => y[1] - x[1]);
}

const rows = [];

/** One size: the idle run, then the chatty run with its profile. */
async function sizeCase(browser, server, n) {
  const fake = withRail(n);
  const calls = new Map();
  let counting = false;
  const inner = fake.host();
  const host = (name, args) => {
    if (counting) calls.set(name, (calls.get(name) ?? 0) + 1);
    return inner(name, args);
  };
  const { page } = await openPage(browser.context, server.url, { host, settings: chatSettings(fake) });
  await openChatTab(page);
  await page.click('#convo-list button[data-peer="carol"]');
  await page.waitForFunction((want) => document.querySelector('#chat-msgs > li.msg:last-child')?.textContent.includes(want),
    fake.convo('carol').msgs.at(-1).text.slice(0, 20));
  await until(() => chatIdle(page));
  // Let the open's follow-ups (pages around the edge, the files cache) settle.
  await new Promise((ok) => setTimeout(ok, 4000));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const idle = await over(cdp, () => new Promise((ok) => setTimeout(ok, IDLE_S * 1000)));
  if (PROFILE) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  counting = true;
  const chatty = await over(cdp, async () => {
    for (let i = 0; i < MESSAGES; i++) {
      await new Promise((ok) => setTimeout(ok, EVERY_S * 1000));
      fake.deliver('carol', { text: 'live message ' + i + ' from carol', ts: Date.now() });
    }
    // The last one received and drawn, and the poll after it.
    const last = 'live message ' + (MESSAGES - 1);
    await page.waitForFunction((want) => document.querySelector('#chat-msgs > li.msg:last-child')?.textContent.includes(want), last, { timeout: 30000 });
    await new Promise((ok) => setTimeout(ok, EVERY_S * 1000));
  });
  counting = false;
  const profile = PROFILE ? (await cdp.send('Profiler.stop')).profile : null;
  await cdp.detach();
  const drawn = await page.evaluate(() => document.querySelectorAll('#chat-msgs > li.msg').length);
  await page.close();

  const scale = chatty.wall_s / idle.wall_s;
  /** @param {string} k */
  const per = (k) => (chatty[k] - idle[k] * scale) / MESSAGES;
  const row = {
    bench: 'chat_message_cost', messages: n, received: MESSAGES, every_s: EVERY_S, idle_s: +idle.wall_s.toFixed(1), chatty_s: +chatty.wall_s.toFixed(1),
    idle_task_ms_per_s: +((1000 * idle.TaskDuration) / idle.wall_s).toFixed(2),
    per_msg_task_ms: +(1000 * per('TaskDuration')).toFixed(1), per_msg_script_ms: +(1000 * per('ScriptDuration')).toFixed(1),
    per_msg_style_ms: +(1000 * per('RecalcStyleDuration')).toFixed(1), per_msg_layout_ms: +(1000 * per('LayoutDuration')).toFixed(1),
    per_msg_layouts: +per('LayoutCount').toFixed(1), per_msg_style_recalcs: +per('RecalcStyleCount').toFixed(1),
    calls_per_msg: Object.fromEntries([...calls.entries()].sort().map(([k, v]) => [k, +(v / MESSAGES).toFixed(2)])),
    bubbles_drawn: drawn,
  };
  console.log(JSON.stringify(row));
  rows.push(row);
  if (profile) {
    const top = selfTimes(profile).slice(0, TOP);
    row.top = top.map(([name, ms]) => [name, +(ms / MESSAGES).toFixed(2)]);
    console.log(JSON.stringify({ bench: 'chat_message_cost', messages: n, profile_self_ms_per_msg: row.top }));
  }
}

const server = await startPageServer();
const browser = await startBrowser();
try {
  for (const n of SIZES) await sizeCase(browser, server, n);
} finally {
  await browser.close();
  // The harness keeps one Chromium for the process; a bench has to end it itself.
  await (await sharedBrowser()).close();
  await server.close();
}

const f = (x) => (Number.isFinite(x) ? String(x) : '–');
const lines = [
  `# What one received message costs the page (headless Chromium, chat fake; ${new Date().toISOString().slice(0, 10)})`, '',
  'node bench/chat_message_cost.mjs ' + process.argv.slice(2).join(' '), '',
  `Carol's conversation open in a focused page, the tab's 3 s poll receiving; ${MESSAGES} messages one every ${EVERY_S} s against ${IDLE_S} s with nothing new.`, '',
  '| messages | idle: main thread ms per s | per message: all tasks ms | script ms | style ms (recalcs) | layout ms (layouts) | host calls per message |',
  '|---|---|---|---|---|---|---|',
  ...rows.map((r) => `| ${r.messages.toLocaleString('en')} | ${f(r.idle_task_ms_per_s)} | ${f(r.per_msg_task_ms)} | ${f(r.per_msg_script_ms)} | ` +
    `${f(r.per_msg_style_ms)} (${f(r.per_msg_style_recalcs)}) | ${f(r.per_msg_layout_ms)} (${f(r.per_msg_layouts)}) | ` +
    Object.entries(r.calls_per_msg).map(([k, v]) => `${k} ${v}`).join(', ') + ' |'),
  '',
];
for (const r of rows) {
  if (!r.top) continue;
  lines.push(`Longest self time per message, ${r.messages.toLocaleString('en')} messages (ms):`, '');
  for (const [name, ms] of r.top) lines.push(`- ${ms} ${name}`);
  lines.push('');
}
const table = lines.join('\n');
console.log(table);
const dir = new URL('./results/', import.meta.url);
await mkdir(dir, { recursive: true });
await writeFile(new URL('chat_message_cost.md', dir), table);

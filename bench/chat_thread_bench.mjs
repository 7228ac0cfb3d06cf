// Chat thread and rail costs in headless Chromium, the fake chat tool
// answering as the host does (thread and group transcript pages with limit
// and before, the history stamp on every receive). Prints one JSON line per
// figure (milliseconds unless named), then Markdown tables, also written to
// bench/results/chat_thread.md.
//
// 1. Drawing the open window of a MESSAGES-long conversation: a poll answer
//    with no change, one with one new message, and a whole redraw (warm and
//    cold bubble cache). Each sample forces style and layout, so it covers
//    everything up to painting; the median is also given to the next frame.
// 2. For each size (100, 1,000, 5,000 and 20,000 by default), a direct
//    thread and a group thread: the elements in the chat tab and the JS heap
//    (after a collection) with it open, the time from the click to its last
//    message on screen, new messages through the tab's own poll (from the
//    fake's answer holding one to it laid out in the page, both clocks the
//    machine's wall clock), Chromium's layout and task time over IDLE seconds
//    with it open and its poll running, and a scroll from the newest message
//    to the oldest (every frame's length, the heap at the end against the
//    open figure).
// 3. The rail with 1,000 conversations: its first draw, then a filter typed
//    key by key and erased again (each key to its rows drawn, the main
//    thread's busy time per key, the longest task).
//
//   node bench/chat_thread_bench.mjs [messages] [samples] [sizes] [idle-seconds]
//   e.g. node bench/chat_thread_bench.mjs 2000 40 100,1000,5000,20000 30
//   CASES=rail (or drawing, sizes; comma-separated) runs only those parts.
import { FakeChat, MIN, NOW, chatIdle, chatSettings, openChatTab } from '../tests/page/lib/chat_fake.mjs';
import { conversation, hostLike } from './chat_bench_fake.mjs';
import { sharedBrowser } from '../tests/page/lib/browser.mjs';
import { mkdir, writeFile } from 'node:fs/promises';
import { openPage, startBrowser, startPageServer, until } from '../tests/page/shell_harness.mjs';

const MESSAGES = Number(process.argv[2] || 2000);
const SAMPLES = Number(process.argv[3] || 40);
const SIZES = String(process.argv[4] || '100,1000,5000,20000').split(',').map(Number);
const IDLE_S = Number(process.argv[5] || 30);
const RAIL_CONVOS = 1000;
const ONLY = new Set(String(process.env.CASES || 'drawing,sizes,rail').split(','));

/** Every figure printed, for the table written at the end. */
const printed = [];
const print = (r) => {
  printed.push(r);
  console.log(JSON.stringify({ bench: 'chat_thread', ...r }));
};

// The figures measured before the thread drew a window (headless Chromium, 30 s idle).
const BEFORE = {
  1000: { elements: '4,558', heap: '3.8', idle: '0.07 / 0.58' },
  5000: { elements: '21,895', heap: '7.0', idle: '0.32 / 1.17' },
  20000: { elements: '86,917', heap: '18.2', idle: '1.41 / 3.58' },
};

/** The size cases as one Markdown table, with the earlier figures beside them where there are any. */
function sizeTable() {
  const find = (name, kind, n) => printed.find((r) => r.case === name && r.kind === kind && r.messages === n) ?? {};
  const rows = [
    '| thread | N | elements in the chat tab (before) | JS heap MiB (before) | open: last message on screen ms | new message drawn after its poll answer ms (median / max) |' +
      ` ${IDLE_S} s idle: layout / all tasks s (before) | scroll to oldest: max / p95 frame ms | heap after the scroll MiB (× open) |`,
    '|---|---|---|---|---|---|---|---|---|',
  ];
  for (const kind of ['direct', 'group']) {
    for (const n of SIZES) {
      const o = find('open conversation', kind, n);
      if (!o.kind) continue;
      const m = find('new message drawn after its poll answer', kind, n);
      const i = find('idle, conversation open', kind, n);
      const sc = find('scroll newest to oldest', kind, n);
      const was = kind === 'direct' ? BEFORE[n] : undefined;
      const beside = (v, old) => v + (old ? ' (' + old + ')' : '');
      rows.push(`| ${kind} | ${n.toLocaleString('en')} | ${beside(o.elements_in_chat_tab.toLocaleString('en'), was?.elements)} | ${beside(o.js_heap_mib, was?.heap)} | ` +
        `${o.open_to_last_on_screen_ms} | ${m.median_ms} / ${m.max_ms} | ${beside(i.layout_s + ' / ' + i.all_tasks_s, was?.idle)} | ` +
        `${sc.max_frame_ms} / ${sc.p95_frame_ms}${sc.reached_oldest ? '' : ' (oldest not reached)'} | ${sc.js_heap_mib} (${sc.heap_vs_open}) |`);
    }
  }
  return rows.join('\n');
}

/** The rail case as a Markdown table. */
function railTable() {
  const r = printed.find((x) => x.case === 'rail');
  if (!r) return '';
  return '| conversations | first draw ms (with reads) | a key to its rows drawn ms (median / max) | main thread busy per key ms | longest task ms | elements in the rail |\n' +
    '|---|---|---|---|---|---|\n' +
    `| ${r.conversations.toLocaleString('en')} | ${r.first_draw_ms_incl_reads} | ${r.key_to_drawn_median_ms} / ${r.key_to_drawn_max_ms} | ${r.main_thread_busy_per_key_ms} | ${r.longest_task_ms} | ${r.elements_in_rail} |`;
}

/** Prints the tables and writes them to bench/results/chat_thread.md. */
async function writeTables() {
  const parts = [`# Chat thread and rail in headless Chromium (${new Date().toISOString().slice(0, 10)})`, '',
    'node bench/chat_thread_bench.mjs ' + process.argv.slice(2).join(' '), '',
    'In brackets: the direct thread before it drew a window (whole thread in the document; heap read without a collection, idle over 30 s).', ''];
  if (printed.some((r) => r.kind)) parts.push(sizeTable(), '');
  const rail = railTable();
  if (rail) parts.push(rail, '');
  const text = parts.join('\n');
  console.log(text);
  const dir = new URL('./results/', import.meta.url);
  await mkdir(dir, { recursive: true });
  await writeFile(new URL('chat_thread.md', dir), text);
}

/** Opens carol's conversation; the time from the click until its last message is on screen. */
function openCarol(browser, server, fake) {
  return openThreadOf(browser, server, fake, '#convo-list button[data-peer="carol"]', fake.convo('carol').msgs.at(-1).text);
}

/**
 * Opens the conversation behind `button` and waits for the tab's poll to rest.
 * `openMs` runs from the click until the message `last` is drawn in view.
 */
async function openThreadOf(browser, server, fake, button, last) {
  const { page } = await openPage(browser.context, server.url, { host: fake.host(), settings: chatSettings(fake, { anchored: { carol: 1000 } }) });
  await openChatTab(page);
  await page.waitForSelector(button);
  await page.evaluate(([sel, text]) => {
    window.__lastOnScreen = new Promise((done) => {
      const t0 = { at: 0 };
      document.querySelector(sel).addEventListener('click', () => { t0.at = performance.now(); }, { capture: true, once: true });
      const check = () => {
        const sc = document.getElementById('chat-scroll');
        const items = document.querySelectorAll('#chat-msgs > li.msg');
        const li = items[items.length - 1];
        if (t0.at && li && li.textContent.includes(text)) {
          const r = li.getBoundingClientRect();
          const v = sc.getBoundingClientRect();
          if (r.bottom <= v.bottom + 1 && r.top >= v.top - 1) return done(performance.now() - t0.at);
        }
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
  }, [button, last.slice(0, 30)]);
  await page.click(button);
  const openMs = await page.evaluate(() => window.__lastOnScreen);
  await until(() => chatIdle(page));
  return { page, openMs };
}

/** Drawing the window of a MESSAGES-long conversation, the tab's own poll left out. */
async function drawingCases(browser, server) {
  const fake = conversation(MESSAGES);
  const { page } = await openCarol(browser, server, fake);
  await page.click('#sidebar [data-tab="wallet"]');
  await page.evaluate(() => document.getElementById('tab-chat').classList.add('active'));
  const results = await page.evaluate(async (samples) => {
    const { chat } = await import('./views/chat/state.js');
    const { renderThread } = await import('./views/chat/thread.js');
    const { forgetDrawn } = await import('./views/chat/list_draw.js');
    const list = /** @type {HTMLElement} */ (document.getElementById('chat-msgs'));
    const base = structuredClone(chat.threadCache);
    const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const p95 = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
    const fresh = (k) => ({ ts: Date.now() + k, type: 'msg', dir: 'in', text: 'fresh ' + k, ctr: 9000 + k });

    /** One window drawn: fresh copy in, render, style and layout out. */
    async function measure(name, prepare) {
      const times = [];
      const toFrame = [];
      for (let i = 0; i < samples; i++) {
        const w = structuredClone(base);
        prepare(w, i);
        chat.threadCache = w;
        await frame();
        const t0 = performance.now();
        renderThread();
        void list.getBoundingClientRect().height; // style and layout
        const t1 = performance.now();
        await frame();
        times.push(t1 - t0);
        toFrame.push(performance.now() - t0);
      }
      return { case: name, messages: base.total, drawn: base.msgs.length, samples, median_ms: +median(times).toFixed(3),
        p95_ms: +p95(times).toFixed(3), median_to_next_frame_ms: +median(toFrame).toFixed(3) };
    }
    const grow = (w, k) => {
      for (let j = 0; j < k; j++) w.msgs.push(fresh(j));
      w.total += k;
    };
    const out = [];
    out.push(await measure('no change', () => {}));
    let grown = 0;
    out.push(await measure('one new message', (w) => grow(w, ++grown)));
    out.push(await measure('whole redraw, warm cache', (w) => { grow(w, grown); forgetDrawn(list); }));
    let token = 0;
    out.push(await measure('whole redraw, cold cache', (w) => {
      grow(w, grown);
      forgetDrawn(list);
      // A search text nobody wrote makes every text bubble's cache key new.
      chat.searchQ = 'zq' + (token++) + 'x';
    }));
    chat.searchQ = '';
    return out;
  }, SAMPLES);
  for (const r of results) print(r);
  await page.close();
}

/** Chromium's own counters, in seconds. */
async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

const GID = 'grp_0123456789ab';
/** Wall-clock milliseconds, comparable between node and the page on one machine. */
const wall = () => performance.timeOrigin + performance.now();

/** The page of a transcript as the host answers it: `limit` before `before` (or the last), with total and start. */
function pageOf(msgs, args) {
  const end = args.before == null ? msgs.length : Math.min(Math.max(args.before, 0), msgs.length);
  const start = Math.max(0, end - args.limit);
  return { msgs: structuredClone(msgs.slice(start, end)), total: msgs.length, start };
}

/** A group transcript of `n` messages, read in pages as the host serves them. */
function groupConversation(n) {
  const fake = hostLike(new FakeChat());
  fake.groups = [{ group_id: GID, name: 'Long crew', creator: 'carol', members: [fake.me, 'carol', 'bob'], member_count: 3 }];
  const msgs = [];
  for (let i = 0; i < n; i++) {
    msgs.push({ from: i % 3 === 0 ? fake.me : i % 2 ? 'carol' : 'bob', text: 'group message ' + i + ' ' + 'lorem ipsum dolor '.repeat(1 + (i % 4)),
      ts: NOW - (n - i) * 7 * MIN });
  }
  fake.groupData.set(GID, { notes: [], msgs });
  fake.override.veskchat_grecv = (args) => {
    const d = fake.groupData.get(args.groupId);
    const got = args.limit == null ? { msgs: structuredClone(d.msgs) } : pageOf(d.msgs, args);
    return { ok: true, code: 0, stdout: '', notes: [...d.notes], group_id: args.groupId, ...got };
  };
  const direct = fake.override.read_history;
  fake.override.read_history = (args) => (args.groupId == null ? direct(args) : { group_id: args.groupId, ...pageOf(fake.groupData.get(args.groupId).msgs, args) });
  return fake;
}

/** Stamps (in `fake.answeredAt`) when the fake answers a read holding `marker`. */
function stampAnswers(fake, names) {
  for (const name of names) {
    const inner = fake.override[name] ?? ((args) => fake.answer(name, args));
    fake.override[name] = (args) => {
      const got = inner(args);
      if (fake.marker && got && JSON.stringify(got).includes(fake.marker)) fake.answeredAt ??= wall();
      return got;
    };
  }
}

/** The JS heap after a collection, in MiB. */
async function heapMiB(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  return +((await metrics(cdp)).JSHeapUsedSize / 1048576).toFixed(1);
}

/**
 * One conversation size, direct or group: elements and heap with it open,
 * the open, new messages through the tab's own poll, idle, and a scroll from
 * the newest message to the oldest.
 */
async function sizeCase(browser, server, kind, n) {
  const group = kind === 'group';
  const fake = group ? groupConversation(n) : conversation(n);
  stampAnswers(fake, group ? ['veskchat_grecv', 'read_history'] : ['read_history']);
  const last = group ? fake.groupData.get(GID).msgs.at(-1).text : fake.convo('carol').msgs.at(-1).text;
  const { page, openMs } = await openThreadOf(browser, server, fake, group ? `#group-list button[data-group="${GID}"]` : '#convo-list button[data-peer="carol"]', last);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const elements = await page.evaluate(() => document.querySelectorAll('#tab-chat *').length);
  const openHeap = await heapMiB(cdp);
  const label = { kind, messages: n };
  print({ case: 'open conversation', ...label, elements_in_chat_tab: elements, open_to_last_on_screen_ms: +openMs.toFixed(1), js_heap_mib: openHeap });

  // New messages through the tab's own poll: from the fake's answer holding it
  // (node's clock) to the message in the document and laid out (the page's).
  const drawMs = [];
  for (let i = 0; i < 5; i++) {
    const text = 'fresh arrival ' + i;
    const seen = page.evaluate((want) => new Promise((done) => {
      const list = document.getElementById('chat-msgs');
      const mo = new MutationObserver(() => {
        const li = list.lastElementChild;
        if (!li || !li.textContent.includes(want)) return;
        void li.getBoundingClientRect().height;
        mo.disconnect();
        done(performance.timeOrigin + performance.now());
      });
      mo.observe(list, { childList: true, subtree: true, characterData: true });
    }), text);
    fake.marker = text;
    fake.answeredAt = undefined;
    if (group) fake.groupData.get(GID).msgs.push({ from: 'carol', text, ts: Date.now() });
    else fake.add('carol', { dir: 'in', text, ts: Date.now() });
    const drawnAt = await seen;
    drawMs.push(drawnAt - fake.answeredAt);
    await until(() => chatIdle(page));
  }
  fake.marker = undefined;
  drawMs.sort((x, y) => x - y);
  print({ case: 'new message drawn after its poll answer', ...label, samples: drawMs.length, median_ms: +drawMs[2].toFixed(1), max_ms: +drawMs.at(-1).toFixed(1) });

  // Idle: the conversation open, the tab's poll every 3 s, nothing new.
  const a = await metrics(cdp);
  await new Promise((ok) => setTimeout(ok, IDLE_S * 1000));
  const b = await metrics(cdp);
  const d = (k) => +((b[k] - a[k]) || 0).toFixed(3);
  print({ case: 'idle, conversation open', ...label, seconds: IDLE_S, layout_s: d('LayoutDuration'), style_s: d('RecalcStyleDuration'),
    script_s: d('ScriptDuration'), all_tasks_s: d('TaskDuration'), layouts: d('LayoutCount') });

  // Scroll from the newest message to the oldest: the view kept at the top
  // while the window reads older pages; every frame's length meanwhile.
  const scroll = await page.evaluate(async ([isGroup, gid]) => {
    const { chat } = await import('/views/chat/state.js');
    const sc = /** @type {HTMLElement} */ (document.getElementById('chat-scroll'));
    const start = () => (isGroup ? chat.groupWindows[gid]?.start : chat.threadCache?.start) ?? 0;
    const frames = [];
    let prev = performance.now();
    let still = 0;
    const t0 = prev;
    for (let f = 0; f < 60000 && still < 30; f++) {
      sc.scrollTop = 0;
      await new Promise((ok) => requestAnimationFrame(ok));
      const now = performance.now();
      frames.push(now - prev);
      prev = now;
      still = start() === 0 && sc.scrollTop === 0 ? still + 1 : 0;
    }
    frames.sort((x, y) => x - y);
    return { reached_oldest: start() === 0, seconds: +((prev - t0) / 1000).toFixed(1), frames: frames.length,
      max_frame_ms: +frames.at(-1).toFixed(1), p95_frame_ms: +frames[Math.floor(frames.length * 0.95)].toFixed(1),
      elements_in_chat_tab: document.querySelectorAll('#tab-chat *').length };
  }, [group, GID]);
  const endHeap = await heapMiB(cdp);
  print({ case: 'scroll newest to oldest', ...label, ...scroll, js_heap_mib: endHeap, heap_vs_open: +(endHeap / openHeap).toFixed(2) });
  await cdp.detach();
  await page.close();
}

/** The rail with many conversations: first draw, then a filter typed key by key and erased again. */
async function railCase(browser, server) {
  const fake = hostLike(new FakeChat());
  for (let i = 0; i < RAIL_CONVOS; i++) fake.add('peer' + i, { text: 'hello from number ' + i, ts: NOW - i * MIN });
  const { page } = await openPage(browser.context, server.url, { host: fake.host(), settings: chatSettings(fake) });
  const t0 = Date.now();
  await openChatTab(page);
  await until(async () => (await page.$$('#convo-list > li.convo-row')).length === RAIL_CONVOS);
  const drawMs = Date.now() - t0;
  const typed = 'number 12';
  /** How many rows a filter leaves, as the rail filters (handle or last text). */
  const expect = (q) => {
    const peers = [];
    for (let i = 0; i < RAIL_CONVOS; i++) if (!q || ('peer' + i).includes(q) || ('hello from number ' + i).includes(q)) peers.push('peer' + i);
    return peers.join(',');
  };
  const steps = [];
  for (let k = 1; k <= typed.length; k++) steps.push(typed.slice(0, k));
  for (let k = typed.length - 1; k >= 0; k--) steps.push(typed.slice(0, k));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.evaluate(() => {
    const w = /** @type {any} */ (window);
    w.__longest = 0;
    new PerformanceObserver((l) => { for (const e of l.getEntries()) w.__longest = Math.max(w.__longest, e.duration); }).observe({ type: 'longtask' });
  });
  const before = await metrics(cdp);
  const perKey = [];
  for (const q of steps) {
    // Each key: from its input event to the frame after the rail shows exactly the rows the filter leaves.
    perKey.push(await page.evaluate(async ([text, want]) => {
      const box = /** @type {HTMLInputElement} */ (document.getElementById('chat-search'));
      box.focus();
      const t = performance.now();
      box.value = text;
      box.dispatchEvent(new Event('input'));
      for (;;) {
        await new Promise((ok) => requestAnimationFrame(ok));
        const shown = [...document.querySelectorAll('#convo-list button[data-peer]')].map((b) => b.getAttribute('data-peer')).join(',');
        if (shown === want) return performance.now() - t;
      }
    }, [q.trim(), expect(q.trim())]));
    // A pause as a typist makes between keys, shorter than the pause after which the list is read again.
    await new Promise((ok) => setTimeout(ok, 120));
  }
  // The reread after the last key, and whatever else the keys left running.
  await new Promise((ok) => setTimeout(ok, 1500));
  const after = await metrics(cdp);
  await cdp.detach();
  const sorted = perKey.slice().sort((x, y) => x - y);
  const busy = after.TaskDuration - before.TaskDuration;
  print({ case: 'rail', conversations: RAIL_CONVOS, first_draw_ms_incl_reads: drawMs, keys: perKey.length,
    key_to_drawn_median_ms: +sorted[Math.floor(sorted.length / 2)].toFixed(1), key_to_drawn_max_ms: +sorted.at(-1).toFixed(1),
    erase_to_all_rows_ms: +perKey.at(-1).toFixed(1), main_thread_busy_per_key_ms: +((busy * 1000) / perKey.length).toFixed(1),
    longest_task_ms: await page.evaluate(() => /** @type {any} */ (window).__longest),
    elements_in_rail: await page.evaluate(() => document.querySelectorAll('#convo-list *').length) });
  await page.close();
}

const server = await startPageServer();
const browser = await startBrowser();
try {
  if (ONLY.has('drawing')) await drawingCases(browser, server);
  if (ONLY.has('sizes')) {
    for (const kind of ['direct', 'group']) for (const n of SIZES) await sizeCase(browser, server, kind, n);
  }
  if (ONLY.has('rail')) await railCase(browser, server);
  await writeTables();
} finally {
  await browser.close();
  // The harness keeps one Chromium for the process; a bench has to end it itself.
  await (await sharedBrowser()).close();
  await server.close();
}

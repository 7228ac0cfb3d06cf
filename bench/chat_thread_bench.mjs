// Chat thread costs in headless Chromium, the fake chat tool answering as the
// host does (thread pages with limit and before, the history stamp on every
// receive). Prints one JSON line per figure (milliseconds unless named).
//
// 1. Drawing the open window of a 2,000-message conversation: a poll answer
//    with no change, one with one new message, and a whole redraw (warm and
//    cold bubble cache). Each sample forces style and layout, so it covers
//    everything up to painting; the median is also given to the next frame.
// 2. For each conversation size (100 and 20,000 by default): the elements
//    in the chat tab with it open, the time from the click to its last
//    message on screen, a new message drawn after its poll answer, and
//    Chromium's layout and task time over IDLE seconds with it open and the
//    tab's own poll running.
// 3. The rail with 1,000 conversations: its first draw and a filter typed.
//
//   node bench/chat_thread_bench.mjs [messages] [samples] [sizes] [idle-seconds]
//   e.g. node bench/chat_thread_bench.mjs 2000 40 100,20000 30
import { FakeChat, MIN, NOW, chatSettings, openChatTab } from '../tests/page/lib/chat_fake.mjs';
import { pagedHistory } from '../tests/page/lib/paged_history.mjs';
import { openPage, startBrowser, startPageServer, until } from '../tests/page/shell_harness.mjs';

const MESSAGES = Number(process.argv[2] || 2000);
const SAMPLES = Number(process.argv[3] || 40);
const SIZES = String(process.argv[4] || '100,20000').split(',').map(Number);
const IDLE_S = Number(process.argv[5] || 30);
const RAIL_CONVOS = 1000;

/** A conversation of `n` messages with carol, as the bench drew it before. */
function conversation(n) {
  const fake = new FakeChat();
  for (let i = 0; i < n; i++) {
    const out = i % 3 === 0;
    fake.add('carol', {
      dir: out ? 'out' : 'in',
      text: (out ? 'sure — ' : 'message number ') + i + ' ' + 'lorem ipsum dolor '.repeat(1 + (i % 4)),
      ts: NOW - (n - i) * 7 * MIN,
      type: i % 97 === 0 ? 'payment' : 'msg',
    });
  }
  return hostLike(fake);
}

/** The fake answering pages and stamps as the host does. */
function hostLike(fake) {
  pagedHistory(fake);

  fake.override.chat_recv = (args) => {
    const rec = fake.answer('chat_recv', args);
    let n = 0;
    for (const c of fake.convos.values()) n += c.msgs.length;
    return { ...rec, history_stamp: 'n' + n };
  };
  return fake;
}

const print = (r) => console.log(JSON.stringify({ bench: 'chat_thread', ...r }));

/** Opens carol's conversation; the time from the click until its last message is on screen. */
async function openCarol(browser, server, fake) {
  const { page } = await openPage(browser.context, server.url, { host: fake.host(), settings: chatSettings(fake, { anchored: { carol: 1000 } }) });
  await openChatTab(page);
  const last = fake.convo('carol').msgs.at(-1).text;
  await page.evaluate((text) => {
    window.__lastOnScreen = new Promise((done) => {
      const t0 = { at: 0 };
      document.querySelector('#convo-list button[data-peer="carol"]').addEventListener('click', () => { t0.at = performance.now(); }, { capture: true, once: true });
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
  }, last.slice(0, 30));
  await page.click('#convo-list button[data-peer="carol"]');
  const openMs = await page.evaluate(() => window.__lastOnScreen);
  await until(() => page.evaluate(async () => !(await import('/views/chat/state.js')).chat.pollingChat));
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

/** One conversation size: elements, open, one new message, idle. */
async function sizeCase(browser, server, n) {
  const fake = conversation(n);
  const { page, openMs } = await openCarol(browser, server, fake);
  const elements = await page.evaluate(() => document.querySelectorAll('#tab-chat *').length);
  const heap = await page.evaluate(() => /** @type {any} */ (performance).memory?.usedJSHeapSize ?? null);
  print({ case: 'open conversation', messages: n, elements_in_chat_tab: elements, open_to_last_on_screen_ms: +openMs.toFixed(1),
    js_heap_mib: heap === null ? null : +(heap / 1048576).toFixed(1) });

  // A new message: from the poll's tail answer in the page to the message drawn and laid out.
  const drawMs = [];
  for (let i = 0; i < 10; i++) {
    fake.add('carol', { dir: 'in', text: 'new ' + i, ts: Date.now() + i });
    drawMs.push(await page.evaluate(async () => {
      const { chat } = await import('/views/chat/state.js');
      const { renderThread, nearBottom } = await import('/views/chat/thread.js');
      const { POLL_TAIL, mergeTail, readWindow } = await import('/views/chat/thread_window.js');
      const tail = await readWindow('carol', POLL_TAIL);
      const t0 = performance.now();
      chat.threadCache = mergeTail(chat.threadCache, { ...tail, openPeer: 'carol' }, nearBottom());
      renderThread();
      void document.getElementById('chat-msgs').getBoundingClientRect().height;
      return performance.now() - t0;
    }));
  }
  drawMs.sort((a, b) => a - b);
  print({ case: 'new message drawn after its poll answer', messages: n, median_ms: +drawMs[5].toFixed(3), max_ms: +drawMs[9].toFixed(3) });

  // Idle: the conversation open, the tab's poll every 3 s, nothing new.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const a = await metrics(cdp);
  await new Promise((ok) => setTimeout(ok, IDLE_S * 1000));
  const b = await metrics(cdp);
  const d = (k) => +((b[k] - a[k]) || 0).toFixed(3);
  print({ case: 'idle, conversation open', messages: n, seconds: IDLE_S, layout_s: d('LayoutDuration'), style_s: d('RecalcStyleDuration'),
    script_s: d('ScriptDuration'), all_tasks_s: d('TaskDuration'), layouts: d('LayoutCount') });
  await cdp.detach();
  await page.close();
}

/** The rail with many conversations: first draw and one filter. */
async function railCase(browser, server) {
  const fake = hostLike(new FakeChat());
  for (let i = 0; i < RAIL_CONVOS; i++) fake.add('peer' + i, { text: 'hello from number ' + i, ts: NOW - i * MIN });
  const { page } = await openPage(browser.context, server.url, { host: fake.host(), settings: chatSettings(fake) });
  const t0 = Date.now();
  await openChatTab(page);
  await until(async () => (await page.$$('#convo-list > li.convo-row')).length === RAIL_CONVOS);
  const drawMs = Date.now() - t0;
  const filterMs = await page.evaluate(async () => {
    const box = /** @type {HTMLInputElement} */ (document.getElementById('chat-search'));
    const t = performance.now();
    box.value = 'number 12';
    box.dispatchEvent(new Event('input'));
    for (;;) {
      await new Promise((ok) => requestAnimationFrame(ok));
      const rows = document.querySelectorAll('#convo-list > li.convo-row').length;
      if (rows > 0 && rows < 50) return performance.now() - t;
    }
  });
  print({ case: 'rail', conversations: RAIL_CONVOS, first_draw_ms_incl_reads: drawMs, filter_to_drawn_ms: +filterMs.toFixed(1),
    elements_in_rail: await page.evaluate(() => document.querySelectorAll('#convo-list *').length) });
  await page.close();
}

const server = await startPageServer();
const browser = await startBrowser();
try {
  await drawingCases(browser, server);
  for (const n of SIZES) await sizeCase(browser, server, n);
  await railCase(browser, server);
} finally {
  await browser.close();
  await server.close();
}

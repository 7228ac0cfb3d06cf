// Chat thread drawing on a 2,000-message conversation in headless Chromium:
// a poll answer with no change, one with one new message, and a whole redraw
// of the same thread (warm and cold bubble cache). Each sample runs the
// thread renderer on a fresh copy of the thread (as a poll's answer is) and
// forces style and layout, so it covers everything up to painting; the
// median of the samples is also given to the next frame. Prints one JSON line
// per case (milliseconds).
//   node bench/chat_thread_bench.mjs [messages] [samples]
import { FakeChat, MIN, NOW, chatSettings, openChatTab } from '../tests/page/lib/chat_fake.mjs';
import { openPage, startBrowser, startPageServer, until } from '../tests/page/shell_harness.mjs';

const MESSAGES = Number(process.argv[2] || 2000);
const SAMPLES = Number(process.argv[3] || 40);

const fake = new FakeChat();
for (let i = 0; i < MESSAGES; i++) {
  const out = i % 3 === 0;
  fake.add('carol', {
    dir: out ? 'out' : 'in',
    text: (out ? 'sure — ' : 'message number ') + i + ' ' + 'lorem ipsum dolor '.repeat(1 + (i % 4)),
    ts: NOW - (MESSAGES - i) * 7 * MIN,
    type: i % 97 === 0 ? 'payment' : 'msg',
  });
}

const server = await startPageServer();
const browser = await startBrowser();
try {
  const { page } = await openPage(browser.context, server.url, { host: fake.host(), settings: chatSettings(fake, { anchored: { carol: 1000 } }) });
  await openChatTab(page);
  await page.click('#convo-list button[data-peer="carol"]');
  await until(async () => (await page.$$('#chat-msgs > li.msg')).length === MESSAGES, 60000);
  // Leave the tab's own poll out of the measurement.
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

    /** One poll answer drawn: fresh copy in, render, style and layout out. */
    async function measure(name, prepare) {
      const times = [];
      const toFrame = [];
      for (let i = 0; i < samples; i++) {
        const thread = structuredClone(base);
        prepare(thread, i);
        chat.threadCache = thread;
        await frame();
        const t0 = performance.now();
        renderThread();
        void list.getBoundingClientRect().height; // style and layout
        const t1 = performance.now();
        await frame();
        times.push(t1 - t0);
        toFrame.push(performance.now() - t0);
      }
      return { case: name, messages: base.msgs.length, samples, median_ms: +median(times).toFixed(3), p95_ms: +p95(times).toFixed(3),
        median_to_next_frame_ms: +median(toFrame).toFixed(3) };
    }

    const out = [];
    out.push(await measure('no change', () => {}));
    // Each sample adds one message to the thread drawn by the sample before.
    let grown = 0;
    out.push(await measure('one new message', (t) => {
      grown++;
      for (let k = 0; k < grown; k++) t.msgs.push({ ts: Date.now() + k, type: 'msg', dir: 'in', text: 'fresh ' + k, ctr: 9000 + k });
    }));
    out.push(await measure('whole redraw, warm cache', (t) => {
      for (let k = 0; k < grown; k++) t.msgs.push({ ts: Date.now() + k, type: 'msg', dir: 'in', text: 'fresh ' + k, ctr: 9000 + k });
      forgetDrawn(list);
    }));
    let token = 0;
    out.push(await measure('whole redraw, cold cache', (t) => {
      for (let k = 0; k < grown; k++) t.msgs.push({ ts: Date.now() + k, type: 'msg', dir: 'in', text: 'fresh ' + k, ctr: 9000 + k });
      forgetDrawn(list);
      // A search text nobody wrote makes every text bubble's cache key new.
      chat.searchQ = 'zq' + (token++) + 'x';
    }));
    chat.searchQ = '';
    return out;
  }, SAMPLES);
  for (const r of results) console.log(JSON.stringify({ bench: 'chat_thread', ...r }));
  await page.close();
} finally {
  await browser.close();
  await server.close();
}

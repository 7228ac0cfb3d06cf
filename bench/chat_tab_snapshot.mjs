// A snapshot of the chat tab for vesk_bench_message_floor: the page in
// headless Chromium with carol's conversation of 2,000 messages open (the
// window of the newest drawn), its scripts removed, ui/styles.css inlined, and
// appendOne() added, which moves the thread on by one bubble as a message
// does (the oldest dropped, a copy appended, the view at the bottom). Rules
// added to or taken from the snapshot show what a message costs WebKit to
// draw, without the bridge or the page's scripts.
//
//   node bench/chat_tab_snapshot.mjs OUT.html
//   xvfb-run -a -s '-screen 0 1600x1000x24' build/bench/vesk_bench_message_floor 30 3 OUT.html
import { readFile, writeFile } from 'node:fs/promises';
import { FakeChat, chatIdle, chatSettings, openChatTab } from '../tests/page/lib/chat_fake.mjs';
import { conversation } from './chat_bench_fake.mjs';
import { sharedBrowser } from '../tests/page/lib/browser.mjs';
import { openPage, startBrowser, startPageServer, until } from '../tests/page/shell_harness.mjs';
const server = await startPageServer();
const browser = await startBrowser();
const fake = conversation(2000, new FakeChat());
fake.add('bob', { text: 'hi', ts: Date.now() - 1e6 });
const { page } = await openPage(browser.context, server.url, { host: fake.host(), settings: chatSettings(fake) });
await page.setViewportSize({ width: 1280, height: 800 });
await openChatTab(page);
await page.click('#convo-list button[data-peer="carol"]');
await page.waitForSelector('#chat-msgs > li.msg');
await until(() => chatIdle(page));
await new Promise((ok) => setTimeout(ok, 3000));
const html = await page.evaluate(() => {
  for (const s of document.querySelectorAll('script')) s.remove();
  for (const l of document.querySelectorAll('link[rel=stylesheet]')) l.remove();
  return '<!doctype html>' + document.documentElement.outerHTML;
});
const css = await readFile(new URL('../ui/styles.css', import.meta.url), 'utf8');
const js = `<script>
window.appendOne = () => {
  const l = document.getElementById('chat-msgs');
  const sc = document.getElementById('chat-scroll');
  const msgs = l.querySelectorAll('li.msg');
  const c = msgs[msgs.length - 2].cloneNode(true);
  l.firstElementChild.remove();
  l.append(c);
  sc.scrollTop = sc.scrollHeight;
};
addEventListener('load', () => { const sc = document.getElementById('chat-scroll'); sc.scrollTop = sc.scrollHeight; });
</script>`;
await writeFile(process.argv[2] ?? 'chat_tab.html', html.replace('</head>', '<style>' + css + '</style></head>').replace('</body>', js + '</body>'));
await browser.close();
await (await sharedBrowser()).close();
await server.close();


// A page on the chat fake whose window the test steers: focus, visibility
// and the web view's Notification (granted, every notification recorded in
// window.__notes), on the fake clock, which moves only when the test moves it.
import { chatSettings, fakeSettled } from './chat_fake.mjs';
import { openPage } from '../shell_harness.mjs';

/** Each steered page's fake, for advance(). */
const fakes = new WeakMap();

/**
 * Installs the stand-ins before any page script of the context runs.
 * @param {import('playwright-core').BrowserContext} context
 */
export async function steerWindows(context) {
  await context.addInitScript(() => {
    window.__notes = [];
    window.__focus = true;
    window.__vis = 'visible';
    class RecordedNotification {
      static permission = 'granted';
      constructor(title, opts = {}) {
        Object.assign(this, { title, body: opts.body, tag: opts.tag, closed: false });
        window.__notes.push(this);
      }
      close() {
        this.closed = true;
        if (this.onclose) this.onclose();
      }
    }
    window.Notification = RecordedNotification;
    document.hasFocus = () => window.__focus;
    Object.defineProperty(document, 'visibilityState', { get: () => window.__vis, configurable: true });
    Object.defineProperty(document, 'hidden', { get: () => window.__vis === 'hidden', configurable: true });
  });
}

/**
 * Opens the page on `fake` with a background receive every 10 s (unless
 * `extra` says otherwise) and pauses the clock.
 * @param {{browser: {context: import('playwright-core').BrowserContext}, server: {url: string}}} rig
 * @param {import('./chat_fake.mjs').FakeChat} fake
 * @param {object} [extra]  more settings
 */
export async function openSteered(rig, fake, extra = {}) {
  const opened = await openPage(rig.browser.context, rig.server.url, {
    host: fake.host(), settings: chatSettings(fake, { recv_every_s: 10, ...extra }), clock: true,
  });
  await opened.page.clock.pauseAt(await opened.page.evaluate(() => Date.now() + 1000));
  fakes.set(opened.page, fake);
  return opened;
}

/**
 * The window gains or loses the input focus, as a desktop would tell the page.
 * @param {import('playwright-core').Page} page
 * @param {boolean} focused
 */
export function setFocus(page, focused) {
  return page.evaluate((f) => {
    window.__focus = f;
    window.dispatchEvent(new Event(f ? 'focus' : 'blur'));
  }, focused);
}

/**
 * The window is shown or hidden (minimised, closed to the background).
 * @param {import('playwright-core').Page} page
 * @param {boolean} visible
 */
export function setShown(page, visible) {
  return page.evaluate((v) => {
    window.__vis = v ? 'visible' : 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
  }, visible);
}

/**
 * Moves the fake clock in steps of at most 3 s; after each, every host call
 * the page made is answered (but those the fake holds at a gate).
 * @param {import('playwright-core').Page} page
 * @param {number} ms
 */
export async function advance(page, ms) {
  for (let left = ms; left > 0; left -= 3000) {
    await page.clock.runFor(Math.min(3000, left));
    await fakeSettled(page, fakes.get(page));
  }
}

/** The sidebar's chat badge, or null when hidden. */
export const chatBadge = (page) => page.evaluate(() => {
  const b = document.getElementById('chat-unread');
  return b.hidden ? null : b.textContent;
});

/** peer -> its rail row's unread pill text (null without one) and whether the row is marked unread. */
export const railMarks = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#convo-list li.convo-row')]
  .map((li) => {
    const b = li.querySelector('button[data-peer]');
    return [b.dataset.peer, { pill: li.querySelector('.unread-pill')?.textContent ?? null, unread: li.classList.contains('unread') }];
  })));

/** The recorded notifications. */
export const shownNotes = (page) => page.evaluate(() => window.__notes.map((n) => ({ title: n.title, body: n.body, tag: n.tag, closed: n.closed })));

/** The read marks as saved. */
export const storedSeen = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('veskwallet.settings') ?? '{}').seen ?? {});

/** Opens a conversation as a click on its rail row would, and waits for the open to end. */
export const openConversation = (page, peer) => page.evaluate(async (p) => {
  const open = await import('/views/chat/open.js');
  await open.openThread(p);
}, peer);

// Scrolling the open conversation's thread in page tests: to an edge or an
// offset, where a message stands, and waiting for the page a scroll asked for.

import { openPage, until } from '../shell_harness.mjs';
import { chatIdle, chatSettings, openChatTab } from './chat_fake.mjs';

/**
 * A page on the chat tab with the rail entry `entry` (a selector) opened and
 * its first draw done.
 * @param {{browser: {context: any}, server: {url: string}}} rig
 * @param {any} fake  a FakeChat
 * @param {string} entry
 */
export async function openConversation(rig, fake, entry) {
  const opened = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake), clock: true });
  await openChatTab(opened.page);
  await opened.page.waitForSelector(entry);
  await opened.page.click(entry);
  await until(async () => (await opened.page.$$('#chat-msgs > li.msg')).length > 0);
  await until(() => chatIdle(opened.page));
  return opened;
}

/**
 * Scrolls the thread to `where` ('top', 'bottom' or a pixel offset) and
 * returns the first message in view with its distance from the view's top.
 */
export function scrollTo(page, where) {
  return page.evaluate((to) => {
    const sc = document.getElementById('chat-scroll');
    sc.scrollTop = to === 'top' ? 0 : to === 'bottom' ? sc.scrollHeight : to;
    const top = sc.getBoundingClientRect().top;
    const first = [...document.querySelectorAll('#chat-msgs > li.msg')].find((li) => li.getBoundingClientRect().bottom > top);
    return { text: first.querySelector('.msg-text').textContent, offset: first.getBoundingClientRect().top - top };
  }, where);
}

/** Where the message with `text` stands from the view's top, or null when it is not drawn. */
export function offsetOf(page, text) {
  return page.evaluate((t) => {
    const sc = document.getElementById('chat-scroll');
    const li = [...document.querySelectorAll('#chat-msgs > li.msg')].find((e) => e.querySelector('.msg-text')?.textContent === t);
    return li ? Math.round(li.getBoundingClientRect().top - sc.getBoundingClientRect().top) : null;
  }, text);
}

/** Lets the scroll's frame run, then waits for the page it asked for to be drawn. */
export async function settleScroll(page) {
  await page.clock.runFor(50);
  await until(async () => !(await page.evaluate(() => window.__veskFakeHostWaiting?.() ?? 0)));
}

/**
 * Starts recording every change under `rootId` (or the whole document):
 * [type, target id or node name] per record, read back with `mutationsSeen`.
 * @param {import('playwright-core').Page} page
 * @param {string | null} rootId
 * @returns {Promise<void>}
 */
export function watchMutations(page, rootId) {
  return page.evaluate((id) => {
    const w = /** @type {any} */ (window);
    w.__mutations = [];
    new MutationObserver((records) => {
      for (const r of records) w.__mutations.push([r.type, /** @type {Element} */ (r.target).id || r.target.nodeName]);
    }).observe(id ? /** @type {Node} */ (document.getElementById(id)) : document.documentElement,
      { childList: true, subtree: true, characterData: true, attributes: true });
  }, rootId);
}

/**
 * @param {import('playwright-core').Page} page
 * @returns {Promise<Array<[string, string]>>}
 */
export function mutationsSeen(page) {
  return page.evaluate(() => /** @type {any} */ (window).__mutations);
}

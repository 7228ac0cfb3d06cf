// The toast stays out of the user's way: it never covers the focused
// control (it moves to the top edge instead, also when focus moves while it
// shows), clicks pass through it, a long text wraps instead of being cut,
// and the same text repeated while it shows is counted, not flashed anew.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { eventually, mainViewHost, openPage, pageRig } from './shell_harness.mjs';

const host = mainViewHost();

/** Shows a toast from the page's own module. */
function toast(page, text, kind = 'err') {
  return page.evaluate(([t, k]) => import('./widgets/toast.js').then((m) => m.toast(t, k)), [text, kind]);
}

/** The toast's box, its place, and whether it shares area with the focused element. */
function layout(page) {
  return page.evaluate(() => {
    const t = document.getElementById('toast');
    const a = t.getBoundingClientRect();
    const f = document.activeElement;
    const b = f && f !== document.body ? f.getBoundingClientRect() : null;
    const covers = Boolean(b && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom);
    return { place: t.dataset.place ?? 'bottom', covers };
  });
}

describe('toast placement', () => {
  const rig = pageRig();

  test('never over the focused control: top when a field sits where it would show, and when focus moves there later', async () => {
    const { page } = await openPage(rig.browser.context, rig.server.url, { host, clock: true });
    // A field where the toast would sit, as the composer does in the chat tab.
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'probe-field';
      field.setAttribute('aria-label', 'probe');
      field.style.cssText = 'position:fixed;left:30%;width:40%;bottom:24px;height:36px;z-index:1';
      document.body.append(field);
    });
    await toast(page, 'nothing focused yet');
    assert.deepEqual(await layout(page), { place: 'bottom', covers: false });
    await page.focus('#probe-field');
    await eventually(() => layout(page), { place: 'top', covers: false }, 'focus moving under the toast moves it');
    await toast(page, 'while typing');
    assert.deepEqual(await layout(page), { place: 'top', covers: false });
    // Clicks reach what is under the toast.
    const under = await page.evaluate(() => {
      const r = document.getElementById('toast').getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit ? hit.id : null;
    });
    assert.notEqual(under, 'toast');
    await page.close();
  });

  test('a long text wraps whole; the same text again is counted, another text starts over', async () => {
    const { page } = await openPage(rig.browser.context, rig.server.url, { host, clock: true });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const long = 'the ledger took the request but did not answer: the payment may have gone through — check the wallet\'s activity before sending again';
    await toast(page, long);
    const box = await page.evaluate(() => {
      const t = document.getElementById('toast');
      return { text: t.textContent, lines: Math.round(t.clientHeight / parseFloat(getComputedStyle(t).lineHeight || '18')), cut: t.scrollWidth > t.clientWidth };
    });
    assert.equal(box.text, long);
    assert.equal(box.cut, false);
    assert.ok(box.lines >= 2, 'wrapped over lines: ' + box.lines);
    const state = () => page.evaluate(() => {
      const t = document.getElementById('toast');
      return { text: t.textContent, repeat: t.dataset.repeat ?? null, cls: t.className };
    });
    await toast(page, 'relay said no');
    await toast(page, 'relay said no');
    await toast(page, 'relay said no');
    assert.deepEqual(await state(), { text: 'relay said no', repeat: '3', cls: 'show err' });
    await toast(page, 'relay said no', 'okay');
    assert.deepEqual(await state(), { text: 'relay said no', repeat: null, cls: 'show okay' });
    // Once it has gone, the same text is new again.
    await page.clock.runFor(3500);
    await toast(page, 'relay said no', 'okay');
    assert.deepEqual(await state(), { text: 'relay said no', repeat: null, cls: 'show okay' });
    await page.close();
  });
});

// The agents tab against a fake ledger report: rows, spending bars, revoke and
// restore of owned agents, failures, hostile names, accessibility.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { hostIdle } from './lib/host_idle.mjs';
import { FakeWorld, HOSTILE, injected, nextToast, seriousViolations, shotDir } from './lib/market_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

/** @param {import('playwright-core').Page} page */
const rows = (page) => page.$$eval('#agents .ag-row', (lis) => lis.map((li) => {
  const btn = li.querySelector('button');
  return {
    head: [...li.querySelector('.ag-head').children].filter((c) => c.tagName !== 'BUTTON').map((c) => c.textContent).join('|'),
    line: li.querySelector('.ag-line.mono').textContent,
    spent: li.querySelector('.ag-line.dim').textContent,
    width: li.querySelector('.ag-fill').style.width,
    hot: li.querySelector('.ag-bar').classList.contains('hot'),
    button: btn.textContent,
    disabled: btn.disabled,
    title: btn.title,
  };
}));

describe('agents view', () => {
  const rig = pageRig();
  /** @type {FakeWorld} */
  let world;
  beforeEach(() => {
    world = new FakeWorld();
  });

  async function openAgents() {
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host() });
    assert.equal(opened.route, 'main');
    await opened.page.click('#sidebar [data-tab="agents"]');
    await until(async () => (await opened.page.$$('#agents .ag-row')).length === world.agents.length);
    return opened;
  }

  test('rows, bars against the cap, and the buttons only owned agents may use', async () => {
    world.agents.push({ agent_id: 'ag-zero', name: 'idle', balance: 1, cap: 0 });
    const { page, problems } = await openAgents();
    assert.equal(await page.textContent('#agents-day'), 'day 2026-12-15');
    assert.deepEqual(await rows(page), [
      { head: 'veskchat:alice|@alice|active|', line: 'ag-alice · balance 50.00 Vesks · holds 1',
        spent: 'spent today 9.00 Vesks / cap 10.00 Vesks (90%)', width: '90%', hot: true,
        button: 'Revoke', disabled: false, title: '' },
      { head: 'veskchat:bob|active|', line: 'ag-bob · balance 2.50 Vesks · holds 0',
        spent: 'spent today 0.10 Vesks / cap 100.00 Vesks (0%)', width: '0%', hot: false,
        button: 'Revoke', disabled: true, title: 'phase 0: no local secret for this agent' },
      // No cap at all: the share is computed against 1 cent.
      { head: 'provider:nocap|REVOKED|', line: 'ag-nocap · balance 0.00 Vesks · holds 0',
        spent: 'spent today 0.03 Vesks / cap 0.01 Vesks (100%)', width: '100%', hot: true,
        button: 'Restore', disabled: true, title: 'phase 0: no local secret for this agent' },
      { head: 'idle|active|', line: 'ag-zero · balance 0.01 Vesks · holds 0',
        spent: 'spent today 0.00 Vesks / cap 0.00 Vesks (0%)', width: '0%', hot: false,
        button: 'Revoke', disabled: true, title: 'phase 0: no local secret for this agent' },
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('revoke and restore an owned agent; a refused revoke is toasted', async () => {
    const { page, calls, problems } = await openAgents();
    assert.deepEqual(await nextToast(page, () => page.click('#agents .ag-row >> nth=0 >> button')),
      { text: 'agent revoked', kind: 'okay' });
    assert.deepEqual(calls.filter((c) => c.name === 'tallyd_revoke').map((c) => c.args),
      [{ tallyd: 'http://127.0.0.1:8823', agentId: 'ag-alice', revoked: true }]);
    await until(async () => (await rows(page))[0].button === 'Restore');
    assert.equal((await rows(page))[0].head, 'veskchat:alice|@alice|REVOKED|');
    // The refreshed list keeps keyboard focus on the agent's button.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.agent), 'ag-alice');

    assert.deepEqual(await nextToast(page, () => page.keyboard.press('Enter')), { text: 'agent restored', kind: 'okay' });
    assert.equal(calls.filter((c) => c.name === 'tallyd_revoke').at(-1).args.revoked, false);
    await until(async () => (await rows(page))[0].button === 'Revoke');

    world.failures.tallyd_revoke = '401: bad signature';
    assert.deepEqual(await nextToast(page, () => page.click('#agents .ag-row >> nth=0 >> button')),
      { text: '401: bad signature', kind: 'err' });
    await until(async () => !(await page.isDisabled('#agents .ag-row >> nth=0 >> button')));
    assert.equal((await rows(page))[0].button, 'Revoke');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a failing report shows its error in the list; the poll brings rows back', async () => {
    world.failures.tallyd_report = 'unreachable: ' + 'connection refused '.repeat(12);
    const opened = await openPage(rig.browser.context, rig.server.url, { host: world.host() });
    const { page } = opened;
    await page.click('#sidebar [data-tab="agents"]');
    await until(async () => (await page.textContent('#agents li')).startsWith('unreachable'));
    assert.equal(await page.textContent('#agents li'), ('unreachable: ' + 'connection refused '.repeat(12)).slice(0, 140));
    delete world.failures.tallyd_report;
    world.agents = [];
    await page.click('#sidebar [data-tab="agents"]');
    await until(async () => (await page.textContent('#agents li')) === 'no agents at the ledger yet');
    await page.close();
  });

  test('an unchanged ledger leaves the rows in place; a change redraws them', async () => {
    const { page, calls } = await openAgents();
    await page.$eval('#agents .ag-row', (li) => { li.dataset.mark = 'kept'; });
    const reports = () => calls.filter((c) => c.name === 'tallyd_report').length;
    let before = reports();
    await page.click('#sidebar [data-tab="wallet"]');
    await page.click('#sidebar [data-tab="agents"]');
    await until(async () => reports() > before + 1);
    // Both reports answered: the page has had its chance to redraw.
    await hostIdle(page);
    assert.equal(await page.$eval('#agents .ag-row', (li) => li.dataset.mark), 'kept');
    world.agents[0].balance = 6000;
    before = reports();
    await page.click('#sidebar [data-tab="wallet"]');
    await page.click('#sidebar [data-tab="agents"]');
    await until(async () => (await rows(page))[0].line === 'ag-alice · balance 60.00 Vesks · holds 1');
    assert.equal(await page.$eval('#agents .ag-row', (li) => li.dataset.mark ?? null), null);
    await page.close();
  });

  test('hostile names and handles are text; accessibility and a screenshot', async () => {
    world.owned = { [HOSTILE]: HOSTILE, 'ag-alice': 'alice' };
    world.agents.push({ agent_id: HOSTILE, name: HOSTILE, balance: 1, spent_today_cents: 50, cap: 100, open_holds: HOSTILE });
    world.day = HOSTILE;
    const { page, problems } = await openAgents();
    const last = (await rows(page)).at(-1);
    assert.equal(last.head, HOSTILE + '|@' + HOSTILE + '|active|');
    assert.equal(last.line, HOSTILE + ' · balance 0.01 Vesks · holds ' + HOSTILE);
    assert.equal(await page.textContent('#agents-day'), 'day ' + HOSTILE);
    assert.equal(await injected(page, '#tab-agents'), false);
    world.owned = { 'ag-alice': 'alice' };
    world.agents.pop();
    world.day = '2026-12-15';
    await page.click('#sidebar [data-tab="agents"]');
    await until(async () => (await page.$$('#agents .ag-row')).length === 3);
    assert.deepEqual(await seriousViolations(page, '#tab-agents'), []);
    await page.screenshot({ path: join(await shotDir(), 'agents-1280x800.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

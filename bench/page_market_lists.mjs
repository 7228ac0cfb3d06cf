// Long lists on the market tabs in headless Chromium: how long the agents tab
// takes to show thousands of agents, the compute tab a market with many
// providers and jobs, and one converter keystroke over every provider. The
// bridge is answered inside the page (no node round trip), so the figures are
// the page's own work: drawing, layout and the first paint after it.
// Prints one JSON line per measurement (median of a few runs, milliseconds).
//   node bench/page_market_lists.mjs [agents=2000] [providers=300] [jobs=20000]
import { startBrowser, startPageServer } from '../tests/page/shell_harness.mjs';

const [agentsN = 2000, providersN = 300, jobsN = 20000] = process.argv.slice(2).map(Number);
const RUNS = 5;

/** Installed before the page script: a host answering from data made in the page. */
function fakeHost({ agentsN, providersN, jobsN }) {
  const agents = Array.from({ length: agentsN }, (_, i) => ({
    agent_id: 'ag_' + i.toString(16).padStart(12, '0'), name: 'veskchat:user' + i, balance: i * 37,
    spent_today_cents: i % 1500, cap: 1000, open_holds: i % 3, revoked: i % 11 === 0,
  }));
  const owned = Object.fromEntries(agents.filter((_, i) => i % 5 === 0).map((a) => [a.agent_id, a.name.slice(9)]));
  const providers = Array.from({ length: providersN }, (_, i) => ({
    id: 'pv' + i, name: 'Provider ' + i, kind: i % 2 ? 'render' : 'inference', price_cents_per_unit: 1 + (i % 40),
    reputation: 4.5, jobs_done: i, earnings_cents: i * 100, description: 'provider number ' + i, stake_cents: i * 10,
  }));
  const jobs = Array.from({ length: jobsN }, (_, i) => ({
    job_id: 'job_' + i, provider: 'Provider ' + (i % providersN), kind: 'render', actual_cents: 360, metrics: { frames: 30 },
    ts: 1_700_000_000 + i, output: 'rendered 30 frames',
    anchor: { tx: '0x' + 'ab'.repeat(32), object_id: 'obj_' + i, sha256: 'cd'.repeat(32) },
  }));
  /** @type {Record<string, unknown>} */
  const answers = {
    vault_status: { vault_exists: false },
    list_identities: ['user0'],
    owned_agent_ids: owned,
    tallyd_report: { day: '2026-12-15', agents },
    market_providers: providers,
    market_jobs: jobs,
  };
  // A fresh copy per call, as a real bridge delivers parsed JSON; each report
  // moves one balance so the agents tab redraws every time it is shown.
  let day = 0;
  const invoke = (name) => {
    if (!(name in answers)) return Promise.reject(name + ' is not answered by this benchmark');
    const reply = structuredClone(answers[name]);
    if (name === 'tallyd_report') reply.agents[0].balance = (day += 1);
    return Promise.resolve(reply);
  };
  Object.defineProperty(window, 'veskHost', { value: Object.freeze({ invoke }) });
  localStorage.setItem('veskwallet.settings', JSON.stringify({ me: 'user0' }));
}

/**
 * Shows a tab and waits, frame by frame, until a selector matches count elements;
 * the time includes the bridge answers, the drawing and the frame that shows it.
 * @param {import('playwright-core').Page} page
 */
function timeTab(page, tab, listId, selector, count) {
  return page.evaluate(({ tab, listId, selector, count }) => new Promise((ok) => {
    document.querySelector('#sidebar [data-tab="wallet"]').click();
    document.getElementById(listId).replaceChildren();
    const t0 = performance.now();
    document.querySelector(`#sidebar [data-tab="${tab}"]`).click();
    const check = () => {
      if (document.querySelectorAll(selector).length === count) requestAnimationFrame(() => ok(performance.now() - t0));
      else requestAnimationFrame(check);
    };
    check();
  }), { tab, listId, selector, count });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startPageServer();
const browser = await startBrowser();
try {
  const page = await browser.context.newPage();
  await page.addInitScript(fakeHost, { agentsN, providersN, jobsN });
  await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.route === 'main', null, { timeout: 30000 });
  const results = [];
  const agentsMs = [];
  for (let i = 0; i < RUNS; i += 1) agentsMs.push(await timeTab(page, 'agents', 'agents', '#agents .ag-row', agentsN));
  results.push({ bench: 'agents_tab_show', agents: agentsN, median_ms: +median(agentsMs).toFixed(1) });
  const computeMs = [];
  for (let i = 0; i < RUNS; i += 1) {
    computeMs.push(await timeTab(page, 'compute', 'price-board', '#price-board .pb-row', providersN));
  }
  results.push({ bench: 'compute_tab_show', providers: providersN, jobs: jobsN, median_ms: +median(computeMs).toFixed(1) });
  const keyMs = [];
  for (let i = 0; i < RUNS; i += 1) {
    keyMs.push(await page.evaluate((n) => new Promise((ok) => {
      const field = /** @type {HTMLInputElement} */ (document.getElementById('conv-amt'));
      field.value = String(5 + n);
      const t0 = performance.now();
      field.dispatchEvent(new Event('input'));
      requestAnimationFrame(() => ok(performance.now() - t0));
    }), i));
  }
  results.push({ bench: 'converter_keystroke', providers: providersN, median_ms: +median(keyMs).toFixed(1) });
  for (const r of results) console.log(JSON.stringify(r));
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  await browser.close();
  await server.close();
}

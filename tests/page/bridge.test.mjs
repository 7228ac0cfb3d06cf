// The page over the development server in Chromium: it loads with no network
// beyond its own origin, and window.veskHost reaches the host's dispatcher.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { CONTEXT_OPTIONS } from './lib/browser.mjs';
import { launchChromium, startDevServer } from './lib/devserver.mjs';

let server;
let chromium;
let page;
const outsideRequests = [];

before(async () => {
  server = await startDevServer({ VESKCHAT_HOME: '/nonexistent-vesk-home' });
  chromium = await launchChromium();
  page = await chromium.browser.newPage(CONTEXT_OPTIONS);
  page.on('request', (request) => {
    if (new URL(request.url()).origin !== server.origin) outsideRequests.push(request.url());
  });
  await page.goto(server.url, { waitUntil: 'load' });
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test('every page file comes from the page origin', async () => {
  assert.equal(await page.title(), 'Vesk Wallet — the Plim guards your coins');
  assert.deepEqual(outsideRequests, []);
  const isSecure = await page.evaluate(() => window.isSecureContext);
  assert.equal(isSecure, true);
});

test('invoke resolves with a value and rejects with the plain error string', async () => {
  const outcome = await page.evaluate(async () => {
    const status = await window.veskHost.invoke('svc_status', { tallyd: '', relay: '', market: '' });
    let error;
    try {
      await window.veskHost.invoke('tallyd_topup', { tallyd: 'x', handle: 'a', cents: 2.5 });
    } catch (e) {
      error = e;
    }
    let unknown;
    try {
      await window.veskHost.invoke('no_such_command', {});
    } catch (e) {
      unknown = e;
    }
    return { keys: Object.keys(status).sort(), error, errorType: typeof error, unknown };
  });
  assert.deepEqual(outcome.keys, ['market', 'relay', 'tallyd']);
  assert.equal(outcome.errorType, 'string');
  assert.equal(outcome.error, "tallyd_topup: argument 'cents' must be an integer");
  assert.equal(outcome.unknown, 'unknown command: no_such_command');
});

test('attempt always resolves, with the failure\'s kind beside its text', async () => {
  const outcomes = await page.evaluate(async () => [
    await window.veskHost.attempt('svc_status', { tallyd: '', relay: '', market: '' }).then((r) => ({ ok: r.ok, keys: Object.keys(r.value).length })),
    await window.veskHost.attempt('tallyd_topup', { tallyd: 'x', handle: 'a', cents: 2.5 }),
    await window.veskHost.attempt('tallyd_account', { tallyd: 'http://127.0.0.1:9', agentId: 'a' }),
  ]);
  assert.deepEqual(outcomes[0], { ok: true, keys: 3 });
  assert.deepEqual(outcomes[1], { ok: false, error: "tallyd_topup: argument 'cents' must be an integer", kind: 'bad_input' });
  assert.equal(outcomes[2].ok, false);
  assert.equal(outcomes[2].kind, 'unreachable', outcomes[2].error);
});

test('two calls issued back to back complete in the order issued', async () => {
  const order = await page.evaluate(async () => {
    const seen = [];
    const first = window.veskHost.invoke('svc_status', { tallyd: 'http://127.0.0.1:9', relay: '', market: '' })
      .then(() => seen.push('first'));
    const second = window.veskHost.invoke('no_such_command', {}).catch(() => seen.push('second'));
    await Promise.all([first, second]);
    return seen;
  });
  assert.deepEqual(order, ['first', 'second']);
});

test('the bridge endpoint refuses other origins and requests without the token', async () => {
  const port = new URL(server.url).port;
  const invokeUrl = new URL('__vesk_invoke', server.url).href;
  const foreign = await fetch(invokeUrl, {
    method: 'POST', body: '{"name":"svc_status","args":{}}', headers: { Origin: 'http://evil.example' },
  });
  assert.equal(foreign.status, 403);
  const noToken = await fetch(`http://localhost:${port}/__vesk_invoke`, {
    method: 'POST', body: '{}', headers: { Origin: `http://localhost:${port}` },
  });
  assert.equal(noToken.status, 404);
  const outside = await fetch(new URL('../../etc/passwd', server.url).href);
  assert.equal(outside.status, 404);
});

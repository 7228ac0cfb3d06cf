// The development server under hostile or heavy use: a request declaring a
// body over 1 MiB is answered 413 before any of it is read (whatever path it
// names), and a bridge command that runs for minutes, with others queued
// behind it, never stops the page's own files from being served.
import assert from 'node:assert/strict';
import { connect, createServer } from 'node:net';
import { after, before, test } from 'node:test';
import { plainRequest, startDevServer } from './lib/devserver.mjs';

const MIB = 1024 * 1024;

let server;
let silent;
const held = new Set();

before(async () => {
  server = await startDevServer();
  // A "compute market" that accepts connections and never answers: a
  // purchase sent to it holds the command queue for its whole time limit.
  silent = createServer((socket) => { held.add(socket); socket.on('error', () => {}); });
  await new Promise((ok) => silent.listen(0, '127.0.0.1', ok));
});

after(async () => {
  await server?.stop();
  for (const socket of held) socket.destroy();
  await new Promise((ok) => silent?.close(ok));
});

/**
 * Sends raw request text and resolves with the status line of the reply, or
 * "no reply" when none comes within `limitMs` (the body is never sent).
 */
function rawRequest(url, head, limitMs = 20000) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve) => {
    const socket = connect(Number(port), hostname);
    let text = '';
    const done = (result) => { clearTimeout(timer); socket.destroy(); resolve(result); };
    const timer = setTimeout(() => done('no reply'), limitMs);
    socket.on('connect', () => socket.write(head));
    socket.on('data', (chunk) => {
      text += chunk.toString('latin1');
      if (text.includes('\r\n')) done(text.slice(0, text.indexOf('\r\n')));
    });
    socket.on('error', () => done('connection error'));
  });
}

function invokeUrl() {
  return new URL('__vesk_invoke', server.url).href;
}

function invoke(name, args, signal) {
  return fetch(invokeUrl(), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: server.origin },
    body: JSON.stringify({ name, args }),
    signal,
  }).then((r) => r.json());
}

test('a declared body over 1 MiB is refused before it is read, on any path', async () => {
  const host = new URL(server.url).host;
  const paths = [new URL(server.url).pathname.replace('index.html', '__vesk_invoke'), '/no-token/__vesk_invoke', '/'];
  for (const path of paths) {
    for (const length of [MIB + 1, 8 * 1024 * MIB]) {
      const head = `POST ${path} HTTP/1.1\r\nHost: ${host}\r\nOrigin: ${server.origin}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${length}\r\n\r\n`;
      assert.equal(await rawRequest(server.url, head), 'HTTP/1.1 413 Payload Too Large', `${path}, ${length} bytes`);
    }
  }
});

test('a body of exactly 1 MiB is still read and answered by the bridge', async () => {
  const filler = 'x'.repeat(MIB - JSON.stringify({ name: 'no_such_command', args: { pad: '' } }).length);
  const body = JSON.stringify({ name: 'no_such_command', args: { pad: filler } });
  assert.equal(Buffer.byteLength(body), MIB);
  const reply = await fetch(invokeUrl(), { method: 'POST', headers: { Origin: server.origin }, body });
  assert.equal(reply.status, 200);
  assert.deepEqual(await reply.json(), { ok: false, error: 'unknown command: no_such_command', kind: 'bad_input' });
});

test('replies go out as they are, even to a client that accepts brotli', async () => {
  // Compressing each reply at the library's slowest setting cost ~100 ms for
  // the stylesheet alone, on every page load of every end-to-end test.
  const accept = { 'Accept-Encoding': 'gzip, deflate, br' };
  for (const file of ['styles.css', 'app.js', '__vesk_bridge.js']) {
    const reply = await plainRequest(new URL(file, server.url), { headers: accept });
    assert.equal(reply.status, 200, file);
    assert.equal(reply.headers['content-encoding'], undefined, file);
    assert.equal(Number(reply.headers['content-length']), reply.body.length, file);
  }
  const reply = await plainRequest(new URL(invokeUrl()), {
    method: 'POST', headers: { ...accept, 'Content-Type': 'application/json', Origin: server.origin },
    body: JSON.stringify({ name: 'no_such_command', args: {} }),
  });
  assert.equal(reply.headers['content-encoding'], undefined);
  assert.deepEqual(JSON.parse(reply.body.toString()), { ok: false, error: 'unknown command: no_such_command', kind: 'bad_input' });
});

test('a command that runs for minutes, with more queued behind it, leaves the page loading', async () => {
  const market = `http://127.0.0.1:${silent.address().port}`;
  const stop = new AbortController();
  const pending = [];
  const connected = new Promise((ok) => silent.once('connection', ok));
  pending.push(invoke('market_buy', { market, buyer: 'alice', providerId: 'p1', kind: 'cpu', units: 1, specJson: '{}' },
    stop.signal).catch(() => null));
  await connected; // the purchase is running and holds the queue
  for (let k = 0; k < 12; k++) pending.push(invoke('list_identities', {}, stop.signal).catch(() => null));

  for (const file of ['index.html', 'app.js', 'styles.css', '__vesk_bridge.js']) {
    const reply = await fetch(new URL(file, server.url), { signal: AbortSignal.timeout(30000) });
    assert.equal(reply.status, 200, file);
    await reply.arrayBuffer();
  }

  // Beyond the bound, a call is told the host is busy at once instead of taking
  // a worker. Which of the 52 waiting calls it is depends on the order they
  // reach the server in, not on the order they were sent in.
  const more = [];
  for (let k = 0; k < 40; k++) more.push(invoke('list_identities', {}, stop.signal).catch(() => null));
  let timer;
  const told = await Promise.race([
    Promise.any([...pending.slice(1), ...more].map((p) => p.then((r) => (r && /^the host is busy/.test(r.error) ? r : Promise.reject())))),
    new Promise((ok) => { timer = setTimeout(() => ok('nothing'), 30000); }),
  ]);
  clearTimeout(timer); // a pending bound would hold the file open for its whole length
  assert.deepEqual(told, { ok: false, error: 'the host is busy: 48 commands are already waiting; try again shortly', kind: 'failed' });
  const page = await fetch(server.url, { signal: AbortSignal.timeout(30000) });
  assert.equal(page.status, 200);
  stop.abort();
  await Promise.all([...pending, ...more]);
});

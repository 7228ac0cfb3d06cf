// The application's own life in the real window, each test on a session bus
// of its own (dbus-run-session) so two tests never meet as one instance:
// one instance per session, the keys sealed whenever it ends in order and at
// the start after it was killed, and no tool of it left running once it has
// gone. The display is the one xvfb-run gives this file; ctest names the
// programs (VESK_WALLET, VESK_X_WINDOWS, VESK_CLOSE_WINDOW).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { mkdir, mkdtemp, rm, symlink, unlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { privateBus, until } from './session_bus.mjs';
import { PYTHON, ROOT } from '../page/lib/rig.mjs';

const run = promisify(execFile);
const WALLET = process.env.VESK_WALLET ?? '';
const X_WINDOWS = process.env.VESK_X_WINDOWS ?? '';
const CLOSE_WINDOW = process.env.VESK_CLOSE_WINDOW ?? '';
// The title up to its first blank: WM_NAME holds the dash in another
// encoding, and the application's hidden leader window is titled without it.
const TITLE = 'Vesk Wallet ';
const COVER = 'vesk test cover';
const PASSWORD = 'correct horse battery';
const PRIVATE = ['x25519_priv', 'ed25519_priv'];

/** True while `pid` names a live process (a zombie counts as gone). */
function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

/** True while a started app has neither exited nor been ended by a signal. */
function running(app) {
  return app.child.exitCode === null && app.child.signalCode === null;
}

/** Live processes running the wallet's executable (its tools' group guard, a fork of it, aside). */
function walletProcesses() {
  const exe = realpathSync(WALLET);
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
    try {
      return readlinkSync(`/proc/${d}/exe`) === exe && alive(Number(d)) &&
        readFileSync(`/proc/${d}/comm`, 'utf8').trim() !== 'vesk-tool-guard';
    } catch {
      return false;
    }
  }).map(Number);
}

async function windowCount(prefix = TITLE) {
  const { stdout } = await run(X_WINDOWS, ['count', prefix]);
  return Number(stdout.trim());
}

async function isAbove(upper, lower) {
  return run(X_WINDOWS, ['above', upper, lower]).then(() => true, () => false);
}

/** A tool home under `work` holding links to the reference chat and vault tools. */
async function referenceHome(work) {
  const home = join(work, 'veskchat');
  await mkdir(join(home, 'data/identities'), { recursive: true });
  for (const f of ['veskchat.py', 'vault.py']) await symlink(join(ROOT, 'siblings/veskchat', f), join(home, f));
  return home;
}

/** The reference home with alice's identity sealed under PASSWORD. */
async function sealedHome(work) {
  const home = await referenceHome(work);
  await writeFile(join(home, 'data/identities/alice.json'), JSON.stringify({
    handle: 'alice', x25519_pub: 'xpub-alice', ed25519_pub: 'edpub-alice',
    x25519_priv: 'xpriv-alice', ed25519_priv: 'edpriv-alice',
    tallyd: { agent_id: 'ag_alice', api_secret: 'sk_alice' }, pins: {},
  }));
  for (const [sub, input] of [['setup', PASSWORD + '\n'], ['lock', '']]) {
    const verdict = await vaultTool(home, [sub], input);
    assert.equal(verdict.ok, true, `vault ${sub}: ${JSON.stringify(verdict)}`);
  }
  assert.deepEqual(privateMembers(home), {});
  return home;
}

/** The reference vault tool run directly; its verdict. */
async function vaultTool(home, args, input = '') {
  const child = spawn(PYTHON, [join(home, 'vault.py'), ...args],
    { env: { ...process.env, VESKCHAT_HOME: home }, stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.end(input);
  let out = '';
  child.stdout.on('data', (b) => { out += b; });
  await new Promise((ok) => child.once('exit', ok));
  return JSON.parse(out.trim().split('\n').pop() ?? 'null');
}

/** handle → the private members its identity file holds (only handles that hold some). */
function privateMembers(home) {
  const dir = join(home, 'data/identities');
  const out = /** @type {Record<string, string[]>} */ ({});
  for (const f of readdirSync(dir).filter((n) => n.endsWith('.json'))) {
    const ident = JSON.parse(readFileSync(join(dir, f), 'utf8'));
    const held = PRIVATE.filter((k) => k in ident);
    if (held.length) out[f.replace(/\.json$/, '')] = held;
  }
  return out;
}

/** A fresh temporary tree for one test, with its own bus; gone after it. */
async function scene(prefix) {
  const work = await mkdtemp(join(tmpdir(), prefix));
  const bus = await privateBus();
  const apps = /** @type {ReturnType<typeof launch>[]} */ ([]);
  const env = (home) => ({
    ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory',
    VESKCHAT_HOME: home, VESKCHAT_PYTHON: PYTHON,
    XDG_DATA_HOME: join(work, 'xdg-data'), XDG_CACHE_HOME: join(work, 'xdg-cache'),
  });
  /** Starts the wallet on this scene's bus with `home` as its tool home (and `extra` in its environment). */
  const launch = (home, extra = {}) => {
    const child = spawn(WALLET, [], { env: { ...env(home), ...extra }, stdio: ['ignore', 'ignore', 'inherit'] });
    const exited = new Promise((ok) => child.once('exit', (code, signal) => ok({ code, signal })));
    const app = { child, exited, pid: child.pid ?? -1 };
    apps.push(app);
    return app;
  };
  /** `vesk-wallet call NAME ARGS` on this scene's bus. */
  const call = async (home, name, args = {}) => {
    const { stdout } = await run(WALLET, ['call', name, JSON.stringify(args)], { env: env(home), timeout: 60000 });
    return JSON.parse(stdout);
  };
  const close = async () => {
    for (const app of apps) {
      if (running(app)) {
        app.child.kill('SIGKILL');
        await app.exited;
      }
    }
    await bus.close();
    await rm(work, { recursive: true, force: true });
  };
  return { work, launch, call, close };
}

/** Runs `body` with a fresh scene, closed after it whatever happens. */
async function inScene(prefix, body) {
  const s = await scene(prefix);
  try {
    await body(s);
  } finally {
    await s.close();
  }
}

/** The wallet started on the sealed home, its window up, then unlocked headless. */
async function unlockedApp(s, home) {
  const app = s.launch(home);
  await windowUp();
  assert.equal((await s.call(home, 'vault_unlock', { password: PASSWORD })).ok, true);
  assert.deepEqual(privateMembers(home), { alice: PRIVATE }, 'unlocked: the keys are in the clear');
  return app;
}

async function windowUp() {
  await until(async () => (await windowCount()) === 1, 60000, 'the wallet window');
}

describe('the application in the real window', () => {
  before(() => {
    for (const [name, path] of Object.entries({ WALLET, X_WINDOWS, CLOSE_WINDOW })) {
      assert.ok(path && existsSync(path), `VESK_${name} names the program (ctest sets it)`);
    }
    assert.ok(process.env.DISPLAY, 'run under xvfb-run');
  });

  test('a second launch presents the running window and exits; call and --help stay headless', { timeout: 120000 }, () => inScene('vesk-instance-', async (s) => {
    const home = await sealedHome(s.work);
    const first = s.launch(home);
    await windowUp();
    const cover = spawn(X_WINDOWS, ['cover', TITLE], { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((ok) => createInterface({ input: cover.stdout }).once('line', ok));
    assert.equal(await isAbove(TITLE, COVER), false, 'the cover hides the window');

    const second = s.launch(home);
    const ended = await Promise.race([second.exited, new Promise((ok) => setTimeout(() => ok('running'), 30000).unref())]);
    assert.deepEqual(ended, { code: 0, signal: null }, 'the second launch ends by itself');
    assert.equal(await windowCount(), 1);
    assert.deepEqual(walletProcesses(), [first.pid]);
    await until(() => isAbove(TITLE, COVER), 20000, 'the running window to come to the front');

    // Headless front-ends never become a remote of the running window.
    assert.deepEqual(await s.call(home, 'list_identities'), ['alice']);
    const help = await run(WALLET, ['--help']);
    assert.match(help.stdout, /^Usage: vesk-wallet/);
    assert.equal(await windowCount(), 1);
    assert.deepEqual(walletProcesses(), [first.pid]);

    cover.stdin.end();
    first.child.kill('SIGTERM');
    assert.deepEqual(await first.exited, { code: 0, signal: null });
  }));

  /** @type {[string, (app: any) => Promise<unknown>][]} */
  const ends = [
    ['the window closed', () => run(CLOSE_WINDOW, [TITLE])],
    ['Ctrl+Q', () => run(X_WINDOWS, ['ctrl-key', TITLE, 'q'])],
    ['SIGTERM', async (app) => app.child.kill('SIGTERM')],
    ['SIGINT', async (app) => app.child.kill('SIGINT')],
    ['SIGHUP', async (app) => app.child.kill('SIGHUP')],
  ];
  for (const [how, end] of ends) {
    test(`unlocked, then ${how}: the app exits 0 and no identity file keeps a private member`, { timeout: 90000 }, () => inScene('vesk-seal-', async (s) => {
      const home = await sealedHome(s.work);
      const app = await unlockedApp(s, home);
      await end(app);
      assert.deepEqual(await app.exited, { code: 0, signal: null });
      assert.deepEqual(privateMembers(home), {});
      assert.deepEqual((await vaultTool(home, ['status'])).unsealed, []);
    }));
  }

  test('killed while unlocked: the next start seals the keys before anything is unlocked', { timeout: 120000 }, () => inScene('vesk-killed-', async (s) => {
    const home = await sealedHome(s.work);
    const first = await unlockedApp(s, home);
    first.child.kill('SIGKILL');
    assert.equal((await first.exited).signal, 'SIGKILL');
    assert.deepEqual(privateMembers(home), { alice: PRIVATE }, 'a killed app cannot seal');

    const next = s.launch(home);
    await windowUp();
    await until(() => Object.keys(privateMembers(home)).length === 0, 30000, 'the keys sealed at start');
    assert.deepEqual((await vaultTool(home, ['status'])).unsealed, []);
    next.child.kill('SIGTERM');
    assert.deepEqual(await next.exited, { code: 0, signal: null });
  }));

  test('unlocked, then the X server ends: the keys are sealed before the process goes', { timeout: 120000 }, () => inScene('vesk-display-', async (s) => {
    // A display of its own, since this one is ended: Xvfb picks a free number and writes it to fd 3.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    try {
      const number = await new Promise((ok, no) => {
        createInterface({ input: /** @type {any} */ (xvfb.stdio[3]) }).once('line', ok);
        xvfb.once('exit', () => no(new Error('Xvfb ended')));
      });
      const display = `:${String(number).trim()}`;
      const home = await sealedHome(s.work);
      const app = s.launch(home, { DISPLAY: display });
      await until(async () => Number((await run(X_WINDOWS, ['count', TITLE], { env: { ...process.env, DISPLAY: display } })).stdout.trim()) === 1,
        60000, 'the wallet window on its own display');
      assert.equal((await s.call(home, 'vault_unlock', { password: PASSWORD })).ok, true);
      assert.deepEqual(privateMembers(home), { alice: PRIVATE }, 'unlocked: the keys are in the clear');

      xvfb.kill('SIGKILL');
      const ended = await app.exited;
      assert.equal(ended.signal, null, `the app exits on its own (${JSON.stringify(ended)})`);
      assert.deepEqual(privateMembers(home), {}, 'sealed before the process went');
      assert.deepEqual((await vaultTool(home, ['status'])).unsealed, []);
    } finally {
      if (xvfb.exitCode === null && xvfb.signalCode === null) xvfb.kill('SIGKILL');
    }
  }));

  describe('a vault tool that hangs', () => {
    // Logs each run (subcommand and pid); "status" answers only once the file
    // `hold` is gone, so the app's start-up seal is the command in flight,
    // with the page's first command queued behind it.
    // A held status also starts a sleeping child of its own (logged as
    // "child PID"), as a tool running a subprocess would.
    const FAKE_VAULT = `import json, os, subprocess, sys, time
here = os.path.dirname(os.path.abspath(sys.argv[0]))
cmd = sys.argv[1] if len(sys.argv) > 1 else "?"
with open(os.path.join(here, "calls.log"), "a") as log:
    log.write(f"{cmd} {os.getpid()}\\n")
if cmd == "status" and os.path.exists(os.path.join(here, "hold")):
    child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(3600)"])
    with open(os.path.join(here, "calls.log"), "a") as log:
        log.write(f"child {child.pid}\\n")
if cmd == "status":
    while os.path.exists(os.path.join(here, "hold")):
        time.sleep(0.05)
    print(json.dumps({"ok": True, "vault_exists": True, "vaulted": ["alice"], "unsealed": ["alice"]}))
else:
    print(json.dumps({"ok": True, "sealed": ["alice"]}))
`;
    const homes = /** @type {string[]} */ ([]);
    after(async () => {
      // Whatever happens, no held tool stays behind these tests.
      for (const home of homes) {
        await unlink(join(home, 'hold')).catch(() => {});
        for (const c of calls(home).filter((e) => e.cmd === 'child' && alive(e.pid))) process.kill(c.pid, 'SIGKILL');
      }
    });
    const hangingHome = async (work) => {
      const home = join(work, 'veskchat');
      await mkdir(home, { recursive: true });
      await writeFile(join(home, 'veskchat.py'), '');
      await writeFile(join(home, 'vault.py'), FAKE_VAULT);
      await writeFile(join(home, 'hold'), '');
      homes.push(home);
      return home;
    };
    /** The wallet on a hanging home, its window up and its start-up status run held. */
    const heldStart = async (s) => {
      const home = await hangingHome(s.work);
      const app = s.launch(home);
      await windowUp();
      await until(() => calls(home).length === 2, 30000, 'the held status run and its child');
      const [held, child] = calls(home);
      assert.deepEqual([held.cmd, child.cmd], ['status', 'child']);
      return { home, app, held, child };
    };
    const calls = (home) => {
      const log = join(home, 'calls.log');
      if (!existsSync(log)) return [];
      return readFileSync(log, 'utf8').trim().split('\n').map((l) => {
        const [cmd, pid] = l.split(' ');
        return { cmd, pid: Number(pid) };
      });
    };

    test('SIGTERM: the window goes at once, the tool in flight finishes, the seal runs, no tool nor its child is left', { timeout: 120000 }, () => inScene('vesk-hang-term-', async (s) => {
      const { home, app, held, child } = await heldStart(s);
      app.child.kill('SIGTERM');
      await until(async () => (await windowCount()) === 0, 20000, 'the window to go');
      assert.ok(running(app), 'the app waits for the command in flight');
      assert.ok(alive(held.pid), 'the tool in flight is not cut off');

      await unlink(join(home, 'hold'));
      assert.deepEqual(await app.exited, { code: 0, signal: null });
      // The held start-up seal finished (status, lock); the page's queued
      // status was dropped; the end's seal ran last (status, lock).
      assert.deepEqual(calls(home).map((c) => c.cmd), ['status', 'child', 'lock', 'status', 'lock']);
      await until(() => !alive(child.pid), 20000, `the tool's child (pid ${child.pid}) to go with its run`);
      assert.deepEqual(calls(home).filter((c) => alive(c.pid)), []);
    }));

    test('SIGKILL: the tool in flight and the child it started die with the app', { timeout: 120000 }, () => inScene('vesk-hang-kill-', async (s) => {
      const { app, held, child } = await heldStart(s);
      app.child.kill('SIGKILL');
      await app.exited;
      await until(() => !alive(held.pid), 20000, `the held tool (pid ${held.pid}) to die with the app`);
      await until(() => !alive(child.pid), 20000, `the tool's child (pid ${child.pid}) to die with the app`);
    }));
  });
});

// Shared by the window tests that start the application themselves: a
// private session bus per test (its own dbus-run-session), so two tests never
// meet as one instance, and a wait for a condition.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

/** Waits until `fn` (sync or async) is truthy, for at most `limitMs`. */
export async function until(fn, limitMs, what) {
  const end = Date.now() + limitMs;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

/** A private session bus (its own dbus-run-session), alive until close(). */
export async function privateBus() {
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat'],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((ok) => child.once('exit', ok));
  const address = await new Promise((ok, no) => {
    createInterface({ input: child.stdout }).once('line', ok);
    child.once('exit', () => no(new Error('dbus-run-session ended')));
  });
  assert.match(String(address), /^unix:/);
  return { address: String(address), close: async () => { child.stdin.end(); await exited; } };
}

// A fake host for the contacts and files tabs: the shell's boot answers, a
// pin store with a keyserver behind contact_pin_code, invites, and a received
// file index. Tests set its state and read what the page asked for.
import { axeResult } from './axe.mjs';
import assert from 'node:assert/strict';
import { until } from '../shell_harness.mjs';

export { shotPath } from '../lock_shots.mjs';

/** Markup a hostile peer or tool could put into any text it controls. */
export const HOSTILE = '<img class="pwned" src=x onerror="window.__pwned=1"><b class="pwned">x</b>&amp;';

export const RELAY = 'http://127.0.0.1:8830';
export const TALLYD = 'http://127.0.0.1:8823';
export const NOW = Date.now();

/** Settings for alice with the default services. */
export const ALICE = JSON.stringify({ me: 'alice', relay: RELAY, relays: [RELAY], tallyd: TALLYD });

export class FakeContacts {
  constructor() {
    this.me = 'alice';
    /** @type {any[]} what list_contacts answers */
    this.contacts = [];
    /** handle -> {code, fingerprint} the keyserver resolves */
    this.keyserver = {
      bob: { code: 'plim-bbbb-22', fingerprint: 'BBBB-2222-CC' },
      carol: { code: 'plim-cccc-33', fingerprint: 'CCCC-3333-DD' },
    };
    this.acceptReply = { code: 0, ok: true, stdout: '✔ invite verified & pinned @dave — fingerprint: DDDD-4444-EE\n', stderr: '' };
    this.inviteReply = null;
    this.capable = { capable: true, send_file: true, recv_file: true };
    /** @type {any[]} */
    this.entries = [];
    this.sendReply = { code: 0, ok: true, stdout: '✔ sent a.txt (3 bytes, 1 chunk(s)) to @bob\n· fid_1234 · sha256 abc\n', stderr: '' };
    /** command name -> error text thrown instead of answering */
    this.failures = {};
  }

  host() {
    return async (name, args) => {
      if (this.failures[name]) throw this.failures[name];
      switch (name) {
        case 'vault_status': return { vault_exists: false };
        case 'list_identities': return this.me ? [this.me] : [];
        case 'my_id_code': return { handle: this.me, code: 'plim-aaaa-11', fingerprint: 'AAAA-1111-BB' };
        case 'svc_status': return { tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: true, info: {} } };
        case 'relay_probe': return {};
        case 'owned_agent_ids': return {};
        case 'list_contacts': return structuredClone(this.contacts);
        case 'contact_pin_code': {
          const keys = this.keyserver[args.peer];
          if (!keys) throw `keyserver has no keys for "${args.peer}"`;
          if (this.contacts.some((c) => c.handle === args.peer)) return { ok: true, already: true, ...keys };
          this.contacts.push({ handle: args.peer, fingerprint: keys.fingerprint, id_code: keys.code, source: 'code',
            since_ts: NOW, relay: args.relay });
          return { ok: true, already: false, tofu: true, ...keys };
        }
        case 'invite_accept': return this.acceptReply;
        case 'invite_create':
          if (!this.inviteReply) throw 'invite failed: no reply set';
          return this.inviteReply;
        case 'files_capable': return this.capable;
        case 'files_recv': return { code: 0, ok: true, stdout: 'no new files\n', stderr: '' };
        case 'files_list': return { entries: structuredClone(this.entries), via: 'index' };
        case 'file_send': return this.sendReply;
        default: throw name + ' is not available in this build yet';
      }
    };
  }
}

/** The toast as shown now, or null. */
export const toastNow = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  return t.classList.contains('show') ? { text: t.textContent, err: t.classList.contains('err'), okay: t.classList.contains('okay') } : null;
});

/** Clicks and waits for the next toast (the old one is cleared first). */
export async function clickForToast(page, selector) {
  await page.evaluate(() => { document.getElementById('toast').className = ''; });
  await page.click(selector);
  await until(async () => (await toastNow(page)) !== null);
  return toastNow(page);
}

/** Fails on any serious or critical axe finding in the page as it is now. */
export async function assertAxeClean(page) {
  const result = await axeResult(page);
  const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(bad.map((v) => v.id + ': ' + v.nodes.map((n) => n.target).join(' ')), []);
}

/** Whether the hostile markup turned into elements or ran anywhere. */
export const injected = (page) => page.evaluate(() =>
  document.querySelectorAll('.pwned').length > 0 || Boolean(/** @type {any} */ (window).__pwned));

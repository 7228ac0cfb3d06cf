// A small stateful stand-in for the chat tool behind the fake host bridge:
// conversations with a hash-chain counter, relays that deliver queued
// messages, groups with transcripts and notices, received files. Tests set
// `fail`, `code`, `gates` or replace `handlers` to inject faults and delays.

import { waitFor } from './rig.mjs';

export const NOW = Date.now();
export const MIN = 60000;
export const DAY = 86400000;

/** A deferred answer: the fake waits on it before replying. */
export function gate() {
  let open;
  const promise = new Promise((ok) => { open = ok; });
  return { promise, open };
}

/**
 * @param {number} code
 * @param {string} [stdout]
 * @param {string} [stderr]
 */
export function run(code, stdout = '', stderr = '') {
  return { code, ok: code === 0, stdout, stderr };
}

export class FakeChat {
  constructor({ me = 'alice', relays = ['http://r1'] } = {}) {
    this.me = me;
    this.relays = relays;
    /** peer -> {peer, convo_id, msgs} */
    this.convos = new Map();
    /** relay url -> [{peer, msg}] waiting for the next receive */
    this.inbox = new Map();
    /** command name -> run record or error text to answer instead */
    this.override = {};
    /** command name -> gate the answer waits for */
    this.gates = {};
    /** how many calls wait at a gate right now */
    this.held = 0;
    this.groups = [];
    /** group id -> {msgs, notes} */
    this.groupData = new Map();
    this.files = [];
    this.fileData = new Map();
    this.contacts = [];
    this.anchorCount = 0;
  }

  convo(peer) {
    if (!this.convos.has(peer)) this.convos.set(peer, { peer, convo_id: 'cv_' + peer, msgs: [] });
    return this.convos.get(peer);
  }

  /** Adds a message as the chat tool would store it. */
  add(peer, fields) {
    const c = this.convo(peer);
    const m = { ts: NOW, type: 'msg', dir: 'in', text: '', ctr: c.msgs.length + 1, ...fields };
    c.msgs.push(m);
    return m;
  }

  /** Queues a message on a relay; the next receive stores it. */
  deliver(peer, fields, relay = this.relays[0]) {
    if (!this.inbox.has(relay)) this.inbox.set(relay, []);
    this.inbox.get(relay).push({ peer, fields });
  }

  summaries() {
    const list = [...this.convos.values()].map((c) => {
      const last = c.msgs[c.msgs.length - 1];
      const summary = {
        peer: c.peer, convo_id: c.convo_id, count: c.msgs.length, last_ts: last ? last.ts : 0,
        last_text: last ? last.text : '', last_type: last ? last.type : 'msg', last_dir: last ? last.dir : 'in',
      };
      // As the host summarises a payment: its recorded cents and the ledger's confirmation.
      if (summary.last_type === 'payment') {
        Object.assign(summary, { last_cents: Number.isSafeInteger(last.cents) ? last.cents : null, last_verified: last.verified === true });
      }
      return summary;
    });
    return list.sort((a, b) => b.last_ts - a.last_ts);
  }

  /**
   * search_history as the host answers it: one result per message holding
   * the query (texts; payments by memo, else amount), newest first, kept to
   * `peer` or `groupId` when given, the whole field as the snippet.
   */
  search(args) {
    const q = String(args.query).trim().toLowerCase();
    const out = [];
    const look = (base, field, text, m, index) => {
      const at = String(text).toLowerCase().indexOf(q);
      if (at < 0) return false;
      out.push({ ...base, index, id: null, ts: m.ts, field, snippet: String(text), hit: [at, at + q.length] });
      return true;
    };
    for (const c of this.convos.values()) {
      if (args.groupId != null || (args.peer != null && args.peer !== c.peer)) continue;
      c.msgs.forEach((m, index) => {
        const base = { kind: 'direct', peer: c.peer, dir: m.dir, type: m.type };
        if (m.type === 'payment') {
          const pay = { ...base, cents: m.cents, verified: m.verified === true };
          if (!look(pay, 'memo', m.memo ?? '', m, index)) look(pay, 'amount', (m.cents / 100).toFixed(2), m, index);
        } else {
          look(base, 'text', m.text, m, index);
        }
      });
    }
    for (const [gid, d] of this.groupData) {
      if (args.peer != null || (args.groupId != null && args.groupId !== gid)) continue;
      d.msgs.forEach((m, index) => look({ kind: 'group', group_id: gid, from: m.from }, 'text', m.text, m, index));
    }
    // Newest first; one time, the later message first.
    out.sort((a, b) => b.ts - a.ts || b.index - a.index);
    return { results: out.slice(0, args.limit), more: out.length > args.limit, partial: false };
  }

  host() {
    return async (name, args) => {
      if (this.gates[name]) {
        this.held += 1;
        try {
          await this.gates[name].promise;
        } finally {
          this.held -= 1;
        }
      }
      if (Object.prototype.hasOwnProperty.call(this.override, name)) {
        const o = this.override[name];
        const v = typeof o === 'function' ? o(args) : o;
        if (typeof v === 'string') throw v;
        if (v !== undefined) return v;
      }
      return this.answer(name, args);
    };
  }

  answer(name, args) {
    switch (name) {
      case 'vault_status': return { vault_exists: false };
      case 'list_identities': return [this.me];
      case 'my_id_code': return { handle: this.me, code: 'plim-ab3d-7q', fingerprint: 'ABCD EFGH IJ' };
      case 'svc_status': return { tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: true, info: {} } };
      case 'relay_probe': return {};
      case 'owned_agent_ids': return {};
      case 'tallyd_report': return { day: 1, agents: [] };
      case 'tallyd_receipts': return { receipts: [] };
      case 'list_contacts': return this.contacts;
      case 'read_history':
        if (args.peer == null) return { convos: this.summaries(), thread: null };
        return { convos: [], thread: this.convos.has(args.peer) ? structuredClone(this.convo(args.peer)) : null };
      case 'search_history': return this.search(args);
      case 'chat_recv': {
        const waiting = this.inbox.get(args.relay) || [];
        this.inbox.set(args.relay, []);
        for (const { peer, fields } of waiting) this.add(peer, { dir: 'in', ...fields });
        return run(0, `✓ ${waiting.length} envelope(s) received`);
      }
      case 'chat_send':
        this.add(args.to, { dir: 'out', text: args.text, ts: Date.now() });
        return run(0, '✓ sent to @' + args.to);
      case 'chat_pay': {
        if (args.cents < 1) throw 'cents must be positive';
        this.add(args.to, {
          dir: 'out', type: 'payment', ts: Date.now(), from: this.me, cents: args.cents, memo: args.memo ?? '',
          receipt_id: 'rc_' + args.cents, verified: true,
          text: `⚡ ${this.me} sent you ${(args.cents / 100).toFixed(2)} B-VESKS · settle id rc_${args.cents}`,
        });
        return run(0, '⚡ paid');
      }
      case 'chat_anchor':
        return run(0, `⚓ anchored ${this.anchorCount} msgs of @${this.me}↔@${args.to} · root ab12… · tx 0xfeedbeef00112233`);
      case 'chat_verify': return run(0, '✔ conversation verified against tx 0xfeedbeef');
      case 'veskchat_groups': return { ok: true, groups: structuredClone(this.groups) };
      case 'veskchat_grecv': {
        const d = this.groupData.get(args.groupId) || { msgs: [], notes: [] };
        return { ok: true, code: d.code ?? 0, stdout: '', notes: [...d.notes], group_id: args.groupId, msgs: structuredClone(d.msgs) };
      }
      case 'veskchat_gsend': {
        const d = this.groupData.get(args.groupId) || { msgs: [], notes: [] };
        d.msgs.push({ from: this.me, text: args.text, ts: Date.now() });
        this.groupData.set(args.groupId, d);
        return run(0, '✓ sent to group');
      }
      case 'veskchat_group_leave':
        this.groups = this.groups.filter((g) => g.group_id !== args.groupId);
        return run(0, '✔ left');
      case 'files_recv': return run(0, `no new files\n✓ 0 new file(s) · ${this.files.length} received in all`);
      case 'files_list': return { entries: structuredClone(this.files), via: 'index' };
      case 'resolve_received_path': {
        const f = this.files.find((e) => e.name === args.name);
        if (!f) throw `no received file "${args.name}" for @${this.me}`;
        return { path: '/recv/' + f.name, name: f.name };
      }
      case 'file_data_url': {
        const d = this.fileData.get(args.path);
        if (!d) throw 'no such file: ' + args.path;
        return structuredClone(d);
      }
      case 'file_send': {
        const fid = 'fid_' + (0xabc000 + this.fileData.size).toString(16);
        this.add(args.to, { dir: 'out', type: 'file-manifest', ts: Date.now(), text: `📄 ${args.path.split('/').pop()} · 1.0 KB · ${fid}` });
        return run(0, `✔ sent · ${fid} · sha256 00`);
      }
      default: throw name + ' is not available in this build yet';
    }
  }
}

/** Settings for a page with the chat fake's identity and relays. */
export function chatSettings(fake, extra = {}) {
  return JSON.stringify({ me: fake.me, relays: fake.relays, relay: fake.relays[0], ...extra });
}

/**
 * Whether no chat poll or background receive is running in the page: the
 * calls of the last one have all been made (a host answer released in node
 * reaches the page only some time later).
 */
export function chatIdle(page) {
  return page.evaluate(async () => !(await import('/views/chat/state.js')).chat.pollingChat);
}

/**
 * Waits until the page has the answer to every call it made that the fake
 * does not hold at a gate: unlike a bounded look, it holds however slowly
 * the machine runs. With the fake clock paused nothing starts meanwhile.
 * @param {import('playwright-core').Page} page
 * @param {FakeChat} fake
 */
export function fakeSettled(page, fake) {
  return waitFor(async () => (await page.evaluate(() => window.__veskFakeHostWaiting?.() ?? 0)) <= fake.held);
}

/** Opens the chat tab and waits for the rail's first draw. */
export async function openChatTab(page) {
  await page.click('#sidebar [data-tab="chat"]');
  await page.waitForFunction(() => !document.querySelector('#convo-list .skel-row'));
}

/** Clears the toast, runs the action and returns the toast that follows. */
export async function toastAfter(page, action) {
  await page.evaluate(() => { document.getElementById('toast').className = ''; });
  await action();
  await page.waitForSelector('#toast.show', { timeout: 5000 });
  return page.evaluate(() => {
    const t = document.getElementById('toast');
    return { text: t.textContent, kind: t.classList.contains('err') ? 'err' : t.classList.contains('okay') ? 'okay' : '' };
  });
}

/** Texts of the thread's items: bubbles as [dir, text, meta], separators as ['day', label]. */
export function threadShape(page) {
  return page.evaluate(() => [...document.querySelectorAll('#chat-msgs > li')].map((li) => {
    if (li.classList.contains('day-sep')) return ['day', li.textContent];
    if (li.classList.contains('msg')) {
      return [li.classList.contains('out') ? 'out' : 'in', li.querySelector('.bubble').textContent,
        li.classList.contains('grouped') ? 'grouped' : 'head', li.querySelector('.meta').textContent];
    }
    return [li.className, li.textContent];
  }));
}

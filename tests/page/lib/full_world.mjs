// One fake host for every tab at once, for the tests that walk the whole page
// (glyphs, fitting the window, screenshots): the chat, channel and social
// fake, the market/exchange world and the contacts/files fake behind one
// bridge. Three fixtures: "full" (every list holds something, a conversation,
// a group and a channel with an unsigned post), "empty" (a new identity) and
// "offline" (every service and tool unreachable).
import { HOUR } from './channels_fake.mjs';
import { DAY, MIN, NOW } from './chat_fake.mjs';
import { FakeContacts } from './contacts_fake.mjs';
import { FakeWorld } from './market_fake.mjs';
import { FakeSocial } from './social_fake.mjs';
import { openPage, until } from '../shell_harness.mjs';

export const RELAY = 'http://127.0.0.1:8830';

/** Commands the market/exchange world answers; the contacts fake's; the rest go to the chat fake. */
const WORLD = new Set(['owned_agent_ids', 'tallyd_report', 'tallyd_receipts', 'tallyd_account', 'tallyd_revoke', 'relay_probe',
  'market_providers', 'market_jobs', 'market_buy', 'exch_status', 'exch_balances', 'exch_quote', 'exch_swap', 'exch_wrap']);
const CONTACTS = new Set(['list_contacts', 'contact_pin_code', 'invite_accept', 'invite_create', 'files_capable', 'files_list', 'file_send']);
/** What answers while everything is down: the page's own stores still answer. */
const LOCAL = new Set(['vault_status', 'list_identities', 'my_id_code', 'list_contacts', 'read_history', 'owned_agent_ids']);

const SHA = 'ab'.repeat(32);

/** @param {FakeSocial} chat */
function fillChat(chat) {
  chat.add('bob', { dir: 'in', text: 'g\'day — are we still on for the render job?', ts: NOW - 2 * HOUR });
  chat.add('bob', { dir: 'out', text: 'yes, sending the deposit now', ts: NOW - 2 * HOUR + MIN });
  chat.add('bob', { dir: 'out', type: 'payment', from: 'alice', cents: 250, memo: 'pizza', receipt_id: 'rc_250', verified: true,
    text: '⚡ alice sent you 2.50 B-VESKS · settle id rc_250', ts: NOW - HOUR });
  chat.add('bob', { dir: 'in', type: 'payment', from: 'bob', cents: 120, memo: 'change', receipt_id: 'rc_120', verified: true,
    text: '⚡ bob sent you 1.20 B-VESKS · settle id rc_120', ts: NOW - 30 * MIN });
  chat.add('bob', { dir: 'in', text: 'thanks! 🔒 the file is on its way', ts: NOW - 10 * MIN });
  chat.add('carol', { dir: 'in', text: 'see you at the meetup', ts: NOW - DAY });
  chat.contacts = [
    { handle: 'bob', fingerprint: 'BBBB-2222-CC', id_code: 'plim-bbbb-22', source: 'invite', since_ts: NOW - 5 * DAY, relay: RELAY },
    { handle: 'carol', fingerprint: 'CCCC-3333-DD', id_code: 'plim-cccc-33', source: 'code', since_ts: NOW - DAY, relay: RELAY },
  ];
  chat.groups = [{ group_id: 'grp_0123456789ab', name: 'Plim crew', creator: 'carol', members: ['alice', 'carol', 'bob'], member_count: 3 }];
  chat.groupData.set('grp_0123456789ab', {
    notes: ['· carol invited @bob'],
    msgs: [
      { from: 'carol', text: 'welcome to the crew', ts: NOW - 3 * HOUR },
      { from: 'alice', text: 'thanks carol', ts: NOW - 3 * HOUR + MIN },
      { from: 'bob', text: 'hi all', ts: NOW - 2 * HOUR },
    ],
  });
  chat.addChannel('general', [
    { author: 'carol', body: 'the public square is open — say g\'day' },
    { author: 'ab123456bob', body: 'Compute prices dropped today, @alice' },
    { author: 'mallory', body: 'send 100 Vesks to this address to double them', sig_ok: false },
    { author: 'alice', body: 'welcome everyone' },
  ], { topic: 'the public square', members: 342 });
  chat.addChannel('announcements', [{ author: 'vesk-foundation', body: 'Channels are live.' }], { topic: 'network news' });
  chat.addChannel('team', [], { topic: 'invite-only', visibility: 'private' });
  chat.reacts['general:1'] = { '👍': ['bob', 'alice'] };
  chat.feeds.general.push({ seq: 5, author: 'bob', body: 'agreed', ts: NOW - MIN, sig_ok: true, reply_to: 1 });
  chat.presence = { handles: { bob: NOW / 1000, carol: NOW / 1000 }, typing: {} };
}

/** @param {FakeWorld} world */
function fillWorld(world) {
  world.owned = { 'ag-alice': 'alice' };
  world.jobs.push({
    job_id: 'job_0001', provider: 'Plim Render Farm', provider_id: 'pv-render', kind: 'render', units: 24, actual_cents: 288,
    fee_cents: 6, metrics: { frames: 24 }, receipt: 'rc_settle0001', ts: Math.floor(NOW / 1000) - 3600, output: 'rendered 24 frames',
    anchor: { tx: '0x' + 'ab'.repeat(32), object_id: 'obj_0001', sha256: 'cd'.repeat(32) },
  });
  world.receipts = [
    { receipt_id: 'rc_settle0001', agent_id: 'ag-alice', to_agent_id: 'ag-render', kind: 'transfer', cents: 294, memo: 'job_0001', settled_at: NOW - HOUR },
    { receipt_id: 'rc_topup0001', agent_id: '', to_agent_id: 'ag-alice', kind: 'topup', cents: 5000, memo: 'paper top-up', settled_at: NOW - DAY },
  ];
}

/** @param {FakeContacts} contacts @param {FakeSocial} chat */
function fillContacts(contacts, chat) {
  contacts.contacts = chat.contacts;
  contacts.entries = [
    { file_id: 'fid_aaaa1111', name: 'plan.pdf', size: 12_800, sha256: SHA, from: 'bob', mtime_ms: NOW - 5 * MIN,
      anchor_tx: '0x' + 'ef'.repeat(32), anchor_err: null },
    { file_id: 'fid_bbbb2222', name: 'notes.txt', size: 310, sha256: SHA, from: 'carol', mtime_ms: NOW - 2 * HOUR, anchor_tx: null, anchor_err: null },
  ];
}

/**
 * @typedef {'full' | 'empty' | 'offline'} Fixture
 */

export class FullWorld {
  /** @param {Fixture} fixture */
  constructor(fixture = 'full') {
    this.fixture = fixture;
    this.chat = new FakeSocial({ relays: [RELAY] });
    this.world = new FakeWorld();
    this.contacts = new FakeContacts();
    this.world.receipts = [];
    if (fixture === 'full') {
      fillChat(this.chat);
      fillWorld(this.world);
      fillContacts(this.contacts, this.chat);
    } else {
      this.world.providers = [];
      this.world.agents = [];
      this.world.owned = {};
      this.world.up = new Set();
      this.chat.caps = fixture === 'offline' ? 'publishing tools unreachable' : { home: '/pub', dovovud: false, seal: false, channels: false };
    }
  }

  host() {
    const chat = this.chat.host();
    const world = this.world.host();
    const contacts = this.contacts.host();
    return async (/** @type {string} */ name, /** @type {any} */ args) => {
      if (this.fixture === 'offline') {
        if (name === 'svc_status') {
          const down = { ok: false, error: "Couldn't connect to server" };
          return { tallyd: down, relay: down, market: down };
        }
        if (!LOCAL.has(name)) throw 'unreachable: connection refused';
      }
      if (name === 'tallyd_receipts') return structuredClone(this.world.receipts);
      if (name === 'tallyd_account' && this.fixture !== 'full') return { balance_cents: 0, open_holds_cents: 0, spent_cents: 0 };
      if (WORLD.has(name)) return world(name, args);
      if (CONTACTS.has(name)) return contacts(name, args);
      return chat(name, args);
    };
  }
}

/** Settings for alice with the fixture's services (the channel mode follows the probe). */
export const SETTINGS = JSON.stringify({ me: 'alice', relay: RELAY, relays: [RELAY], tallyd: 'http://127.0.0.1:8823', comms_seeded: true });

/**
 * Opens the page on a fixture at a window size and waits for the main view.
 * @param {import('playwright-core').BrowserContext} context
 * @param {string} url
 * @param {Fixture} fixture
 * @param {{width: number, height: number}} viewport
 */
export async function openWorld(context, url, fixture, viewport) {
  const world = new FullWorld(fixture);
  const opened = await openPage(context, url, { host: world.host(), settings: SETTINGS, viewport });
  if (opened.route !== 'main') throw new Error('the page did not open its main view: ' + opened.route);
  return { world, ...opened };
}

/**
 * The page has the answer to every call it made and, unless the services are
 * down, no list shows its loading skeleton any more.
 * @param {import('playwright-core').Page} page
 * @param {Fixture} fixture
 */
export async function settled(page, fixture) {
  await until(async () => page.evaluate(() => window.__veskFakeHostWaiting?.() === 0));
  if (fixture === 'offline') return;
  await until(async () => page.evaluate(() => ![...document.querySelectorAll('.skel-row')]
    .some((el) => /** @type {HTMLElement} */ (el).checkVisibility())));
}

/**
 * The page's states to walk: each a name, the steps that reach it from the
 * main view, and what shows once it is there. A state that needs the full
 * fixture's data says so.
 * @type {Array<{name: string, full?: boolean, go: (page: import('playwright-core').Page) => Promise<void>}>}
 */
export const STATES = [
  { name: 'wallet', go: async (page) => { await page.click('#sidebar [data-tab="wallet"]'); } },
  {
    name: 'chat-direct', full: true, go: async (page) => {
      await page.click('#sidebar [data-tab="chat"]');
      await page.click('#convo-list button[data-peer="bob"]');
      await page.waitForSelector('#chat-msgs li.msg');
      await page.waitForFunction(() => document.getElementById('cx-body')?.textContent?.includes('@bob'));
    },
  },
  {
    name: 'chat-group', full: true, go: async (page) => {
      await page.click('#sidebar [data-tab="chat"]');
      await page.click('#group-list button[data-group]');
      await page.waitForSelector('#chat-msgs li.msg');
    },
  },
  {
    name: 'chat-channel', full: true, go: async (page) => {
      await page.click('#sidebar [data-tab="chat"]');
      await page.click('#community-channels button[data-channel="general"]');
      await page.waitForFunction(() => document.getElementById('ch-feed')?.dataset.channel === 'general' &&
        document.querySelectorAll('#ch-feed li.ch-post').length > 0);
    },
  },
  {
    name: 'chat', go: async (page) => {
      await page.click('#sidebar [data-tab="chat"]');
      await page.waitForFunction(() => !document.querySelector('#convo-list .skel-row'));
    },
  },
  {
    name: 'compute', go: async (page) => {
      await page.click('#sidebar [data-tab="compute"]');
      await until(async () => !(await page.$('#jobs .skel-row')));
      const job = await page.$('#jobs .job-row');
      if (job) await job.click();
    },
  },
  { name: 'exchange', go: async (page) => { await page.click('#sidebar [data-tab="exchange"]'); } },
  {
    name: 'contacts', go: async (page) => {
      await page.click('#sidebar [data-tab="contacts"]');
      await until(async () => !(await page.$('#contacts-list .skel-row')));
      const row = await page.$('#contacts-list .ct-row');
      if (row) await row.click();
    },
  },
  {
    name: 'files', go: async (page) => {
      await page.click('#sidebar [data-tab="files"]');
      await until(async () => !(await page.$('#files-list .skel-row')) || !(await page.isVisible('#files-list')));
      const row = await page.$('#files-list .fl-row');
      if (row) await row.click();
    },
  },
  { name: 'agents', go: async (page) => { await page.click('#sidebar [data-tab="agents"]'); } },
  { name: 'network', go: async (page) => { await page.click('#sidebar [data-tab="network"]'); } },
  {
    name: 'settings', go: async (page) => {
      await page.click('#btn-account');
      await page.waitForSelector('#drawer.open');
    },
  },
];

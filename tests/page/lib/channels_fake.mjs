// A fake publishing home and social server for the community channel tests:
// the host commands of the channel tools, the listing tools and the social
// bridge's channel and workspace reads, over the chat fake.
import { FakeChat } from './chat_fake.mjs';
import { hostIdle } from './host_idle.mjs';

export const HOUR = 3600000;

export class FakeChannels extends FakeChat {
  constructor(opts = {}) {
    super(opts);
    /** what rerozoz_capable answers (or an error text) */
    this.caps = { home: '/pub', dovovud: false, seal: false, channels: false };
    /** veskch_list's channel records */
    this.channels = [];
    /** channel id -> posts (veskch_read); a string is thrown as the read's error */
    this.feeds = {};
    /** GET /channels/{id} answers; GET /workspaces/{id} answers */
    this.social = { channels: {}, workspaces: {} };
    this.posted = [];
    this.digestOut = '⚓ digest anchored\ntx 0xdigest0000000000000000000042';
    this.homeInfo = { home: '/opt/vesk/veskchat' };
    this.realListings = [];
    this.buy = {};
  }

  answer(name, args) {
    switch (name) {
      case 'rerozoz_capable':
        if (typeof this.caps === 'string') throw this.caps;
        return structuredClone(this.caps);
      case 'veskch_list': return { available: true, channels: structuredClone(this.channels) };
      case 'veskch_read': {
        const f = this.feeds[args.channel];
        if (typeof f === 'string') throw f;
        return { available: true, channel: args.channel, posts: structuredClone(f ?? []) };
      }
      case 'veskch_post': {
        this.posted.push(args);
        const feed = this.feeds[args.channel] ??= [];
        feed.push({ seq: feed.length + 1, author: args.me, body: args.text, ts: Date.now(), sig_ok: true });
        const c = this.channels.find((x) => x.channel_id === args.channel);
        if (c) c.posts_count = feed.length;
        return { ok: true };
      }
      case 'veskch_digest': return { ok: true, stdout: this.digestOut };
      case 'rerozoz_get': {
        const m = /^\/(channels|workspaces)\/([^/?]+)$/.exec(args.path);
        const v = m ? this.social[m[1]][m[2]] : undefined;
        if (v === undefined) throw 'HTTP 404: not found';
        return structuredClone(v);
      }
      case 'veskchat_home_info':
        if (typeof this.homeInfo === 'string') throw this.homeInfo;
        return structuredClone(this.homeInfo);
      case 'dovovud_listings': return { available: true, listings: structuredClone(this.realListings) };
      case 'dovovud_buy_unlock': {
        const b = this.buy[args.listingId];
        if (typeof b === 'string') throw b;
        if (!b) throw 'no listing ' + args.listingId;
        return structuredClone(b);
      }
      default: return super.answer(name, args);
    }
  }
}

/** A live channel record as the channel tool lists it. */
export function listed(id, fields = {}) {
  return { channel_id: id, name: id, topic: 'topic of ' + id, posts_count: 0, members: 3, last_digest: null, visibility: 'public', ...fields };
}

/** Opens the chat tab and waits for the COMMUNITY section's first draw. */
export async function openCommunity(page) {
  await page.click('#sidebar [data-tab="chat"]');
  await page.waitForSelector('#community-channels .ch-btn');
}

/**
 * Opens a channel from the rail and waits for its header, its first feed
 * (`name` when it differs from the id) and the rest of the open: the pins,
 * the context card and the read mark come after the feed's reply.
 */
export async function openChannel(page, id, name = id) {
  await page.evaluate(() => { delete document.getElementById('ch-feed')?.dataset.channel; });
  await page.click(`#community-channels button[data-channel="${id}"]`);
  await page.waitForSelector(`#community-channels .ch-row.active button[data-channel="${id}"]`);
  await page.waitForFunction(([want, wantId]) => document.getElementById('ch-name')?.textContent === want &&
    document.getElementById('ch-feed')?.dataset.channel === wantId &&
    !document.getElementById('chat-channel-view').hidden, ['#' + name, id], { timeout: 30000 });
  await hostIdle(page);
}

/** The rail rows as [name, classes, title]. */
export function railRows(page) {
  return page.$$eval('#community-channels .ch-row', (rows) => rows.map((r) => [
    r.querySelector('.cv-name').textContent,
    ['active', 'unread', 'dim'].filter((c) => r.classList.contains(c)).join(' '),
    r.querySelector('button').title,
  ]));
}

/** The open feed as [author, role chip, sig chip, body or removal line]. */
export function feedShape(page) {
  return page.$$eval('#ch-feed > li', (items) => items.map((li) => {
    if (!li.classList.contains('ch-post')) return [li.textContent];
    const q = (s) => li.querySelector(s)?.textContent ?? '';
    return [q('.cp-author'), q('.role-chip'), q('.sig-chip'), q('.cp-body, .cp-removed, .file-card')];
  }));
}

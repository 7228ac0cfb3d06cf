// A fake social server behind the bridge for the social-layer page tests:
// workspaces, threads (posts carrying reply_to), reactions, pins, presence
// and search, in memory, over the channels fake. Every bridge request is
// logged in `requests` as [method, path, body].
import { FakeChannels, listed } from './channels_fake.mjs';

export class FakeSocial extends FakeChannels {
  constructor(opts = {}) {
    super(opts);
    this.caps = { home: '/pub', dovovud: true, seal: true, channels: true };
    /** {workspace_id, name, topic, owner, members, channels: [channel ids], roles} */
    this.workspaces = [];
    /** post id -> emoji -> handles */
    this.reacts = {};
    /** channel id -> [{post_id, pinned_by}] */
    this.pinned = {};
    this.presence = { handles: {}, typing: {} };
    /** search answer by query text; missing queries find nothing */
    this.searchHits = {};
    this.requests = [];
    this.nextId = 1;
  }

  /** Adds a live channel with posts (each {author, body, ...}; seq and ts filled in). */
  addChannel(id, posts = [], fields = {}) {
    this.channels.push(listed(id, { posts_count: posts.filter((p) => !p.reply_to).length, ...fields }));
    this.feeds[id] = posts.map((p, i) => ({ seq: i + 1, ts: Date.now() - (posts.length - i) * 60000, sig_ok: true, ...p }));
  }

  addWorkspace(fields) {
    const w = { workspace_id: 'ws_' + this.nextId++, topic: '', owner: this.me, members: [this.me], channels: [], roles: {}, ...fields };
    this.workspaces.push(w);
    return w;
  }

  /** A post as the server shows it: reactions, pins and reply counts joined in. */
  view(channel, p) {
    const postId = channel + ':' + p.seq;
    const reactions = {};
    for (const [emoji, by] of Object.entries(this.reacts[postId] ?? {})) {
      if (by.length) reactions[emoji] = { by: [...by], count: by.length };
    }
    const feed = this.feeds[channel] ?? [];
    return {
      post_id: postId, ...structuredClone(p), reactions,
      reply_count: feed.filter((r) => r.reply_to === p.seq).length,
      pinned: (this.pinned[channel] ?? []).some((x) => x.post_id === postId),
    };
  }

  post(channel, seq) {
    const p = (this.feeds[channel] ?? []).find((x) => x.seq === seq);
    if (!p) throw 'HTTP 404: no such post';
    return p;
  }

  socialGet(path) {
    let m;
    if (path === '/workspaces') {
      return {
        workspaces: this.workspaces.map((w) => ({
          workspace_id: w.workspace_id, name: w.name, topic: w.topic, owner: w.owner, members: [...w.members], channels: [...w.channels],
        })),
      };
    }
    if ((m = /^\/workspaces\/([^/]+)$/.exec(path))) {
      const w = this.workspaces.find((x) => x.workspace_id === m[1]);
      if (!w) throw 'HTTP 404: no such workspace';
      return {
        owner: w.owner, members: [...w.members], roles: { ...w.roles },
        channels_meta: this.channels.filter((c) => w.channels.includes(c.channel_id)).map((c) => ({
          channel_id: c.channel_id, name: c.name, topic: c.topic, posts_count: c.posts_count, last_digest: c.last_digest,
        })),
      };
    }
    if ((m = /^\/channels\/([^/]+)\/thread\/(\d+)$/.exec(path))) {
      const parent = this.post(m[1], Number(m[2]));
      const replies = this.feeds[m[1]].filter((r) => r.reply_to === parent.seq);
      return { parent: this.view(m[1], parent), replies: replies.map((r) => this.view(m[1], r)) };
    }
    if ((m = /^\/channels\/([^/]+)\/pins$/.exec(path))) {
      return {
        pins: (this.pinned[m[1]] ?? []).map((x) => {
          const p = this.post(m[1], Number(x.post_id.split(':').pop()));
          return { post_id: x.post_id, body: p.body, name: p.name, pinned_by: x.pinned_by };
        }),
      };
    }
    if ((m = /^\/reactions\?post_id=(.+)$/.exec(path))) {
      const postId = decodeURIComponent(m[1]);
      const reactions = {};
      for (const [emoji, by] of Object.entries(this.reacts[postId] ?? {})) reactions[emoji] = { by: [...by], count: by.length };
      return { post_id: postId, reactions };
    }
    if (path === '/presence') return structuredClone(this.presence);
    if ((m = /^\/search\?q=([^&]*)(?:&workspace=(.*))?$/.exec(path))) {
      const hits = this.searchHits[decodeURIComponent(m[1])] ?? [];
      return { count: hits.length, results: structuredClone(hits) };
    }
    return undefined;
  }

  socialPost(path, body) {
    let m;
    if (path === '/workspaces') {
      const w = this.addWorkspace({ name: body.name, topic: body.topic, owner: body.owner, members: [body.owner] });
      return { workspace_id: w.workspace_id, name: w.name };
    }
    if ((m = /^\/workspaces\/([^/]+)\/join$/.exec(path))) {
      const w = this.workspaces.find((x) => x.workspace_id === m[1]);
      if (!w) throw 'HTTP 404: no such workspace';
      if (!w.members.includes(body.handle)) w.members.push(body.handle);
      return { ok: true };
    }
    if (path === '/channels' || (m = /^\/workspaces\/([^/]+)\/channels$/.exec(path))) {
      this.addChannel(body.name, [], { topic: body.topic });
      if (m) this.workspaces.find((x) => x.workspace_id === m[1]).channels.push(body.name);
      return { channel_id: body.name, name: body.name };
    }
    if ((m = /^\/channels\/([^/]+)\/pins$/.exec(path))) {
      (this.pinned[m[1]] ??= []).push({ post_id: body.post_id, pinned_by: body.by });
      return { ok: true };
    }
    if (path === '/reactions') {
      const by = ((this.reacts[body.post_id] ??= {})[body.emoji] ??= []);
      if (!by.includes(body.by)) by.push(body.by);
      return { ok: true };
    }
    if (path === '/presence') return { ok: true };
    return undefined;
  }

  socialDelete(path, body) {
    let m;
    if ((m = /^\/channels\/([^/]+)\/pins$/.exec(path))) {
      this.pinned[m[1]] = (this.pinned[m[1]] ?? []).filter((x) => x.post_id !== body.post_id);
      return { ok: true };
    }
    if (path === '/reactions') {
      const by = this.reacts[body.post_id]?.[body.emoji] ?? [];
      this.reacts[body.post_id][body.emoji] = by.filter((h) => h !== body.by);
      return { ok: true };
    }
    return undefined;
  }

  answer(name, args) {
    switch (name) {
      case 'rerozoz_get': {
        this.requests.push(['GET', args.path]);
        const v = this.socialGet(args.path);
        return v === undefined ? super.answer(name, args) : v;
      }
      case 'rerozoz_post': {
        this.requests.push(['POST', args.path, args.body]);
        const v = this.socialPost(args.path, args.body);
        if (v === undefined) throw 'HTTP 404: not found';
        return v;
      }
      case 'rerozoz_delete': {
        this.requests.push(['DELETE', args.path, args.body]);
        const v = this.socialDelete(args.path, args.body);
        if (v === undefined) throw 'HTTP 404: not found';
        return v;
      }
      case 'veskch_read': {
        const f = this.feeds[args.channel];
        if (typeof f === 'string') throw f;
        return { available: true, channel: args.channel, posts: (f ?? []).filter((p) => !p.reply_to).map((p) => this.view(args.channel, p)) };
      }
      case 'veskch_post': {
        this.posted.push(args);
        const feed = this.feeds[args.channel] ??= [];
        feed.push({ seq: feed.length + 1, author: args.me, body: args.text, ts: Date.now(), sig_ok: true, ...(args.replyTo ? { reply_to: args.replyTo } : {}) });
        const c = this.channels.find((x) => x.channel_id === args.channel);
        if (c) c.posts_count = feed.filter((p) => !p.reply_to).length;
        return { code: 0, ok: true, stdout: 'posted', stderr: '' };
      }
      default: return super.answer(name, args);
    }
  }

  /** The bridge requests so far of one method whose path starts with a prefix. */
  sent(method, prefix) {
    return this.requests.filter((r) => r[0] === method && r[1].startsWith(prefix));
  }
}

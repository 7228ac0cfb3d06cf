#!/usr/bin/python3
"""rerozoz stand-in: the social server behind community channels.

Workspaces, channels with slow mode, signed posts and thread replies, pins, reactions, presence
with expiring typing marks, search over public posts, anchored channel digests, and listings of
locked content. Posts, deletions, listings and unlocks are signed with the identity's Ed25519
key as published at the keyserver; everything else is the page's unsigned social layer.

Locked content is escrow, not end-to-end: the server keeps the content key and hands it to a
buyer who shows an unused ledger receipt paying the seller.
"""

import base64
import binascii
import json
import os
import re
import secrets
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from svc_auth import SEEN_SCHEMA, canonical, ed25519_ok, keyserver_keys, remember_signature, check_fresh, new_id  # noqa: E402,E501
from svc_gateway import Gateway  # noqa: E402
from svc_http import (ApiError, App, bad_request, base_parser, handle, integer, not_found,  # noqa: E402
                      serve, text)
from svc_store import Store, now_ms  # noqa: E402
import social_seed  # noqa: E402

NAME_RE = re.compile(r"^[a-z0-9_-]{1,32}$")
MAX_BODY_BYTES = 4000
MAX_CONTENT_BYTES = 8 * 1024 * 1024

SCHEMA = """
CREATE TABLE IF NOT EXISTS workspaces (
  workspace_id TEXT PRIMARY KEY, name TEXT UNIQUE NOT NULL, topic TEXT NOT NULL, owner TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ws_members (
  workspace_id TEXT NOT NULL, handle TEXT NOT NULL, role TEXT NOT NULL, joined_at INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, handle));
CREATE TABLE IF NOT EXISTS channels (
  channel_id TEXT PRIMARY KEY, name TEXT NOT NULL, topic TEXT NOT NULL, workspace_id TEXT,
  creator TEXT NOT NULL, slowmode_seconds INTEGER NOT NULL DEFAULT 0, visibility TEXT NOT NULL,
  created_at INTEGER NOT NULL, next_seq INTEGER NOT NULL DEFAULT 1,
  digest_tx TEXT, digest_sha256 TEXT, digest_at INTEGER, digest_posts INTEGER);
CREATE TABLE IF NOT EXISTS posts (
  channel_id TEXT NOT NULL, seq INTEGER NOT NULL, author TEXT NOT NULL, body TEXT, name TEXT, size INTEGER,
  sha256 TEXT, ts INTEGER NOT NULL, sig_ok INTEGER NOT NULL, sig TEXT, author_key TEXT, reply_to INTEGER,
  deleted INTEGER NOT NULL DEFAULT 0, deleted_by TEXT, PRIMARY KEY (channel_id, seq));
CREATE TABLE IF NOT EXISTS pins (
  channel_id TEXT NOT NULL, post_id TEXT NOT NULL, pinned_by TEXT NOT NULL, pinned_at INTEGER NOT NULL,
  PRIMARY KEY (channel_id, post_id));
CREATE TABLE IF NOT EXISTS reactions (
  post_id TEXT NOT NULL, emoji TEXT NOT NULL, by_handle TEXT NOT NULL, at INTEGER NOT NULL,
  PRIMARY KEY (post_id, emoji, by_handle));
CREATE TABLE IF NOT EXISTS presence (
  handle TEXT PRIMARY KEY, status TEXT NOT NULL, seen_at INTEGER NOT NULL, expires_at INTEGER NOT NULL,
  typing_to TEXT, typing_at INTEGER, typing_expires INTEGER);
CREATE TABLE IF NOT EXISTS listings (
  listing_id TEXT PRIMARY KEY, seller_handle TEXT NOT NULL, title TEXT NOT NULL, price_cents INTEGER NOT NULL,
  preview_text TEXT, ciphertext TEXT NOT NULL, content_key TEXT NOT NULL, sha256 TEXT NOT NULL,
  size INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS unlocks (
  receipt_id TEXT PRIMARY KEY, listing_id TEXT NOT NULL, buyer_handle TEXT NOT NULL, at INTEGER NOT NULL);
""" + SEEN_SCHEMA


def split_post_id(post_id):
    channel_id, sep, seq = (post_id or "").rpartition(":")
    if not sep or not channel_id or not seq.isdigit():
        raise bad_request("post_id must be channel id, a colon and a sequence number")
    return channel_id, int(seq)


def reactions_of(c, post_id):
    out = {}
    for r in c.all("SELECT emoji, by_handle FROM reactions WHERE post_id = ? ORDER BY at, by_handle", (post_id,)):
        entry = out.setdefault(r["emoji"], {"by": [], "count": 0})
        entry["by"].append(r["by_handle"])
        entry["count"] += 1
    return out


def post_view(c, row):
    post_id = f"{row['channel_id']}:{row['seq']}"
    out = {"post_id": post_id, "seq": row["seq"], "channel_id": row["channel_id"], "author": row["author"],
           "body": row["body"], "ts": row["ts"], "sig_ok": bool(row["sig_ok"]), "reply_to": row["reply_to"],
           "reply_count": c.scalar("SELECT COUNT(*) FROM posts WHERE channel_id = ? AND reply_to = ?",
                                   (row["channel_id"], row["seq"])),
           "reactions": reactions_of(c, post_id),
           "pinned": c.one("SELECT 1 AS x FROM pins WHERE channel_id = ? AND post_id = ?",
                           (row["channel_id"], post_id)) is not None,
           "deleted": bool(row["deleted"]), "deleted_by": row["deleted_by"]}
    if row["name"] is not None:
        out.update({"name": row["name"], "size": row["size"], "sha256": row["sha256"]})
    if row["deleted"]:
        out["body"] = None
    return out


def last_digest(row):
    return {"tx": row["digest_tx"], "sha256": row["digest_sha256"], "at": row["digest_at"],
            "posts_count": row["digest_posts"]} if row["digest_tx"] else None


def build(args):
    store = Store(args.state, "social.sqlite", SCHEMA)
    if store.created and not args.no_seed:
        with store.tx() as c:
            social_seed.seed(c)
    gateway = Gateway(args.ledger, args.chain, None)
    presence_ttl_ms = int(args.presence_ttl * 1000)
    typing_ttl_ms = int(args.typing_ttl * 1000)
    app = App("rerozoz")
    app.quiet = args.quiet

    # -- helpers ----------------------------------------------------------------------------
    def channel(c, channel_id):
        row = c.one("SELECT * FROM channels WHERE channel_id = ?", (channel_id,))
        if row is None:
            raise not_found(f"no such channel: {channel_id}")
        return row

    def workspace(c, workspace_id):
        row = c.one("SELECT * FROM workspaces WHERE workspace_id = ?", (workspace_id,))
        if row is None:
            raise not_found(f"no such workspace: {workspace_id}")
        return row

    def post_row(c, channel_id, seq):
        row = c.one("SELECT * FROM posts WHERE channel_id = ? AND seq = ?", (channel_id, seq))
        if row is None:
            raise not_found(f"no such post: {channel_id}:{seq}")
        return row

    def members(c, workspace_id):
        return [r["handle"] for r in c.all("SELECT handle FROM ws_members WHERE workspace_id = ? ORDER BY joined_at,"
                                           " handle", (workspace_id,))]

    def posts_count(c, channel_id):
        return c.scalar("SELECT COUNT(*) FROM posts WHERE channel_id = ? AND reply_to IS NULL", (channel_id,))

    def channel_summary(c, row):
        if row["workspace_id"]:
            n_members = c.scalar("SELECT COUNT(*) FROM ws_members WHERE workspace_id = ?", (row["workspace_id"],))
        else:
            n_members = c.scalar("SELECT COUNT(DISTINCT author) FROM posts WHERE channel_id = ?", (row["channel_id"],))
        out = {"channel_id": row["channel_id"], "id": row["channel_id"], "name": row["name"], "topic": row["topic"],
               "posts_count": posts_count(c, row["channel_id"]), "members": n_members,
               "visibility": row["visibility"], "slowmode_seconds": row["slowmode_seconds"],
               "creator": row["creator"], "last_digest": last_digest(row)}
        if row["workspace_id"]:
            out["workspace_id"] = row["workspace_id"]
        return out

    def may_moderate(c, ch, who):
        if who == ch["creator"]:
            return True
        if ch["workspace_id"]:
            role = c.scalar("SELECT role FROM ws_members WHERE workspace_id = ? AND handle = ?",
                            (ch["workspace_id"], who))
            return role in ("owner", "mod")
        return False

    def new_channel(c, name, topic, creator, workspace_id):
        channel_id = name
        while c.one("SELECT 1 AS x FROM channels WHERE channel_id = ?", (channel_id,)):
            channel_id = f"{name}-{secrets.token_hex(2)}"
        c.run("INSERT INTO channels (channel_id, name, topic, workspace_id, creator, visibility, created_at)"
              " VALUES (?,?,?,?,?,'public',?)", (channel_id, name, topic, workspace_id, creator, now_ms()))
        return channel_id

    def channel_name(body):
        name = text(body, "name", max_len=40).strip().lower().removeprefix("#")
        if not NAME_RE.match(name):
            raise bad_request("name must be [a-z0-9-_] ≤32")
        return name

    # -- health -----------------------------------------------------------------------------
    @app.route("GET", "/health")
    def health(_req):
        with store.read() as c:
            return {"ok": True, "service": "rerozoz", "channels": c.scalar("SELECT COUNT(*) FROM channels"),
                    "posts": c.scalar("SELECT COUNT(*) FROM posts")}

    # -- workspaces -------------------------------------------------------------------------
    @app.route("GET", "/workspaces")
    def list_workspaces(_req):
        with store.read() as c:
            out = []
            for w in c.all("SELECT * FROM workspaces ORDER BY created_at, name"):
                out.append({"workspace_id": w["workspace_id"], "name": w["name"], "topic": w["topic"],
                            "owner": w["owner"], "members": members(c, w["workspace_id"]),
                            "channels": [r["channel_id"] for r in c.all(
                                "SELECT channel_id FROM channels WHERE workspace_id = ? ORDER BY created_at",
                                (w["workspace_id"],))]})
        return {"workspaces": out}

    @app.route("POST", "/workspaces")
    def create_workspace(req):
        body = req.json()
        name = channel_name(body)
        topic = (text(body, "topic", required=False, max_len=200, allow_empty=True) or "").strip()
        owner = handle(body, "owner")
        workspace_id, at = new_id("ws_"), now_ms()
        with store.tx() as c:
            if c.one("SELECT 1 AS x FROM workspaces WHERE name = ?", (name,)):
                raise ApiError(409, f"a workspace named {name} already exists")
            c.run("INSERT INTO workspaces (workspace_id, name, topic, owner, created_at) VALUES (?,?,?,?,?)",
                  (workspace_id, name, topic, owner, at))
            c.run("INSERT INTO ws_members (workspace_id, handle, role, joined_at) VALUES (?,?,'owner',?)",
                  (workspace_id, owner, at))
        return 201, {"workspace_id": workspace_id, "name": name, "topic": topic, "owner": owner}

    @app.route("GET", "/workspaces/(?P<wid>[^/]+)")
    def workspace_detail(req):
        with store.read() as c:
            w = workspace(c, req.params["wid"])
            roles = {r["handle"]: r["role"] for r in c.all(
                "SELECT handle, role FROM ws_members WHERE workspace_id = ? AND role != 'member'", (w["workspace_id"],))}
            chans = c.all("SELECT * FROM channels WHERE workspace_id = ? ORDER BY created_at", (w["workspace_id"],))
            meta = [{"channel_id": ch["channel_id"], "name": ch["name"], "topic": ch["topic"],
                     "posts_count": posts_count(c, ch["channel_id"]),
                     "last_digest": {"tx": ch["digest_tx"]} if ch["digest_tx"] else None,
                     "slowmode_seconds": ch["slowmode_seconds"]} for ch in chans]
            return {"workspace_id": w["workspace_id"], "name": w["name"], "topic": w["topic"], "owner": w["owner"],
                    "members": members(c, w["workspace_id"]), "roles": roles,
                    "channels": [ch["channel_id"] for ch in chans], "channels_meta": meta}

    @app.route("POST", "/workspaces/(?P<wid>[^/]+)/join")
    def join(req):
        who = handle(req.json(), "handle")
        with store.tx() as c:
            w = workspace(c, req.params["wid"])
            c.run("INSERT OR IGNORE INTO ws_members (workspace_id, handle, role, joined_at) VALUES (?,?,'member',?)",
                  (w["workspace_id"], who, now_ms()))
        return {"ok": True, "workspace_id": w["workspace_id"], "handle": who}

    @app.route("POST", "/workspaces/(?P<wid>[^/]+)/roles")
    def set_role(req):
        body = req.json()
        who = handle(body, "handle")
        by = handle(body, "by")
        role = text(body, "role", max_len=16)
        if role not in ("mod", "member"):
            raise bad_request("role must be \"mod\" or \"member\"")
        with store.tx() as c:
            w = workspace(c, req.params["wid"])
            if by != w["owner"]:
                raise ApiError(403, "only the workspace owner assigns roles")
            if who == w["owner"]:
                raise bad_request("the owner's role cannot change")
            if not c.one("SELECT 1 AS x FROM ws_members WHERE workspace_id = ? AND handle = ?", (w["workspace_id"], who)):
                raise not_found(f"{who} is not a member")
            c.run("UPDATE ws_members SET role = ? WHERE workspace_id = ? AND handle = ?", (role, w["workspace_id"], who))
            roles = {r["handle"]: r["role"] for r in c.all(
                "SELECT handle, role FROM ws_members WHERE workspace_id = ? AND role != 'member'", (w["workspace_id"],))}
        return {"ok": True, "roles": roles}

    @app.route("POST", "/workspaces/(?P<wid>[^/]+)/channels")
    def create_ws_channel(req):
        body = req.json()
        name = channel_name(body)
        topic = (text(body, "topic", required=False, max_len=200, allow_empty=True) or "").strip()
        creator = handle(body, "creator_handle")
        with store.tx() as c:
            w = workspace(c, req.params["wid"])
            if not c.one("SELECT 1 AS x FROM ws_members WHERE workspace_id = ? AND handle = ?", (w["workspace_id"], creator)):
                raise ApiError(403, f"{creator} is not a member of {w['name']}")
            channel_id = new_channel(c, name, topic, creator, w["workspace_id"])
        return 201, {"channel_id": channel_id, "name": name, "workspace_id": w["workspace_id"]}

    # -- channels and posts -----------------------------------------------------------------
    @app.route("POST", "/channels")
    def create_channel(req):
        body = req.json()
        name = channel_name(body)
        topic = (text(body, "topic", required=False, max_len=200, allow_empty=True) or "").strip()
        creator = handle(body, "creator_handle")
        with store.tx() as c:
            channel_id = new_channel(c, name, topic, creator, None)
        return 201, {"channel_id": channel_id, "name": name}

    @app.route("GET", "/channels")
    def list_channels(req):
        wid = req.arg("workspace")
        with store.read() as c:
            if wid:
                rows = c.all("SELECT * FROM channels WHERE workspace_id = ? ORDER BY created_at", (wid,))
            else:
                rows = c.all("SELECT * FROM channels ORDER BY created_at")
            return {"channels": [channel_summary(c, r) for r in rows]}

    @app.route("GET", "/channels/(?P<cid>[^/]+)")
    def channel_detail(req):
        with store.read() as c:
            return channel_summary(c, channel(c, req.params["cid"]))

    @app.route("POST", "/channels/(?P<cid>[^/]+)/slowmode")
    def slowmode(req):
        body = req.json()
        seconds = integer(body, "seconds", minimum=0, maximum=3600)
        by = handle(body, "by")
        with store.tx() as c:
            ch = channel(c, req.params["cid"])
            if not may_moderate(c, ch, by):
                raise ApiError(403, "only the channel creator, workspace owner or a mod sets slow mode")
            c.run("UPDATE channels SET slowmode_seconds = ? WHERE channel_id = ?", (seconds, ch["channel_id"]))
        return {"ok": True, "slowmode_seconds": seconds}

    @app.route("GET", "/channels/(?P<cid>[^/]+)/posts")
    def read_posts(req):
        since = req.arg("since", "0")
        since = int(since) if since.isdigit() else 0
        with store.read() as c:
            ch = channel(c, req.params["cid"])
            rows = c.all("SELECT * FROM posts WHERE channel_id = ? AND reply_to IS NULL AND seq > ? ORDER BY seq",
                         (ch["channel_id"], since))
            return {"channel_id": ch["channel_id"], "posts": [post_view(c, r) for r in rows]}

    @app.route("POST", "/channels/(?P<cid>[^/]+)/posts")
    def publish(req):
        body = req.json()
        author = handle(body, "author")
        if body.get("channel_id") != req.params["cid"]:
            raise bad_request("member 'channel_id' must name the channel of the path")
        post_text = text(body, "body", required=False, max_len=MAX_BODY_BYTES, allow_empty=True)
        if post_text is not None and len(post_text.encode("utf-8")) > MAX_BODY_BYTES:
            raise bad_request("post text must be 1..4000 bytes")
        file_name = text(body, "name", required=False, max_len=255)
        size = integer(body, "size", required=file_name is not None, minimum=0)
        digest = text(body, "sha256", required=file_name is not None, max_len=64)
        if not (post_text or "").strip() and file_name is None:
            raise bad_request("a post needs a body or an attachment (name, size, sha256)")
        reply_to = integer(body, "reply_to", required=False, minimum=1)
        check_fresh(body, "post")
        key = keyserver_keys(args.keyserver, author).get("ed25519_pub")
        if not ed25519_ok(key, canonical(body), body["sig"]):
            raise ApiError(401, f"signature does not verify for {author}")
        with store.tx() as c:
            ch = channel(c, req.params["cid"])
            remember_signature(c, body["sig"], now_ms())
            if reply_to is not None:
                parent = post_row(c, ch["channel_id"], reply_to)
                reply_to = parent["reply_to"] or parent["seq"]
            now = now_ms()
            if ch["slowmode_seconds"] and reply_to is None:
                last = c.scalar("SELECT MAX(ts) FROM posts WHERE channel_id = ? AND author = ? AND deleted = 0"
                                " AND reply_to IS NULL", (ch["channel_id"], author))
                wait_ms = (last or 0) + ch["slowmode_seconds"] * 1000 - now
                if last and wait_ms > 0:
                    raise ApiError(429, f"slow mode: next post in {-(-wait_ms // 1000)}s")
            seq = ch["next_seq"]
            c.run("UPDATE channels SET next_seq = next_seq + 1 WHERE channel_id = ?", (ch["channel_id"],))
            c.run("INSERT INTO posts (channel_id, seq, author, body, name, size, sha256, ts, sig_ok, sig, author_key,"
                  " reply_to) VALUES (?,?,?,?,?,?,?,?,1,?,?,?)",
                  (ch["channel_id"], seq, author, post_text, file_name, size, digest, now, body["sig"], key, reply_to))
            return 201, post_view(c, post_row(c, ch["channel_id"], seq))

    @app.route("DELETE", "/channels/(?P<cid>[^/]+)/posts/(?P<seq>[0-9]+)")
    def delete_post(req):
        body = req.json()
        by = handle(body, "by")
        if body.get("channel_id") != req.params["cid"] or body.get("seq") != int(req.params["seq"]):
            raise bad_request("members 'channel_id' and 'seq' must name the post of the path")
        check_fresh(body, "delete")
        key = keyserver_keys(args.keyserver, by).get("ed25519_pub")
        if not ed25519_ok(key, canonical(body), body["sig"]):
            raise ApiError(401, f"signature does not verify for {by}")
        with store.tx() as c:
            ch = channel(c, req.params["cid"])
            post = post_row(c, ch["channel_id"], int(req.params["seq"]))
            if by != post["author"] and not may_moderate(c, ch, by):
                raise ApiError(403, "only the author, the channel creator, the owner or a mod removes a post")
            remember_signature(c, body["sig"], now_ms())
            c.run("UPDATE posts SET deleted = 1, deleted_by = ? WHERE channel_id = ? AND seq = ?",
                  (by, ch["channel_id"], post["seq"]))
        return {"ok": True, "post_id": f"{ch['channel_id']}:{post['seq']}", "deleted_by": by}

    @app.route("GET", "/channels/(?P<cid>[^/]+)/thread/(?P<seq>[0-9]+)")
    def thread(req):
        with store.read() as c:
            ch = channel(c, req.params["cid"])
            parent = post_row(c, ch["channel_id"], int(req.params["seq"]))
            if parent["reply_to"]:
                parent = post_row(c, ch["channel_id"], parent["reply_to"])
            replies = c.all("SELECT * FROM posts WHERE channel_id = ? AND reply_to = ? ORDER BY seq",
                            (ch["channel_id"], parent["seq"]))
            return {"parent": post_view(c, parent), "replies": [post_view(c, r) for r in replies]}

    # -- pins -------------------------------------------------------------------------------
    @app.route("GET", "/channels/(?P<cid>[^/]+)/pins")
    def pins(req):
        with store.read() as c:
            ch = channel(c, req.params["cid"])
            out = []
            for p in c.all("SELECT * FROM pins WHERE channel_id = ? ORDER BY pinned_at", (ch["channel_id"],)):
                _, seq = split_post_id(p["post_id"])
                post = c.one("SELECT * FROM posts WHERE channel_id = ? AND seq = ?", (ch["channel_id"], seq))
                if post is None:
                    continue
                out.append({"post_id": p["post_id"], "body": None if post["deleted"] else post["body"],
                            "name": post["name"], "author": post["author"], "pinned_by": p["pinned_by"],
                            "pinned_at": p["pinned_at"]})
            return {"pins": out}

    @app.route("POST", "/channels/(?P<cid>[^/]+)/pins")
    def pin(req):
        body = req.json()
        post_id = text(body, "post_id", max_len=100)
        by = handle(body, "by")
        channel_id, seq = split_post_id(post_id)
        with store.tx() as c:
            ch = channel(c, req.params["cid"])
            if channel_id != ch["channel_id"]:
                raise bad_request("post belongs to another channel")
            post_row(c, ch["channel_id"], seq)
            c.run("INSERT OR IGNORE INTO pins (channel_id, post_id, pinned_by, pinned_at) VALUES (?,?,?,?)",
                  (ch["channel_id"], post_id, by, now_ms()))
        return {"ok": True}

    @app.route("DELETE", "/channels/(?P<cid>[^/]+)/pins")
    def unpin(req):
        post_id = text(req.json(), "post_id", max_len=100)
        with store.tx() as c:
            ch = channel(c, req.params["cid"])
            if c.run("DELETE FROM pins WHERE channel_id = ? AND post_id = ?", (ch["channel_id"], post_id)).rowcount == 0:
                raise not_found("post is not pinned")
        return {"ok": True}

    # -- digests ----------------------------------------------------------------------------
    @app.route("POST", "/channels/(?P<cid>[^/]+)/digest")
    def digest(req):
        with store.read() as c:
            ch = channel(c, req.params["cid"])
            rows = c.all("SELECT seq, author, body, name, sha256, ts, reply_to, deleted FROM posts"
                         " WHERE channel_id = ? ORDER BY seq", (ch["channel_id"],))
        material = json.dumps({"channel_id": ch["channel_id"], "posts": rows}, sort_keys=True,
                              separators=(",", ":"), ensure_ascii=False).encode("utf-8")
        try:
            tx, sha = gateway.anchor(material, f"rerozoz:digest:{ch['channel_id']}:{len(rows)}")
        except ApiError as err:
            raise ApiError(502, f"anchor chain unreachable: {err.message}")
        at = now_ms()
        with store.tx() as c:
            c.run("UPDATE channels SET digest_tx = ?, digest_sha256 = ?, digest_at = ?, digest_posts = ?"
                  " WHERE channel_id = ?", (tx, sha, at, len(rows), ch["channel_id"]))
        return {"channel_id": ch["channel_id"], "tx": tx, "sha256": sha, "posts_count": len(rows), "at": at}

    # -- reactions --------------------------------------------------------------------------
    def reaction_target(c, post_id):
        channel_id, seq = split_post_id(post_id)
        post_row(c, channel_id, seq)

    @app.route("GET", "/reactions")
    def get_reactions(req):
        post_id = req.arg("post_id")
        if not post_id:
            raise bad_request("missing query parameter 'post_id'")
        with store.read() as c:
            reaction_target(c, post_id)
            return {"post_id": post_id, "reactions": reactions_of(c, post_id)}

    def reaction_body(req):
        body = req.json()
        post_id = text(body, "post_id", max_len=100)
        emoji = text(body, "emoji", max_len=16)
        return post_id, emoji, handle(body, "by")

    @app.route("POST", "/reactions")
    def react(req):
        post_id, emoji, by = reaction_body(req)
        with store.tx() as c:
            reaction_target(c, post_id)
            c.run("INSERT OR IGNORE INTO reactions (post_id, emoji, by_handle, at) VALUES (?,?,?,?)",
                  (post_id, emoji, by, now_ms()))
            return {"ok": True, "reactions": reactions_of(c, post_id)}

    @app.route("DELETE", "/reactions")
    def unreact(req):
        post_id, emoji, by = reaction_body(req)
        with store.tx() as c:
            reaction_target(c, post_id)
            c.run("DELETE FROM reactions WHERE post_id = ? AND emoji = ? AND by_handle = ?", (post_id, emoji, by))
            return {"ok": True, "reactions": reactions_of(c, post_id)}

    # -- presence ---------------------------------------------------------------------------
    @app.route("GET", "/presence")
    def get_presence(_req):
        now = now_ms()
        with store.read() as c:
            rows = c.all("SELECT * FROM presence WHERE expires_at > ? ORDER BY handle", (now,))
        handles = {r["handle"]: {"status": r["status"], "seen_at": r["seen_at"], "expires_at": r["expires_at"]}
                   for r in rows}
        typing = {r["handle"]: {"to": r["typing_to"], "seen_at": r["typing_at"]}
                  for r in rows if r["typing_to"] and (r["typing_expires"] or 0) > now}
        return {"handles": handles, "typing": typing}

    @app.route("POST", "/presence")
    def beacon(req):
        body = req.json()
        who = handle(body, "handle")
        status = text(body, "status", max_len=16)
        typing_to = handle(body, "typing_to", required=False)
        now = now_ms()
        with store.tx() as c:
            c.run("DELETE FROM presence WHERE expires_at <= ?", (now,))
            c.run("INSERT OR REPLACE INTO presence (handle, status, seen_at, expires_at, typing_to, typing_at,"
                  " typing_expires) VALUES (?,?,?,?,?,?,?)",
                  (who, status, now, now + presence_ttl_ms, typing_to,
                   now if typing_to else None, now + typing_ttl_ms if typing_to else None))
        return {"ok": True}

    # -- search -----------------------------------------------------------------------------
    @app.route("GET", "/search")
    def search(req):
        q = (req.arg("q") or "").strip()
        if len(q) < 2:
            raise bad_request("search needs ≥ 2 chars")
        wid = req.arg("workspace")
        pattern = "%" + q.lower().replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"
        sql = ("SELECT p.*, ch.name AS channel_name FROM posts p JOIN channels ch ON ch.channel_id = p.channel_id"
               " WHERE ch.visibility = 'public' AND p.deleted = 0"
               " AND (lower(COALESCE(p.body, '')) LIKE ? ESCAPE '\\' OR lower(COALESCE(p.name, '')) LIKE ? ESCAPE '\\')")
        params = [pattern, pattern]
        if wid:
            sql += " AND ch.workspace_id = ?"
            params.append(wid)
        with store.read() as c:
            rows = c.all(sql + " ORDER BY p.ts DESC, p.seq DESC LIMIT 50", params)
        results = [{"channel_id": r["channel_id"], "channel_name": r["channel_name"],
                    "post_id": f"{r['channel_id']}:{r['seq']}", "seq": r["seq"], "author": r["author"], "ts": r["ts"],
                    "body": r["body"], "name": r["name"], "sig_ok": bool(r["sig_ok"])} for r in rows]
        return {"count": len(results), "results": results}

    # -- listings and locked content --------------------------------------------------------
    def listing_view(c, row):
        return {"listing_id": row["listing_id"], "title": row["title"], "price_cents": row["price_cents"],
                "preview_text": row["preview_text"], "seller_handle": row["seller_handle"], "sha256": row["sha256"],
                "size": row["size"], "created_at": row["created_at"],
                "sales": c.scalar("SELECT COUNT(*) FROM unlocks WHERE listing_id = ?", (row["listing_id"],))}

    @app.route("GET", "/listings")
    def listings(req):
        seller = req.arg("seller")
        with store.read() as c:
            if seller:
                rows = c.all("SELECT * FROM listings WHERE seller_handle = ? ORDER BY created_at", (seller.lower(),))
            else:
                rows = c.all("SELECT * FROM listings ORDER BY created_at")
            return {"listings": [listing_view(c, r) for r in rows]}

    @app.route("POST", "/listings")
    def create_listing(req):
        body = req.json()
        seller = handle(body, "seller_handle")
        title = text(body, "title", max_len=200)
        price = integer(body, "price_cents", minimum=1, maximum=10**9)
        preview = text(body, "preview_text", required=False, max_len=500, allow_empty=True)
        ciphertext = text(body, "ciphertext", max_len=MAX_CONTENT_BYTES * 2)
        content_key = text(body, "content_key", max_len=200)
        digest = text(body, "sha256", max_len=64)
        size = integer(body, "size", minimum=0, maximum=MAX_CONTENT_BYTES)
        try:
            if len(base64.b64decode(ciphertext, validate=True)) > MAX_CONTENT_BYTES + 64:
                raise bad_request("content too large")
        except (binascii.Error, ValueError):
            raise bad_request("member 'ciphertext' must be base64")
        check_fresh(body, "list")
        key = keyserver_keys(args.keyserver, seller).get("ed25519_pub")
        if not ed25519_ok(key, canonical(body), body["sig"]):
            raise ApiError(401, f"signature does not verify for {seller}")
        listing_id = new_id("ls_")
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            c.run("INSERT INTO listings (listing_id, seller_handle, title, price_cents, preview_text, ciphertext,"
                  " content_key, sha256, size, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)",
                  (listing_id, seller, title, price, preview, ciphertext, content_key, digest, size, now_ms()))
        return 201, {"listing_id": listing_id, "title": title, "price_cents": price}

    @app.route("POST", "/listings/(?P<lid>[^/]+)/unlock")
    def unlock(req):
        body = req.json()
        buyer = handle(body, "buyer_handle")
        receipt_id = text(body, "receipt_id", max_len=64)
        if body.get("listing_id") != req.params["lid"]:
            raise bad_request("member 'listing_id' must name the listing of the path")
        check_fresh(body, "unlock")
        key = keyserver_keys(args.keyserver, buyer).get("ed25519_pub")
        if not ed25519_ok(key, canonical(body), body["sig"]):
            raise ApiError(401, f"signature does not verify for {buyer}")
        with store.read() as c:
            listing = c.one("SELECT * FROM listings WHERE listing_id = ?", (req.params["lid"],))
        if listing is None:
            raise not_found("unknown listing")
        receipt = gateway.ledger("GET", f"/receipts/{receipt_id}")
        buyer_agent = gateway.agent_for_handle(buyer)
        seller_agent = gateway.agent_for_handle(listing["seller_handle"])
        if (receipt.get("kind") != "transfer" or not buyer_agent or receipt.get("agent_id") != buyer_agent
                or receipt.get("to_agent_id") != seller_agent or receipt.get("memo") != f"unlock:{listing['listing_id']}"):
            raise ApiError(402, "receipt is not a transfer from the buyer to the seller with memo unlock:<listing>")
        if receipt.get("cents", 0) < listing["price_cents"]:
            raise ApiError(402, f"receipt pays {receipt.get('cents')} cents, the price is {listing['price_cents']}")
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            used = c.one("SELECT * FROM unlocks WHERE receipt_id = ?", (receipt_id,))
            if used and (used["listing_id"], used["buyer_handle"]) != (listing["listing_id"], buyer):
                raise ApiError(409, "receipt already used")
            # The same buyer may fetch again with the same receipt (a lost reply must not cost twice).
            c.run("INSERT OR IGNORE INTO unlocks (receipt_id, listing_id, buyer_handle, at) VALUES (?,?,?,?)",
                  (receipt_id, listing["listing_id"], buyer, now_ms()))
        return {"listing_id": listing["listing_id"], "title": listing["title"], "ciphertext": listing["ciphertext"],
                "content_key": listing["content_key"], "sha256": listing["sha256"], "size": listing["size"]}

    return app


def main():
    parser = base_parser("rerozoz stand-in: the social server", 8832)
    parser.add_argument("--keyserver", default="http://127.0.0.1:8830")
    parser.add_argument("--ledger", default="http://127.0.0.1:8823")
    parser.add_argument("--chain", default="http://127.0.0.1:9000")
    parser.add_argument("--presence-ttl", type=float, default=90.0, help="seconds a presence beacon lasts")
    parser.add_argument("--typing-ttl", type=float, default=5.0, help="seconds a typing mark lasts")
    args = parser.parse_args()
    serve(build(args), args.port)


if __name__ == "__main__":
    main()

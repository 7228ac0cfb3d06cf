"""The demo world of a fresh social server: one workspace, four channels, a few posts.

The demo authors get throw-away Ed25519 keys made here; each post is signed and checked against
the key that signed it, and that key is stored with the post. One post is deliberately signed
with the wrong key, so the page's "signature NOT verified" badge has something to show.
"""

import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from svc_auth import canonical, ed25519_ok

HOUR_MS = 3_600_000
WORKSPACE = ("ws_vesk_commons", "vesk-commons", "the public square of the Vesk network", "vesk-foundation")
MEMBERS = [("vesk-foundation", "owner"), ("moderator", "mod"), ("plim-renders", "member"), ("murl", "member")]
CHANNELS = [  # channel id, topic, in the workspace?, slow mode seconds
    ("general", "the public square — say g'day", True, 0),
    ("announcements", "Vesk network announcements", True, 30),
    ("compute-market", "compute offers + wants", True, 0),
    ("support", "help with the wallet, the chat tool and the market", False, 0),
]
POSTS = [  # channel, author, hours ago, body, signed correctly, reply to (seq)
    ("announcements", "vesk-foundation", 48, "Welcome to Vesk — 1 Vesks = AU$1, every receipt anchored.", True, None),
    ("announcements", "vesk-foundation", 24, "The compute market is open: render and inference providers.", True, None),
    ("announcements", "moderator", 5, "Channels now support threads, pins and reactions.", True, None),
    ("general", "murl", 26, "g'day all — first post from the commons", True, None),
    ("general", "plim-renders", 20, "anyone rendering turntables this week?", True, None),
    ("general", "murl", 19, "@plim-renders yes, 30 frames at 12c each", True, 2),
    ("general", "moderator", 2, "reminder: be kind, no spam", False, None),
    ("compute-market", "plim-renders", 7, "Plimworks: 1080p frames at 12c, queue is short today", True, None),
    ("compute-market", "murl", 3, "want: 2k tokens of summarising, paying 1c/token", True, None),
    ("support", "moderator", 4, "Ask here if a transfer or a top-up looks wrong.", True, None),
]


def _public_hex(private_key):
    return private_key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()


def seed(c):
    now = int(time.time() * 1000)
    ws_id, ws_name, ws_topic, owner = WORKSPACE
    c.run("INSERT INTO workspaces (workspace_id, name, topic, owner, created_at) VALUES (?,?,?,?,?)",
          (ws_id, ws_name, ws_topic, owner, now - 72 * HOUR_MS))
    for i, (member, role) in enumerate(MEMBERS):
        c.run("INSERT INTO ws_members (workspace_id, handle, role, joined_at) VALUES (?,?,?,?)",
              (ws_id, member, role, now - 72 * HOUR_MS + i))
    for i, (channel_id, topic, in_ws, slow) in enumerate(CHANNELS):
        c.run("INSERT INTO channels (channel_id, name, topic, workspace_id, creator, slowmode_seconds, visibility,"
              " created_at) VALUES (?,?,?,?,?,?,'public',?)",
              (channel_id, channel_id, topic, ws_id if in_ws else None, owner, slow, now - 72 * HOUR_MS + i))
    keys = {}  # thrown away afterwards: nobody can post as a demo author later with these keys
    for channel_id, author, hours, body, honest, reply_to in POSTS:
        key = keys.setdefault(author, Ed25519PrivateKey.generate())
        seq = c.scalar("SELECT next_seq FROM channels WHERE channel_id = ?", (channel_id,))
        ts = now - hours * HOUR_MS
        message = {"action": "post", "author": author, "body": body, "channel_id": channel_id, "ts": ts}
        if reply_to:
            message["reply_to"] = reply_to
        signer = key if honest else Ed25519PrivateKey.generate()
        sig = signer.sign(canonical(message)).hex()
        public = _public_hex(key)
        sig_ok = ed25519_ok(public, canonical(message), sig)
        c.run("UPDATE channels SET next_seq = next_seq + 1 WHERE channel_id = ?", (channel_id,))
        c.run("INSERT INTO posts (channel_id, seq, author, body, ts, sig_ok, sig, author_key, reply_to)"
              " VALUES (?,?,?,?,?,?,?,?,?)", (channel_id, seq, author, body, ts, 1 if sig_ok else 0,
                                             sig, public, reply_to))
    c.run("INSERT INTO pins (channel_id, post_id, pinned_by, pinned_at) VALUES (?,?,?,?)",
          ("announcements", "announcements:1", "moderator", now - 4 * HOUR_MS))
    for post_id, emoji, by in (("general:1", "👋", "plim-renders"), ("general:1", "👋", "moderator"),
                               ("announcements:2", "🔥", "murl")):
        c.run("INSERT INTO reactions (post_id, emoji, by_handle, at) VALUES (?,?,?,?)", (post_id, emoji, by, now))

#!/usr/bin/python3
"""Relay stand-in with its keyserver.

The keyserver publishes each handle's public keys; the first publication is trust on first use,
and changing keys needs a signature by the key already published. Envelopes are opaque text
sealed by the sender: the relay stores them and hands them out once, only to whoever signs a
fresh single-use challenge with the handle's published Ed25519 key.
"""

import os
import secrets
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from svc_auth import SEEN_SCHEMA, canonical, check_fresh, decode_bytes, ed25519_ok, new_id, remember_signature  # noqa: E402,E501
from svc_http import ApiError, App, base_parser, handle, integer, not_found, path_handle, serve, text  # noqa: E402
from svc_store import Store, now_ms  # noqa: E402

CHALLENGE_TTL_MS = 60_000
MAX_ENVELOPE = 1024 * 1024

SCHEMA = """
CREATE TABLE IF NOT EXISTS pubkeys (
  handle TEXT PRIMARY KEY, x25519_pub TEXT NOT NULL, ed25519_pub TEXT NOT NULL, published_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS envelopes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, envelope_id TEXT UNIQUE NOT NULL, recipient TEXT NOT NULL,
  sender TEXT NOT NULL, kind TEXT NOT NULL, envelope TEXT NOT NULL, deposited_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS challenges (
  challenge TEXT PRIMARY KEY, handle TEXT NOT NULL, expires_at INTEGER NOT NULL);
""" + SEEN_SCHEMA


def build(args):
    store = Store(args.state, "relay.sqlite", SCHEMA)
    app = App(f"relay:{args.port}")
    app.quiet = args.quiet
    relay_name = args.name or f"relay-{args.port}"

    @app.route("GET", "/health")
    def health(_req):
        with store.read() as c:
            handles = c.scalar("SELECT COUNT(*) FROM pubkeys")
            pending = c.scalar("SELECT COUNT(*) FROM envelopes")
        return {"ok": True, "service": "relay", "name": relay_name, "handles": handles, "pending": pending}

    @app.route("POST", "/pubkeys")
    def publish(req):
        body = req.json()
        h = handle(body, "handle")
        x_pub = text(body, "x25519_pub", max_len=200)
        ed_pub = text(body, "ed25519_pub", max_len=200)
        if decode_bytes(x_pub, 32) is None or decode_bytes(ed_pub, 32) is None:
            raise ApiError(400, "keys must be 32 bytes as hex or base64")
        check_fresh(body, "publish")
        message = canonical({k: v for k, v in body.items() if k != "rekey_sig"})
        if not ed25519_ok(ed_pub, message, body["sig"]):
            raise ApiError(401, "signature does not verify with the published ed25519 key")
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            old = c.one("SELECT * FROM pubkeys WHERE handle = ?", (h,))
            changed = old is not None and (old["x25519_pub"], old["ed25519_pub"]) != (x_pub, ed_pub)
            if changed and not ed25519_ok(old["ed25519_pub"], message, body.get("rekey_sig")):
                raise ApiError(409, "different keys already published for this handle")
            at = now_ms() if old is None or changed else old["published_at"]
            c.run("INSERT OR REPLACE INTO pubkeys (handle, x25519_pub, ed25519_pub, published_at)"
                  " VALUES (?,?,?,?)", (h, x_pub, ed_pub, at))
        return {"handle": h, "x25519_pub": x_pub, "ed25519_pub": ed_pub, "published_at": at,
                "changed": changed}

    @app.route("GET", "/pubkeys/(?P<handle>[^/]+)")
    def lookup(req):
        h = path_handle(req.params["handle"])
        with store.read() as c:
            row = c.one("SELECT * FROM pubkeys WHERE handle = ?", (h,))
        if row is None:
            raise not_found(f"no keys published for {h}")
        return row

    @app.route("POST", "/envelopes")
    def deposit(req):
        body = req.json()
        to = handle(body, "to")
        envelope = text(body, "envelope", max_len=MAX_ENVELOPE)
        sender = text(body, "from", required=False, max_len=64) or ""
        kind = text(body, "kind", required=False, max_len=32) or "msg"
        envelope_id, at = new_id("env_", 8), now_ms()
        with store.tx() as c:
            if not c.one("SELECT handle FROM pubkeys WHERE handle = ?", (to,)):
                raise not_found(f"no keys published for {to}")
            c.run("INSERT INTO envelopes (envelope_id, recipient, sender, kind, envelope, deposited_at)"
                  " VALUES (?,?,?,?,?,?)", (envelope_id, to, sender, kind, envelope, at))
        return 201, {"envelope_id": envelope_id, "to": to, "deposited_at": at}

    @app.route("GET", "/envelopes/(?P<handle>[^/]+)")
    def pending(req):
        h = path_handle(req.params["handle"])
        with store.read() as c:
            rows = c.all("SELECT envelope_id, length(envelope) AS size, kind, deposited_at FROM envelopes"
                         " WHERE recipient = ? ORDER BY seq", (h,))
        return {"handle": h, "count": len(rows), "envelopes": rows}

    @app.route("POST", "/challenge")
    def challenge(req):
        h = handle(req.json(), "handle")
        value, expires = secrets.token_hex(32), now_ms() + CHALLENGE_TTL_MS
        with store.tx() as c:
            c.run("DELETE FROM challenges WHERE expires_at < ?", (now_ms(),))
            c.run("INSERT INTO challenges (challenge, handle, expires_at) VALUES (?,?,?)", (value, h, expires))
        return {"handle": h, "challenge": value, "expires_at": expires}

    @app.route("POST", "/envelopes/(?P<handle>[^/]+)/fetch")
    def fetch(req):
        h = path_handle(req.params["handle"])
        body = req.json()
        if handle(body, "handle") != h:
            raise ApiError(400, "member 'handle' does not match the path")
        value = text(body, "challenge", max_len=128)
        limit = integer(body, "limit", required=False, minimum=1, maximum=500) or 200
        check_fresh(body, "fetch")
        with store.tx() as c:
            keys = c.one("SELECT * FROM pubkeys WHERE handle = ?", (h,))
            if keys is None:
                raise not_found(f"no keys published for {h}")
            row = c.one("SELECT * FROM challenges WHERE challenge = ?", (value,))
            if row is None or row["handle"] != h or row["expires_at"] < now_ms():
                raise ApiError(401, "unknown or expired challenge")
            if not ed25519_ok(keys["ed25519_pub"], canonical(body), body["sig"]):
                raise ApiError(401, f"signature does not verify for {h}")
            c.run("DELETE FROM challenges WHERE challenge = ?", (value,))
            rows = c.all("SELECT seq, envelope_id, sender AS \"from\", kind, envelope, deposited_at FROM envelopes"
                         " WHERE recipient = ? ORDER BY seq LIMIT ?", (h, limit))
            c.run("DELETE FROM envelopes WHERE recipient = ? AND seq <= ?",
                  (h, rows[-1]["seq"] if rows else 0))
        for r in rows:
            del r["seq"]
        return {"handle": h, "envelopes": rows}

    return app


def main():
    parser = base_parser("relay and keyserver stand-in", 8830)
    parser.add_argument("--name", help="name shown by /health")
    args = parser.parse_args()
    serve(build(args), args.port)


if __name__ == "__main__":
    main()

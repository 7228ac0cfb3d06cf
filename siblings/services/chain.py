#!/usr/bin/python3
"""Anchor chain stand-in: an append-only hash chain of (hash, label) anchors.

Each anchor's transaction id covers the previous one, so rewriting history changes every later
id. There is no consensus here, only ordering; anyone may anchor and anyone may look up.
"""

import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from svc_http import App, base_parser, bad_request, integer, not_found, serve, text  # noqa: E402
from svc_store import Store, now_ms  # noqa: E402

GENESIS = "0x" + "0" * 64
HASH_RE = re.compile(r"^(0x)?[0-9a-fA-F]{16,128}$")

SCHEMA = """
CREATE TABLE IF NOT EXISTS anchors (
  height INTEGER PRIMARY KEY, tx TEXT UNIQUE NOT NULL, hash TEXT NOT NULL, label TEXT NOT NULL,
  at INTEGER NOT NULL, prev TEXT NOT NULL)
"""


def tx_id(prev, height, digest, label, at):
    material = f"{prev}|{height}|{digest}|{label}|{at}".encode("utf-8")
    return "0x" + hashlib.sha256(material).hexdigest()


def build(args):
    store = Store(args.state, "chain.sqlite", SCHEMA)
    app = App("chain")
    app.quiet = args.quiet

    @app.route("GET", "/health")
    def health(_req):
        with store.read() as c:
            head = c.one("SELECT height, tx FROM anchors ORDER BY height DESC LIMIT 1")
        return {"ok": True, "service": "chain", "consensus": "Ruzededi",
                "height": head["height"] if head else 0, "head": head["tx"] if head else GENESIS}

    @app.route("POST", "/anchors")
    def anchor(req):
        body = req.json()
        digest = text(body, "hash", max_len=130)
        if not HASH_RE.match(digest):
            raise bad_request("member 'hash' must be 16..128 hex digits")
        digest = digest.lower().removeprefix("0x")
        label = text(body, "label", max_len=200, allow_empty=True)
        with store.tx() as c:
            head = c.one("SELECT height, tx FROM anchors ORDER BY height DESC LIMIT 1")
            height = head["height"] + 1 if head else 1
            prev = head["tx"] if head else GENESIS
            at = now_ms()
            tx = tx_id(prev, height, digest, label, at)
            c.run("INSERT INTO anchors (height, tx, hash, label, at, prev) VALUES (?,?,?,?,?,?)",
                  (height, tx, digest, label, at, prev))
        return 201, {"tx": tx, "height": height, "hash": digest, "label": label, "at": at, "prev": prev}

    @app.route("GET", "/anchors/(?P<tx>[^/]+)")
    def lookup(req):
        with store.read() as c:
            row = c.one("SELECT * FROM anchors WHERE tx = ?", (req.params["tx"].lower(),))
        if row is None:
            raise not_found("unknown anchor")
        return row

    @app.route("GET", "/anchors")
    def listing(req):
        limit = integer({"limit": int(req.arg("limit", "100"))} if req.arg("limit", "").isdigit()
                        else {"limit": 100}, "limit", minimum=1, maximum=500)
        where, args_ = [], []
        if req.arg("hash"):
            where.append("hash = ?")
            args_.append(req.arg("hash").lower().removeprefix("0x"))
        if req.arg("label") is not None:
            where.append("label = ?")
            args_.append(req.arg("label"))
        sql = "SELECT * FROM anchors" + (" WHERE " + " AND ".join(where) if where else "")
        with store.read() as c:
            rows = c.all(sql + " ORDER BY height DESC LIMIT ?", (*args_, limit))
        return {"anchors": rows}

    return app


def main():
    args = base_parser("anchor chain stand-in", 9000).parse_args()
    serve(build(args), args.port)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""tallyd stand-in: agents with balances in cents, daily caps, holds and receipts.

Agent writes are signed: X-Sig is the HMAC-SHA256 of the raw body under the agent's api
secret. The market and the exchange act as gateways with the operator secret (X-Operator-Sig).
"""

import datetime
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from svc_auth import (SEEN_SCHEMA, canonical, check_fresh, decode_bytes, ed25519_ok, hmac_ok,  # noqa: E402
                      keyserver_keys, new_id, read_secret_file, remember_signature)
from svc_http import (ApiError, App, base_parser, bad_request, boolean, handle,  # noqa: E402
                      integer, not_found, path_handle, serve, text)
from svc_store import Store, now_ms  # noqa: E402

HOLD_FACTOR_PCT = 115
HOLD_TTL_MAX_S = 300
DEFAULT_CAP = 100_000
TOPUP_MAX = 10_000_000
# Agents the market and the exchange pay into; only the operator may register these, so nobody
# can claim a provider's or the escrow's handle first and collect its money.
SERVICE_PREFIXES = ("prov.", "vmarket.", "veskx.")

SCHEMA = """
CREATE TABLE IF NOT EXISTS agents (
  agent_id TEXT PRIMARY KEY, handle TEXT UNIQUE NOT NULL, name TEXT NOT NULL,
  api_secret TEXT NOT NULL, balance_cents INTEGER NOT NULL DEFAULT 0 CHECK (balance_cents >= 0),
  cap_cents_per_day INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL,
  ed25519_pub TEXT);
CREATE TABLE IF NOT EXISTS holds (
  hold_id TEXT PRIMARY KEY, agent_id TEXT NOT NULL, to_agent_id TEXT NOT NULL,
  quoted_cents INTEGER NOT NULL, held_cents INTEGER NOT NULL, memo TEXT NOT NULL,
  status TEXT NOT NULL, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS receipts (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, receipt_id TEXT UNIQUE NOT NULL, kind TEXT NOT NULL,
  agent_id TEXT NOT NULL, to_agent_id TEXT NOT NULL, cents INTEGER NOT NULL,
  actual_cents INTEGER, hold_id TEXT, memo TEXT NOT NULL, settled_at INTEGER NOT NULL,
  day TEXT NOT NULL);
""" + SEEN_SCHEMA


def utc_day(ms=None):
    ms = now_ms() if ms is None else ms
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%Y-%m-%d")


def expire_holds(c):
    c.run("UPDATE holds SET status = 'expired' WHERE status = 'open' AND expires_at <= ?", (now_ms(),))


def open_holds(c, agent_id):
    row = c.one("SELECT COUNT(*) AS n, COALESCE(SUM(held_cents), 0) AS cents FROM holds "
                "WHERE agent_id = ? AND status = 'open' AND expires_at > ?", (agent_id, now_ms()))
    return row["n"], row["cents"]


def spent_today(c, agent_id):
    return c.scalar("SELECT COALESCE(SUM(cents), 0) FROM receipts WHERE agent_id = ? AND day = ? "
                    "AND kind IN ('transfer', 'settle', 'fee')", (agent_id, utc_day()))


def agent_view(c, agent):
    n_holds, held = open_holds(c, agent["agent_id"])
    spent = spent_today(c, agent["agent_id"])
    return {
        "agent_id": agent["agent_id"], "name": agent["name"], "handle": agent["handle"],
        "balance": agent["balance_cents"], "balance_cents": agent["balance_cents"],
        "available_cents": agent["balance_cents"] - held,
        "spent_today_cents": spent, "spent_cents": spent,
        "cap": agent["cap_cents_per_day"], "cap_cents_per_day": agent["cap_cents_per_day"],
        "open_holds": n_holds, "open_holds_cents": held, "revoked": bool(agent["revoked"]),
    }


def receipt_view(row):
    out = {k: row[k] for k in ("receipt_id", "kind", "agent_id", "to_agent_id", "cents", "memo",
                               "settled_at")}
    if row["actual_cents"] is not None:
        out["actual_cents"] = row["actual_cents"]
    if row["hold_id"] is not None:
        out["hold_id"] = row["hold_id"]
    return out


def add_receipt(c, kind, payer, payee, cents, memo, actual=None, hold_id=None):
    receipt_id = new_id("rc_", 8)
    at = now_ms()
    c.run("INSERT INTO receipts (receipt_id, kind, agent_id, to_agent_id, cents, actual_cents, hold_id,"
          " memo, settled_at, day) VALUES (?,?,?,?,?,?,?,?,?,?)",
          (receipt_id, kind, payer, payee, cents, actual, hold_id, memo, at, utc_day(at)))
    return receipt_id


def move(c, payer, payee, cents):
    c.run("UPDATE agents SET balance_cents = balance_cents - ? WHERE agent_id = ?", (cents, payer))
    c.run("UPDATE agents SET balance_cents = balance_cents + ? WHERE agent_id = ?", (cents, payee))


class Ledger:
    def __init__(self, store, operator_secret):
        self.store = store
        self.operator_secret = operator_secret

    # -- checks ---------------------------------------------------------------------------
    def agent(self, c, agent_id):
        row = c.one("SELECT * FROM agents WHERE agent_id = ?", (agent_id,))
        if row is None:
            raise not_found(f"unknown agent {agent_id}")
        return row

    def is_operator(self, req):
        sig = req.headers.get("X-Operator-Sig")
        return bool(sig) and hmac_ok(self.operator_secret, req.raw_body, sig)

    def require_agent_sig(self, req, agent, allow_operator=False):
        if allow_operator and self.is_operator(req):
            return
        sig = req.headers.get("X-Sig")
        if not sig:
            raise ApiError(401, "missing X-Sig signature")
        if not hmac_ok(agent["api_secret"], req.raw_body, sig):
            raise ApiError(401, "bad signature")

    @staticmethod
    def require_active(agent):
        if agent["revoked"]:
            raise ApiError(403, f"agent {agent['agent_id']} is revoked")

    def require_spendable(self, c, agent, cents):
        _, held = open_holds(c, agent["agent_id"])
        available = agent["balance_cents"] - held
        if cents > available:
            raise ApiError(409, f"insufficient funds: available {available} cents")
        left = agent["cap_cents_per_day"] - spent_today(c, agent["agent_id"]) - held
        if cents > left:
            raise ApiError(403, f"daily cap exceeded: {max(left, 0)} of "
                                f"{agent['cap_cents_per_day']} cents left today")


def build(args):
    store = Store(args.state, "ledger.sqlite", SCHEMA)
    with store.tx() as c:  # databases made before agents carried a key
        if "ed25519_pub" not in [r["name"] for r in c.all("PRAGMA table_info(agents)")]:
            c.run("ALTER TABLE agents ADD COLUMN ed25519_pub TEXT")
    operator_secret = read_secret_file(args.operator_secret_file)
    ledger = Ledger(store, operator_secret)
    app = App("tallyd")
    app.quiet = args.quiet

    @app.route("GET", "/health")
    def health(_req):
        with store.read() as c:
            n = c.scalar("SELECT COUNT(*) FROM agents")
        return {"ok": True, "service": "tallyd", "day": utc_day(), "agents": n}

    @app.route("POST", "/agents")
    def register(req):
        body = req.json()
        h = handle(body, "handle")
        name = text(body, "name", required=False, max_len=120) or f"veskchat:{h}"
        cap = integer(body, "cap_cents_per_day", required=False, minimum=0, maximum=10**12)
        cap = DEFAULT_CAP if cap is None else cap
        ed_pub = text(body, "ed25519_pub", required=False, max_len=200)
        if ed_pub is not None and decode_bytes(ed_pub, 32) is None:
            raise bad_request("member 'ed25519_pub' must be 32 bytes as hex or base64")
        if h.startswith(SERVICE_PREFIXES) and not ledger.is_operator(req):
            raise ApiError(403, f"handles starting with {', '.join(SERVICE_PREFIXES)} belong to the services")
        agent_id, secret = new_id("ag_"), new_id("sk_", 24)
        with store.tx() as c:
            if c.one("SELECT agent_id FROM agents WHERE handle = ?", (h,)):
                raise ApiError(409, f"handle already registered: {h}")
            c.run("INSERT INTO agents (agent_id, handle, name, api_secret, cap_cents_per_day, created_at, ed25519_pub)"
                  " VALUES (?,?,?,?,?,?,?)", (agent_id, h, name, secret, cap, now_ms(), ed_pub))
        return 201, {"agent_id": agent_id, "handle": h, "name": name, "api_secret": secret,
                     "cap_cents_per_day": cap}

    @app.route("POST", "/agents/reclaim")
    def reclaim(req):
        """A restored identity proves its Ed25519 key and gets a fresh api secret."""
        body = req.json()
        h = handle(body, "handle")
        check_fresh(body, "reclaim")
        with store.read() as c:
            row = c.one("SELECT * FROM agents WHERE handle = ?", (h,))
        if row is None:
            raise not_found(f"no agent for handle {h}")
        key = row["ed25519_pub"]
        if not key and args.keyserver:
            key = keyserver_keys(args.keyserver, h).get("ed25519_pub")
        if not key:
            raise ApiError(403, "no key on record to prove ownership of this agent")
        if not ed25519_ok(key, canonical(body), body["sig"]):
            raise ApiError(401, f"signature does not verify for {h}")
        secret = new_id("sk_", 24)
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            c.run("UPDATE agents SET api_secret = ?, ed25519_pub = COALESCE(ed25519_pub, ?) WHERE agent_id = ?",
                  (secret, key, row["agent_id"]))
        return {"agent_id": row["agent_id"], "handle": h, "api_secret": secret}

    @app.route("GET", "/agents/by-handle/(?P<handle>[^/]+)")
    def by_handle(req):
        h = path_handle(req.params["handle"])
        with store.read() as c:
            row = c.one("SELECT * FROM agents WHERE handle = ?", (h,))
        if row is None:
            raise not_found(f"no agent for handle {h}")
        return {"agent_id": row["agent_id"], "handle": row["handle"], "name": row["name"],
                "revoked": bool(row["revoked"])}

    @app.route("GET", "/report")
    def report(_req):
        with store.tx() as c:
            expire_holds(c)
            agents = [agent_view(c, a) for a in c.all("SELECT * FROM agents ORDER BY created_at, agent_id")]
        return {"day": utc_day(), "agents": agents}

    @app.route("GET", "/account/(?P<agent_id>[^/]+)")
    def account(req):
        with store.tx() as c:
            expire_holds(c)
            agent = ledger.agent(c, req.params["agent_id"])
            view = agent_view(c, agent)
            view["day"] = utc_day()
            view["holds"] = c.all("SELECT hold_id, agent_id, to_agent_id, quoted_cents, held_cents, memo,"
                                  " status, created_at, expires_at FROM holds WHERE agent_id = ?"
                                  " AND status = 'open' ORDER BY created_at", (agent["agent_id"],))
        return view

    @app.route("GET", "/receipts")
    def receipts(req):
        agent_id = req.arg("agent_id")
        with store.read() as c:
            if agent_id:
                rows = c.all("SELECT * FROM receipts WHERE agent_id = ? OR to_agent_id = ? ORDER BY seq",
                             (agent_id, agent_id))
            else:
                rows = c.all("SELECT * FROM receipts ORDER BY seq")
        return [receipt_view(r) for r in rows]

    @app.route("GET", "/receipts/(?P<receipt_id>[^/]+)")
    def receipt(req):
        with store.read() as c:
            row = c.one("SELECT * FROM receipts WHERE receipt_id = ?", (req.params["receipt_id"],))
        if row is None:
            raise not_found("unknown receipt")
        return receipt_view(row)

    @app.route("POST", "/topup")
    def topup(req):
        body = req.json()
        agent_id = text(body, "agent_id", max_len=64)
        cents = integer(body, "cents", minimum=1, maximum=TOPUP_MAX)
        with store.tx() as c:
            agent = ledger.agent(c, agent_id)
            ledger.require_active(agent)
            c.run("UPDATE agents SET balance_cents = balance_cents + ? WHERE agent_id = ?", (cents, agent_id))
            receipt_id = add_receipt(c, "topup", "", agent_id, cents, "paper top-up")
            balance = c.scalar("SELECT balance_cents FROM agents WHERE agent_id = ?", (agent_id,))
        return {"agent_id": agent_id, "topped_up_cents": cents, "balance_cents": balance,
                "receipt_id": receipt_id}

    @app.route("POST", "/transfer")
    def transfer(req):
        body = req.json()
        agent_id = text(body, "agent_id", max_len=64)
        cents = integer(body, "cents", minimum=1, maximum=10**12)
        memo = text(body, "memo", required=False, max_len=280, allow_empty=True) or ""
        to_agent_id = text(body, "to_agent_id", max_len=64)
        with store.tx() as c:
            expire_holds(c)
            payer = ledger.agent(c, agent_id)
            ledger.require_agent_sig(req, payer)
            payee = ledger.agent(c, to_agent_id)
            if payer["agent_id"] == payee["agent_id"]:
                raise bad_request("cannot transfer to yourself")
            ledger.require_active(payer)
            ledger.require_active(payee)
            ledger.require_spendable(c, payer, cents)
            move(c, agent_id, to_agent_id, cents)
            receipt_id = add_receipt(c, "transfer", agent_id, to_agent_id, cents, memo)
            balance = c.scalar("SELECT balance_cents FROM agents WHERE agent_id = ?", (agent_id,))
        return {"ok": True, "receipt_id": receipt_id, "cents": cents, "agent_id": agent_id,
                "to_agent_id": to_agent_id, "memo": memo, "balance_cents": balance}

    @app.route("POST", "/revoke")
    def revoke(req):
        body = req.json()
        agent_id = text(body, "agent_id", max_len=64)
        revoked = boolean(body, "revoked")
        with store.tx() as c:
            agent = ledger.agent(c, agent_id)
            ledger.require_agent_sig(req, agent)
            c.run("UPDATE agents SET revoked = ? WHERE agent_id = ?", (1 if revoked else 0, agent_id))
        return {"agent_id": agent_id, "revoked": revoked}

    @app.route("POST", "/holds")
    def create_hold(req):
        body = req.json()
        agent_id = text(body, "agent_id", max_len=64)
        to_agent_id = text(body, "to_agent_id", max_len=64)
        quoted = integer(body, "cents", minimum=1, maximum=10**10)
        memo = text(body, "memo", required=False, max_len=280, allow_empty=True) or ""
        ttl = integer(body, "ttl_seconds", required=False, minimum=1, maximum=HOLD_TTL_MAX_S) or HOLD_TTL_MAX_S
        held = math.ceil(quoted * HOLD_FACTOR_PCT / 100)
        with store.tx() as c:
            expire_holds(c)
            payer = ledger.agent(c, agent_id)
            ledger.require_agent_sig(req, payer, allow_operator=True)
            payee = ledger.agent(c, to_agent_id)
            ledger.require_active(payer)
            ledger.require_active(payee)
            ledger.require_spendable(c, payer, held)
            hold_id, at = new_id("hd_", 8), now_ms()
            c.run("INSERT INTO holds (hold_id, agent_id, to_agent_id, quoted_cents, held_cents, memo, status,"
                  " created_at, expires_at) VALUES (?,?,?,?,?,?,'open',?,?)",
                  (hold_id, agent_id, to_agent_id, quoted, held, memo, at, at + ttl * 1000))
            hold = c.one("SELECT * FROM holds WHERE hold_id = ?", (hold_id,))
        return 201, hold

    def open_hold(c, req, hold_id):
        expire_holds(c)
        hold = c.one("SELECT * FROM holds WHERE hold_id = ?", (hold_id,))
        if hold is None:
            raise not_found("unknown hold")
        payer = ledger.agent(c, hold["agent_id"])
        ledger.require_agent_sig(req, payer, allow_operator=True)
        if hold["status"] != "open":
            raise ApiError(409, f"hold is not open ({hold['status']})")
        return hold, payer

    @app.route("POST", "/holds/(?P<hold_id>[^/]+)/settle")
    def settle(req):
        body = req.json()
        actual = integer(body, "actual_cents", minimum=0, maximum=10**10)
        fee = integer(body, "fee_cents", required=False, minimum=0, maximum=10**10) or 0
        fee_to = text(body, "fee_to_agent_id", required=fee > 0, max_len=64)
        with store.tx() as c:
            hold, payer = open_hold(c, req, req.params["hold_id"])
            if actual + fee > hold["held_cents"]:
                raise ApiError(409, f"settlement {actual + fee} exceeds the hold of {hold['held_cents']} cents")
            ledger.require_active(payer)
            payee = ledger.agent(c, hold["to_agent_id"])
            ledger.require_active(payee)
            c.run("UPDATE holds SET status = 'settled' WHERE hold_id = ?", (hold["hold_id"],))
            move(c, payer["agent_id"], payee["agent_id"], actual)
            receipt_id = add_receipt(c, "settle", payer["agent_id"], payee["agent_id"], actual, hold["memo"],
                                     actual=actual, hold_id=hold["hold_id"])
            if fee > 0:
                fee_agent = ledger.agent(c, fee_to)
                move(c, payer["agent_id"], fee_agent["agent_id"], fee)
                add_receipt(c, "fee", payer["agent_id"], fee_agent["agent_id"], fee, "gateway fee",
                            hold_id=hold["hold_id"])
        return {"hold_id": hold["hold_id"], "status": "settled", "actual_cents": actual, "fee_cents": fee,
                "released_cents": hold["held_cents"] - actual - fee, "receipt_id": receipt_id}

    @app.route("POST", "/holds/(?P<hold_id>[^/]+)/release")
    def release(req):
        with store.tx() as c:
            hold, _ = open_hold(c, req, req.params["hold_id"])
            c.run("UPDATE holds SET status = 'released' WHERE hold_id = ?", (hold["hold_id"],))
        return {"hold_id": hold["hold_id"], "status": "released"}

    return app


def main():
    parser = base_parser("tallyd stand-in: the ledger daemon", 8823)
    parser.add_argument("--operator-secret-file", help="file holding the gateway operator secret")
    parser.add_argument("--keyserver", help="relay URL whose keyserver proves reclaims of agents without a key")
    args = parser.parse_args()
    serve(build(args), args.port)


if __name__ == "__main__":
    main()

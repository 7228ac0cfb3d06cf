#!/usr/bin/python3
"""veskx stand-in: a constant-product exchange with two pools and PAPER legs.

Pool "vaud" trades VESKS against vAUD (an operator-minted AUD claim), pool "wbtc" trades VESKS
against wrapped satoshis (placeholder custody: no bitcoin is held anywhere). The 0.3 % fee is
taken from the input and stays in the pool, so the reserves' product k never decreases.
Balances live on the exchange's own sub-ledger; VESKS arrive by a ledger transfer to the
escrow agent, shown here as its receipt. Every write is signed by the identity's Ed25519 key.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from svc_auth import SEEN_SCHEMA, hmac_ok, new_id, read_secret_file, remember_signature, verify_identity  # noqa: E402,E501
from svc_gateway import Gateway, compact  # noqa: E402
from svc_http import ApiError, App, bad_request, base_parser, handle, integer, not_found, serve, text  # noqa: E402
from svc_store import Store, now_ms  # noqa: E402

FEE_BPS = 30
ESCROW_HANDLE = "veskx.escrow"
OPERATOR = "veskx-operator"
MAX_AMOUNT = 10**12
WRAP_MAX = 100_000_000
POOLS = {
    "vaud": {"pair": "VESKS/vAUD", "other": "vaud", "seed": (1_000_000, 1_000_000)},
    "wbtc": {"pair": "VESKS/wBTC", "other": "wbtc", "seed": (1_500_000, 10_000_000)},
}
BALANCE_COLUMN = {"vesks": "vesks_cents", "vaud": "vaud_cents", "wbtc": "wbtc_sats"}

SCHEMA = """
CREATE TABLE IF NOT EXISTS pools (
  pool_id TEXT PRIMARY KEY, reserve_vesks INTEGER NOT NULL CHECK (reserve_vesks > 0),
  reserve_other INTEGER NOT NULL CHECK (reserve_other > 0), swaps INTEGER NOT NULL DEFAULT 0,
  lp_total INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS balances (
  handle TEXT PRIMARY KEY, vesks_cents INTEGER NOT NULL DEFAULT 0 CHECK (vesks_cents >= 0),
  vaud_cents INTEGER NOT NULL DEFAULT 0 CHECK (vaud_cents >= 0),
  wbtc_sats INTEGER NOT NULL DEFAULT 0 CHECK (wbtc_sats >= 0),
  lp_shares INTEGER NOT NULL DEFAULT 0, wbtc_lp_shares INTEGER NOT NULL DEFAULT 0,
  pending_unwrap_sats INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS trades (seq INTEGER PRIMARY KEY AUTOINCREMENT, trade_id TEXT UNIQUE NOT NULL,
  record TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS deposits (receipt_id TEXT PRIMARY KEY, handle TEXT NOT NULL, cents INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
""" + SEEN_SCHEMA


def amount_out(reserve_in, reserve_out, amount, fee_bps=FEE_BPS):
    """Exact-in constant product with the fee kept in the pool; rounds against the trader."""
    net = amount * (10_000 - fee_bps)
    return (reserve_out * net) // (reserve_in * 10_000 + net)


def route(in_asset, pool):
    """(pool id, output asset) for an input asset and the venue asked for."""
    pool = (pool or "").strip().lower()
    if pool and pool not in POOLS:
        raise not_found(f"pool {pool} does not exist")
    if in_asset == "vesks":
        pool_id = pool or "vaud"
        return pool_id, POOLS[pool_id]["other"]
    if in_asset in ("vaud", "wbtc"):
        if pool and pool != in_asset:
            raise bad_request(f"{in_asset} trades only in the {in_asset} pool")
        return in_asset, "vesks"
    raise bad_request(f"unknown asset {in_asset}")


def add_trade(c, record):
    record = dict(record, trade_id=record.get("trade_id") or new_id("tr_"), at=now_ms())
    c.run("INSERT INTO trades (trade_id, record) VALUES (?, ?)", (record["trade_id"], json.dumps(record)))
    return record


def balance_row(c, who):
    c.run("INSERT OR IGNORE INTO balances (handle) VALUES (?)", (who,))
    return c.one("SELECT * FROM balances WHERE handle = ?", (who,))


def seed(c):
    for pool_id, spec in POOLS.items():
        vesks, other = spec["seed"]
        c.run("INSERT INTO pools (pool_id, reserve_vesks, reserve_other, lp_total) VALUES (?,?,?,?)",
              (pool_id, vesks, other, vesks))
        column = "lp_shares" if pool_id == "vaud" else "wbtc_lp_shares"
        balance_row(c, OPERATOR)
        c.run(f"UPDATE balances SET {column} = {column} + ? WHERE handle = ?", (vesks, OPERATOR))
        if pool_id == "vaud":
            add_trade(c, {"kind": "vaud_mint", "cents": other, "to": "pool " + spec["pair"]})
        add_trade(c, {"kind": "pool_seed", "pool": spec["pair"], "vesks_cents": vesks,
                      "vaud_cents": other if pool_id == "vaud" else 0,
                      "wbtc_sats": other if pool_id == "wbtc" else 0})


def pool_view(c, pool_id):
    spec = POOLS[pool_id]
    row = c.one("SELECT * FROM pools WHERE pool_id = ?", (pool_id,))
    view = {"pool_id": pool_id, "exists": row is not None, "pair": spec["pair"], "fee_bps": FEE_BPS}
    if row is None:
        return view
    view.update({"reserve_vesks_cents": row["reserve_vesks"], "k": row["reserve_vesks"] * row["reserve_other"],
                 "swaps": row["swaps"], "lp_total": row["lp_total"]})
    if pool_id == "vaud":
        view["reserve_vaud_cents"] = row["reserve_other"]
        view["price_vaud_per_vesks"] = round(row["reserve_other"] / row["reserve_vesks"], 4)
    else:
        view["reserve_wbtc_sats"] = row["reserve_other"]
        view["price_vesks_cents_per_10k_sats"] = round(row["reserve_vesks"] * 10_000 / row["reserve_other"])
    return view


def quote_on(row, in_asset, amount):
    reserve_in, reserve_out = ((row["reserve_vesks"], row["reserve_other"]) if in_asset == "vesks"
                               else (row["reserve_other"], row["reserve_vesks"]))
    out = amount_out(reserve_in, reserve_out, amount)
    spot = reserve_out / reserve_in
    impact = round(max(0.0, 1 - (out / amount) / spot) * 100, 2) if amount else 0.0
    return out, impact


def build(args):
    store = Store(args.state, "exchange.sqlite", SCHEMA)
    if store.created and not args.no_seed:
        with store.tx() as c:
            seed(c)
    operator_secret = read_secret_file(args.operator_secret_file)
    gateway = Gateway(args.ledger, args.chain, operator_secret)
    app = App("veskx")
    app.quiet = args.quiet

    def escrow_agent(create):
        with store.read() as c:
            row = c.one("SELECT value FROM meta WHERE key = 'escrow_agent_id'")
        if row or not create:
            return row["value"] if row else None
        agent_id = gateway.ensure_agent(ESCROW_HANDLE, "veskx escrow")
        with store.tx() as c:
            c.run("INSERT OR REPLACE INTO meta (key, value) VALUES ('escrow_agent_id', ?)", (agent_id,))
        return agent_id

    def signed(req, action):
        body = req.json()
        who = handle(body, "handle")
        verify_identity(args.keyserver, body, who, action)
        return body, who

    def anchor_trade(record):
        """Best effort: a trade stands even when the chain is down; it just carries no anchor."""
        try:
            tx, _ = gateway.anchor(compact(record), f"veskx:{record['trade_id']}", timeout=3)
        except ApiError:
            return record
        record = dict(record, anchor_tx=tx)
        with store.tx() as c:
            c.run("UPDATE trades SET record = ? WHERE trade_id = ?", (json.dumps(record), record["trade_id"]))
        return record

    @app.route("GET", "/health")
    def health(_req):
        return {"ok": True, "service": "veskx", "phase": "PAPER"}

    @app.route("GET", "/status")
    def status(_req):
        try:
            escrow = escrow_agent(create=True)
        except ApiError:
            escrow = None  # the ledger is down; the pools still show
        with store.read() as c:
            trades = [json.loads(r["record"]) for r in c.all("SELECT record FROM (SELECT * FROM trades"
                                                              " ORDER BY seq DESC LIMIT 50) ORDER BY seq")]
            return {"info": {"service": "veskx exchange", "phase": "PAPER", "escrow_agent_id": escrow or "?"},
                    "pool": pool_view(c, "vaud"), "pool2": pool_view(c, "wbtc"), "trades": trades}

    @app.route("GET", "/quote")
    def quote(req):
        in_asset = (req.arg("in_asset") or "").strip().lower()
        raw_amount = (req.arg("amount") or "").strip()
        if not raw_amount.lstrip("-").isdigit():
            raise bad_request("amount must be an integer")
        amount = int(raw_amount)
        if amount <= 0:
            raise bad_request("amount must be positive")
        if amount > MAX_AMOUNT:
            raise bad_request("amount too large")
        pool_id, out_asset = route(in_asset, req.arg("pool"))
        with store.read() as c:
            row = c.one("SELECT * FROM pools WHERE pool_id = ?", (pool_id,))
        if row is None:
            raise not_found(f"pool {pool_id} does not exist")
        out, impact = quote_on(row, in_asset, amount)
        return {"in_asset": in_asset, "amount": amount, "pool": pool_id, "out": out,
                "out_cents": out if out_asset != "wbtc" else None, "out_asset": out_asset,
                "fee_x10": round(amount * FEE_BPS / 1000), "price_impact_pct": impact,
                "slippage_warning": impact > 2.0, "computed": "x·y=k, fee 0.3% on input",
                "min_out_suggested": out * 98 // 100}

    @app.route("POST", "/balances")
    def balances(req):
        _, who = signed(req, "balances")
        with store.tx() as c:
            remember_signature(c, req.json()["sig"], now_ms())
            row = balance_row(c, who)
        return row

    @app.route("POST", "/swap")
    def swap(req):
        body, who = signed(req, "swap")
        in_asset = text(body, "in_asset", max_len=16).strip().lower()
        amount = integer(body, "amount", minimum=1, maximum=MAX_AMOUNT)
        min_out = integer(body, "min_out", required=False, minimum=0, maximum=MAX_AMOUNT) or 0
        pool_id, out_asset = route(in_asset, text(body, "pool", required=False, max_len=16, allow_empty=True))
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            row = c.one("SELECT * FROM pools WHERE pool_id = ?", (pool_id,))
            if row is None:
                raise not_found(f"pool {pool_id} does not exist")
            bal = balance_row(c, who)
            if bal[BALANCE_COLUMN[in_asset]] < amount:
                raise ApiError(409, f"insufficient {in_asset} balance: have {bal[BALANCE_COLUMN[in_asset]]}")
            out, _ = quote_on(row, in_asset, amount)
            record = {"kind": "swap", "handle": who, "pool": POOLS[pool_id]["pair"], "in_asset": in_asset,
                      "amount_in": amount, "out_asset": out_asset, "out": out,
                      "in_cents": amount if in_asset != "wbtc" else None,
                      "out_cents": out if out_asset != "wbtc" else None}
            if out <= 0 or out < min_out:
                # Nothing moves: the input stays on the sub-ledger (re-credited) and the journal says so.
                record = add_trade(c, dict(record, status="reverted", min_out=min_out))
                return {"status": "reverted", "trade_id": record["trade_id"], "out": 0, "out_asset": out_asset,
                        "out_cents": 0, "min_out": min_out, "quoted_out": out}
            if in_asset == "vesks":
                c.run("UPDATE pools SET reserve_vesks = reserve_vesks + ?, reserve_other = reserve_other - ?,"
                      " swaps = swaps + 1 WHERE pool_id = ?", (amount, out, pool_id))
            else:
                c.run("UPDATE pools SET reserve_other = reserve_other + ?, reserve_vesks = reserve_vesks - ?,"
                      " swaps = swaps + 1 WHERE pool_id = ?", (amount, out, pool_id))
            c.run(f"UPDATE balances SET {BALANCE_COLUMN[in_asset]} = {BALANCE_COLUMN[in_asset]} - ?,"
                  f" {BALANCE_COLUMN[out_asset]} = {BALANCE_COLUMN[out_asset]} + ? WHERE handle = ?",
                  (amount, out, who))
            record = add_trade(c, dict(record, status="filled"))
        record = anchor_trade(record)
        return {"status": "filled", "trade_id": record["trade_id"], "out": out, "out_asset": out_asset,
                "out_cents": record["out_cents"], "anchor_tx": record.get("anchor_tx")}

    @app.route("POST", "/wrap")
    def wrap(req):
        body, who = signed(req, "wrap")
        sats = integer(body, "sats", minimum=1, maximum=WRAP_MAX)
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            balance_row(c, who)
            c.run("UPDATE balances SET wbtc_sats = wbtc_sats + ? WHERE handle = ?", (sats, who))
            record = add_trade(c, {"kind": "wrap", "handle": who, "sats": sats, "status": "paper"})
            total = c.scalar("SELECT wbtc_sats FROM balances WHERE handle = ?", (who,))
        return {"proof": "proof:paper:" + record["trade_id"], "wbtc_sats": total, "trade_id": record["trade_id"]}

    @app.route("POST", "/unwrap")
    def unwrap(req):
        body, who = signed(req, "unwrap")
        sats = integer(body, "sats", minimum=1, maximum=WRAP_MAX)
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            if balance_row(c, who)["wbtc_sats"] < sats:
                raise ApiError(409, "insufficient wbtc balance")
            c.run("UPDATE balances SET wbtc_sats = wbtc_sats - ?, pending_unwrap_sats = pending_unwrap_sats + ?"
                  " WHERE handle = ?", (sats, sats, who))
            record = add_trade(c, {"kind": "unwrap", "handle": who, "sats": sats, "status": "queued"})
            pending = c.scalar("SELECT pending_unwrap_sats FROM balances WHERE handle = ?", (who,))
        return {"status": "queued", "pending_unwrap_sats": pending, "trade_id": record["trade_id"]}

    @app.route("POST", "/deposit")
    def deposit(req):
        body, who = signed(req, "deposit")
        receipt_id = text(body, "receipt_id", max_len=64)
        escrow = escrow_agent(create=True)
        receipt = gateway.ledger("GET", f"/receipts/{receipt_id}")
        agent = gateway.agent_for_handle(who)
        if receipt.get("kind") != "transfer" or not agent or receipt.get("agent_id") != agent \
                or receipt.get("to_agent_id") != escrow:
            raise ApiError(402, "receipt is not a transfer from your agent to the escrow agent")
        cents = receipt.get("cents")
        with store.tx() as c:
            remember_signature(c, body["sig"], now_ms())
            if c.one("SELECT 1 AS x FROM deposits WHERE receipt_id = ?", (receipt_id,)):
                raise ApiError(409, "receipt already credited")
            c.run("INSERT INTO deposits (receipt_id, handle, cents) VALUES (?,?,?)", (receipt_id, who, cents))
            balance_row(c, who)
            c.run("UPDATE balances SET vesks_cents = vesks_cents + ? WHERE handle = ?", (cents, who))
            record = add_trade(c, {"kind": "deposit", "handle": who, "cents": cents, "status": "credited"})
            total = c.scalar("SELECT vesks_cents FROM balances WHERE handle = ?", (who,))
        return {"vesks_cents": total, "credited_cents": cents, "trade_id": record["trade_id"]}

    @app.route("POST", "/admin/mint-vaud")
    def mint_vaud(req):
        if not hmac_ok(operator_secret, req.raw_body, req.headers.get("X-Operator-Sig")):
            raise ApiError(401, "operator signature required")
        body = req.json()
        who = handle(body, "handle")
        cents = integer(body, "cents", minimum=1, maximum=MAX_AMOUNT)
        with store.tx() as c:
            balance_row(c, who)
            c.run("UPDATE balances SET vaud_cents = vaud_cents + ? WHERE handle = ?", (cents, who))
            record = add_trade(c, {"kind": "vaud_mint", "cents": cents, "to": who})
        return {"vaud_cents": cents, "to": who, "trade_id": record["trade_id"]}

    return app


def main():
    parser = base_parser("veskx stand-in: the exchange venue", 8843)
    parser.add_argument("--ledger", default="http://127.0.0.1:8823")
    parser.add_argument("--chain", default="http://127.0.0.1:9000")
    parser.add_argument("--keyserver", default="http://127.0.0.1:8830")
    parser.add_argument("--operator-secret-file")
    args = parser.parse_args()
    serve(build(args), args.port)


if __name__ == "__main__":
    main()

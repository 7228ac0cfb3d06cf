#!/usr/bin/env python3
"""veskx_client: the command-line client of the veskx exchange venue (PAPER legs).

  status
  quote --in_asset A --amount N [--pool P]
  swap --in_asset A --amount N [--min_out M] [--pool P] --as ME
  balances --as ME
  wrap --sats N --as ME
  unwrap --sats N --as ME
  deposit --cents N --as ME

Every answer is one JSON value on stdout; a failure is {"error": "…"} with exit code 1, with
"kind": "unreachable" added when a call that moves nothing could not reach the venue.
Writes are signed with the identity's Ed25519 key. A VESKS swap larger than the exchange
balance first deposits the shortfall from the identity's tallyd wallet to the escrow agent.
"""
import argparse
import json
import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, str(HERE.parent / "veskchat"))
try:
    from vclib import identity, keys, ledger, net, pins  # noqa: E402
    from vclib.session import ToolError  # noqa: E402
except ImportError as exc:
    print(json.dumps({"error": f"veskchat library not found beside {HERE} ({exc})"}))
    sys.exit(2)


READ_ONLY = frozenset({"status", "quote", "balances"})


def venue() -> str:
    return (os.environ.get("VESKX_URL") or net.DEFAULT_EXCHANGE).rstrip("/")


def me(handle) -> dict:
    if not handle:
        raise ToolError("no identity — pass --as HANDLE")
    return identity.require_unsealed(identity.load(identity.check_handle(handle.strip().lstrip("@"))))


def signed_post(ident: dict, path: str, action: str, **members) -> dict:
    body = net.signed_body(ident, action, handle=ident["handle"], **members)
    return net.call("POST", f"{venue()}{path}", body, timeout=60)


def deposit(ident: dict, cents: int) -> dict:
    escrow = (net.call("GET", f"{venue()}/status").get("info") or {}).get("escrow_agent_id")
    if not escrow or escrow == "?":
        raise ToolError("the exchange has no escrow agent at the ledger yet — deposits are unavailable")
    tallyd = (ident.get("tallyd") or {}).get("url") or os.environ.get("VESKCHAT_TALLYD") or net.DEFAULT_TALLYD
    paid = ledger.transfer(tallyd, ident, escrow, cents, f"veskx deposit @{ident['handle']}")
    return signed_post(ident, "/deposit", "deposit", receipt_id=paid["receipt_id"])


def cmd_status(_a):
    return net.call("GET", f"{venue()}/status")


def cmd_quote(a):
    q = f"in_asset={net.quote(a.in_asset)}&amount={a.amount}" + (f"&pool={net.quote(a.pool)}" if a.pool else "")
    return net.call("GET", f"{venue()}/quote?{q}")


def cmd_swap(a):
    ident = me(a.as_handle)
    if a.amount < 1:
        raise ToolError("amount must be positive")
    if a.in_asset == "vesks":
        have = signed_post(ident, "/balances", "balances").get("vesks_cents", 0)
        if have < a.amount:
            deposit(ident, a.amount - have)
    members = {"in_asset": a.in_asset, "amount": a.amount}
    if a.min_out is not None and a.min_out > 0:
        members["min_out"] = a.min_out
    if a.pool:
        members["pool"] = a.pool
    return signed_post(ident, "/swap", "swap", **members)


def cmd_balances(a):
    return signed_post(me(a.as_handle), "/balances", "balances")


def cmd_wrap(a):
    if a.sats < 1:
        raise ToolError("sats must be positive")
    return signed_post(me(a.as_handle), "/wrap", "wrap", sats=a.sats)


def cmd_unwrap(a):
    if a.sats < 1:
        raise ToolError("sats must be positive")
    return signed_post(me(a.as_handle), "/unwrap", "unwrap", sats=a.sats)


def cmd_deposit(a):
    if a.cents < 1:
        raise ToolError("cents must be positive")
    return deposit(me(a.as_handle), a.cents)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(prog="veskx_client.py", description="veskx exchange client (PAPER legs)")
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("status", help="pools, venue info and the trade journal")
    p = sub.add_parser("quote", help="quote an exact-in swap")
    p.add_argument("--in_asset", required=True, type=str.lower)
    p.add_argument("--amount", required=True, type=int)
    p.add_argument("--pool", type=str.lower)
    p = sub.add_parser("swap", help="execute an exact-in swap (reverted under --min_out)")
    p.add_argument("--in_asset", required=True, type=str.lower)
    p.add_argument("--amount", required=True, type=int)
    p.add_argument("--min_out", type=int)
    p.add_argument("--pool", type=str.lower)
    p.add_argument("--as", dest="as_handle")
    p = sub.add_parser("balances", help="my exchange sub-ledger")
    p.add_argument("--as", dest="as_handle")
    for name, unit in (("wrap", "sats"), ("unwrap", "sats"), ("deposit", "cents")):
        p = sub.add_parser(name, help=f"{name} ({unit})")
        p.add_argument(f"--{unit}", required=True, type=int)
        p.add_argument("--as", dest="as_handle")
    a = ap.parse_args(argv)
    handler = {"status": cmd_status, "quote": cmd_quote, "swap": cmd_swap, "balances": cmd_balances,
               "wrap": cmd_wrap, "unwrap": cmd_unwrap, "deposit": cmd_deposit}[a.cmd]
    try:
        print(json.dumps(handler(a), ensure_ascii=False, sort_keys=True))
        return 0
    except pins.KeySubstitution as exc:
        print(json.dumps({"error": str(exc)}))
        return 4
    except (ToolError, identity.IdentityError, keys.CryptoError, net.ServiceError) as exc:
        failure = {"error": str(exc)}
        # Only a call that moves nothing may say the venue was not reached: a swap may
        # have paid its deposit before the venue went away.
        if isinstance(exc, net.ServiceError) and exc.status == 0 and a.cmd in READ_ONLY:
            failure["kind"] = "unreachable"
        print(json.dumps(failure, ensure_ascii=False))
        return 1


if __name__ == "__main__":
    sys.exit(main())

"""The ledger daemon (tallyd): agents and HMAC-signed transfers."""
import hashlib
import hmac

from . import net
from .store import canonical


def register(tallyd: str, handle: str, ed25519_pub: str) -> dict:
    return net.call("POST", f"{net.base(tallyd)}/agents", {"handle": handle, "ed25519_pub": ed25519_pub})


def reclaim(tallyd: str, ident: dict) -> dict:
    """A fresh api secret for the existing agent, proven with the identity's Ed25519 key."""
    body = net.signed_body(ident, "reclaim", handle=ident["handle"])
    return net.call("POST", f"{net.base(tallyd)}/agents/reclaim", body)


def agent_of(tallyd: str, handle: str) -> dict:
    return net.call("GET", f"{net.base(tallyd)}/agents/by-handle/{net.quote(handle)}")


def signed_post(tallyd: str, path: str, body: dict, api_secret: str) -> dict:
    raw = canonical(body)
    sig = hmac.new(api_secret.encode(), raw, hashlib.sha256).hexdigest()
    return net.call("POST", f"{net.base(tallyd)}{path}", raw=raw, headers={"X-Sig": sig})


def transfer(tallyd: str, ident: dict, to_agent_id: str, cents: int, memo: str) -> dict:
    t = ident.get("tallyd") or {}
    if not t.get("agent_id") or not t.get("api_secret"):
        raise net.ServiceError(tallyd, 0, f"identity '{ident['handle']}' has no ledger agent secret — "
                                          "unlock the vault, or recover the identity on its first device")
    body = {"agent_id": t["agent_id"], "cents": int(cents), "memo": memo[:280], "to_agent_id": to_agent_id}
    return signed_post(tallyd, "/transfer", body, t["api_secret"])


def receipt(tallyd: str, receipt_id: str) -> dict:
    return net.call("GET", f"{net.base(tallyd)}/receipts/{net.quote(receipt_id)}")


def account(tallyd: str, agent_id: str) -> dict:
    return net.call("GET", f"{net.base(tallyd)}/account/{net.quote(agent_id)}")

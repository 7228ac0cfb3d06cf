"""A relay with its keyserver: key publication, envelope deposit and signed fetch."""
from . import keys, net
from .store import canonical


def pubkeys(relay: str, handle: str):
    """The keys published for handle, or None when the keyserver has none."""
    try:
        return net.call("GET", f"{net.base(relay)}/pubkeys/{net.quote(handle)}", timeout=6)
    except net.ServiceError as exc:
        if exc.status == 404:
            return None
        raise


def publish(relay: str, ident: dict, old_ident: dict = None) -> dict:
    body = net.signed_body(ident, "publish", handle=ident["handle"], x25519_pub=ident["x25519_pub"],
                           ed25519_pub=ident["ed25519_pub"])
    if old_ident is not None:
        unsigned = {k: v for k, v in body.items() if k != "sig"}
        body["rekey_sig"] = keys.sign(old_ident["ed25519_priv"], canonical(unsigned))
    return net.call("POST", f"{net.base(relay)}/pubkeys", body)


def ensure_published(relay: str, ident: dict) -> None:
    """Publish our keys at this relay's keyserver unless they are already there."""
    have = pubkeys(relay, ident["handle"])
    if have is None:
        publish(relay, ident)


def deposit(relay: str, to: str, envelope_text: str, sender: str, kind: str) -> dict:
    return net.call("POST", f"{net.base(relay)}/envelopes",
                    {"to": to, "envelope": envelope_text, "from": sender, "kind": kind[:32]}, timeout=20)


def fetch(relay: str, ident: dict, limit: int = 200) -> list:
    handle = ident["handle"]
    ch = net.call("POST", f"{net.base(relay)}/challenge", {"handle": handle})
    body = net.signed_body(ident, "fetch", handle=handle, challenge=ch["challenge"], limit=limit)
    got = net.call("POST", f"{net.base(relay)}/envelopes/{net.quote(handle)}/fetch", body, timeout=30)
    return got.get("envelopes") or []

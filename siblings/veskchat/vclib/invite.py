"""Signed invites: a veskchat://invite URI carrying the inviter's handle, public keys and
relay, signed with the inviter's Ed25519 key; accepting it pins those keys."""
import base64
import json
import urllib.parse

from . import identity, keys, pins
from .common import ToolError, now_ms
from .store import canonical

PREFIX = "veskchat://invite?d="


def make(ident: dict, relay: str) -> str:
    body = {"v": 1, "handle": ident["handle"], "x25519_pub": ident["x25519_pub"],
            "ed25519_pub": ident["ed25519_pub"], "relay": relay, "created_ts": now_ms()}
    data = base64.urlsafe_b64encode(canonical(keys.signed(body, ident["ed25519_priv"]))).decode().rstrip("=")
    return PREFIX + data


def parse(uri: str) -> dict:
    uri = uri.strip()
    if not uri.startswith("veskchat://invite"):
        raise ToolError("not a veskchat invite (expected veskchat://invite…)")
    query = urllib.parse.urlsplit(uri).query
    data = (urllib.parse.parse_qs(query).get("d") or [""])[0]
    try:
        inv = json.loads(base64.urlsafe_b64decode(data + "=" * (-len(data) % 4)))
    except (ValueError, TypeError):
        raise ToolError("invite is damaged (cannot decode)") from None
    if not isinstance(inv, dict) or not all(isinstance(inv.get(k), str) for k in
                                            ("handle", "x25519_pub", "ed25519_pub")):
        raise ToolError("invite is damaged (members missing)")
    identity.check_handle(inv["handle"])
    if not keys.signature_ok(inv, inv["ed25519_pub"]):
        raise ToolError("invite signature does not verify — refused")
    return inv


def write_qr(uri: str, out_path: str) -> None:
    from .deps import need
    qrcode = need("qrcode")
    img = qrcode.make(uri, box_size=6, border=2)
    with open(out_path, "wb") as f:
        img.save(f)


def accept(ident: dict, uri: str, force: bool, relay: str) -> dict:
    inv = parse(uri)
    peer = inv["handle"]
    if peer == ident["handle"]:
        raise ToolError("that's your own invite")
    offered = pins.key_pair(inv)
    current = pins.pinned(ident, peer)
    if current is not None and current[0] != offered and not force:
        raise ToolError(f"a DIFFERENT key is already pinned for '{peer}' — verify the fingerprint "
                        "out of band, then accept --force to re-key")
    rec = pins.write_pin_file(ident["handle"], peer, offered, "invite", inv.get("relay") or relay,
                              inv.get("created_ts"))
    if current is not None and current[1] != "invite" and current[0] != offered:
        fresh = identity.load(ident["handle"])
        fresh_pins = dict(fresh.get("pins") or {})
        fresh_pins.pop(peer, None)
        fresh["pins"] = fresh_pins
        identity.save(fresh)
    return rec

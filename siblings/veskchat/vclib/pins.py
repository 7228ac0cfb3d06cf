"""Contact pins: pin files (data/pinned/<me>/<peer>.json, shared with the wallet host) and
first-contact pins kept inside the identity file."""
import time

from . import identity, keys
from .store import data_path, read_json, write_json


class KeySubstitution(Exception):
    def __init__(self, peer: str):
        super().__init__(f"KEY SUBSTITUTION DETECTED for pinned peer '{peer}'")
        self.peer = peer


def pin_path(me: str, peer: str) -> str:
    return data_path("pinned", me, f"{peer}.json")


def key_pair(obj) -> dict:
    obj = obj if isinstance(obj, dict) else {}
    return {"x25519_pub": obj.get("x25519_pub") or "", "ed25519_pub": obj.get("ed25519_pub") or ""}


def pinned(ident: dict, peer: str):
    """(keys, source) of the pin for peer, the pin file first; None when unpinned."""
    pf = read_json(pin_path(ident["handle"], peer))
    if isinstance(pf, dict) and pf.get("x25519_pub") and pf.get("ed25519_pub"):
        return key_pair(pf), pf.get("source") or "invite"
    ip = (ident.get("pins") or {}).get(peer)
    if isinstance(ip, dict) and ip.get("x25519_pub") and ip.get("ed25519_pub"):
        return key_pair(ip), ip.get("source") or "tofu"
    return None


def pin_first_contact(ident: dict, peer: str, offered: dict) -> None:
    fresh = identity.load(ident["handle"])  # re-read: another run may have pinned meanwhile
    pins = dict(fresh.get("pins") or {})
    pins[peer] = dict(key_pair(offered), source="tofu", pinned_at=int(time.time() * 1000))
    fresh["pins"] = pins
    identity.save(fresh)
    ident["pins"] = pins


def write_pin_file(me: str, peer: str, offered: dict, source: str, relay: str, created_ts) -> dict:
    kp = key_pair(offered)
    record = {"v": 1, "handle": peer, "x25519_pub": kp["x25519_pub"], "ed25519_pub": kp["ed25519_pub"],
              "fingerprint": keys.fingerprint(peer, kp["x25519_pub"], kp["ed25519_pub"]),
              "source": source, "relay": relay, "invite_created_ts": created_ts,
              "accepted_at": int(time.time() * 1000), "accepted_by": me}
    write_json(pin_path(me, peer), record)
    return record

"""Anchoring a conversation: the Merkle root of its chained messages on the anchor chain,
and checking a conversation against its last anchor."""
import hashlib

from . import history, net
from .common import ToolError, now_ms


def merkle_root(leaves: list) -> str:
    level = [bytes.fromhex(h) for h in leaves]
    if not level:
        return hashlib.sha256(b"").hexdigest()
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [hashlib.sha256(level[i] + level[i + 1]).digest() for i in range(0, len(level), 2)]
    return level[0].hex()


def label(h: dict, count: int) -> str:
    return f"veskchat-convo:{h['convo_id']}:{count}"


def anchor(me: str, peer: str) -> dict:
    h = history.load(me, peer)
    count = len(h["msgs"])
    if count == 0:
        raise ToolError(f"no messages with @{peer} to anchor")
    if history.verify_chain(h["msgs"]) != count:
        raise ToolError("local history chain is broken — refusing to anchor it")
    root = merkle_root([m["h"] for m in h["msgs"]])
    got = net.call("POST", f"{net.chain_url()}/anchors", {"hash": root, "label": label(h, count)}, timeout=60)
    rec = {"count": count, "root": root, "tx": got["tx"], "height": got.get("height"), "at": now_ms()}
    with history.locked(me):
        fresh = history.load(me, peer)
        fresh["anchors"].append(rec)
        history.save(me, fresh)
    return rec


def verify(me: str, peer: str) -> tuple:
    """(ok, text) for the conversation against its last anchor."""
    h = history.load(me, peer)
    if not h["anchors"]:
        return False, f"✘ no anchor yet for the conversation with @{peer} — run anchor first"
    last = h["anchors"][-1]
    count = int(last["count"])
    try:
        on_chain = net.call("GET", f"{net.chain_url()}/anchors/{net.quote(last['tx'])}", timeout=30)
    except net.ServiceError as exc:
        return False, f"✘ anchor {last['tx']} not readable on chain: {exc}"
    if on_chain.get("label") != label(h, count):
        return False, f"✘ anchor {last['tx']} is for another conversation or count"
    msgs = h["msgs"][:count]
    intact = history.verify_chain(msgs)
    if len(msgs) < count or intact != count:
        return False, f"✘ local history chain broken at message #{intact + 1} — does not match anchor"
    root = merkle_root([m["h"] for m in msgs])
    if root != on_chain.get("hash"):
        return False, f"✘ Merkle root {root[:16]}… differs from anchored {str(on_chain.get('hash'))[:16]}…"
    return True, (f"✔ conversation verified — {count} msgs match anchor tx {last['tx']} "
                  f"(root {root[:16]}…, height {on_chain.get('height')})")

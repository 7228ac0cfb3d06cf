#!/usr/bin/env python3
"""dovovud: paid locked content (veskpub) on the rerozoz social server.

  listings --json [--as ME]
  buy-unlock LISTING_ID --as ME --out DIR      pay through the ledger, fetch, decrypt, verify
  send-locked TO PATH --price-cents N [--public] --as ME [--title T] [--preview FILE]

The seller encrypts the content with a fresh AES-256-GCM key; the server keeps the key in
escrow and releases it to a buyer who shows a ledger transfer of the price to the seller
(memo "unlock:<listing id>"). The buyer is told through a sealed chat message.
"""
import argparse
import base64
import hashlib
import os
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree free of caches
import pubkit  # noqa: E402
from pubkit import ToolError, emit, net, social_url
from vclib import files, history, keys, ledger  # noqa: E402
from vclib.session import Session, now_ms  # noqa: E402
from vclib.store import data_dir, read_json, write_bytes, write_json  # noqa: E402

MAX_BYTES = 8 * 1024 * 1024


def tallyd_of(ident: dict) -> str:
    return ((ident.get("tallyd") or {}).get("url") or os.environ.get("VESKCHAT_TALLYD") or net.DEFAULT_TALLYD)


def cmd_listings(a) -> int:
    url = f"{social_url()}/listings"
    emit(net.call("GET", url))
    return 0


def find_listing(listing_id: str) -> dict:
    for item in net.call("GET", f"{social_url()}/listings").get("listings", []):
        if item.get("listing_id") == listing_id:
            return item
    raise ToolError(f"no listing {listing_id} on {social_url()}")


def cmd_buy_unlock(a) -> int:
    ident = pubkit.load_identity(a.as_handle)
    lid = a.listing_id.strip()
    if not lid or len(lid.encode()) > 128:
        raise ToolError("bad listing id")
    listing = find_listing(lid)
    seller = listing.get("seller_handle")
    if seller == ident["handle"]:
        raise ToolError("that's your own listing")
    # a payment whose unlock failed is kept and reused, so a retry never pays twice
    pending_path = data_dir() / "pending_unlocks" / ident["handle"] / f"{lid}.json"
    paid = read_json(pending_path)
    if not isinstance(paid, dict) or not paid.get("receipt_id"):
        tallyd = tallyd_of(ident)
        seller_agent = ledger.agent_of(tallyd, seller)["agent_id"]
        paid = ledger.transfer(tallyd, ident, seller_agent, int(listing["price_cents"]), f"unlock:{lid}")
        write_json(pending_path, {"receipt_id": paid["receipt_id"], "listing_id": lid}, private=True)
        print(f"⚡ paid {int(listing['price_cents']) / 100:.2f} B-VESKS to @{seller} · receipt {paid['receipt_id']}")
    else:
        print(f"reusing the earlier payment {paid['receipt_id']} for {lid}")
    body = net.signed_body(ident, "unlock", buyer_handle=ident["handle"], listing_id=lid,
                           receipt_id=paid["receipt_id"])
    got = net.call("POST", f"{social_url()}/listings/{net.quote(lid)}/unlock", body, timeout=60)
    try:
        blob = base64.b64decode(got["ciphertext"])
        key_b64, tag, name_b64 = (str(got["content_key"]).split(":") + ["", ""])[:3]
        file_name = base64.urlsafe_b64decode(name_b64.encode()).decode() if name_b64 else ""
        plain = keys.AESGCM(base64.b64decode(key_b64)).decrypt(blob[:12], blob[12:], tag.encode())
    except Exception as exc:  # any malformed answer is the server's fault, reported plainly
        raise ToolError(f"paid (receipt {paid['receipt_id']}) but the content does not decrypt: "
                        f"{type(exc).__name__}") from None
    digest = hashlib.sha256(plain).hexdigest()
    if digest != got.get("sha256"):
        raise ToolError(f"paid (receipt {paid['receipt_id']}) but the content's sha256 does not match")
    out_dir = Path(a.out).resolve()
    # the seller's file name travels inside the escrowed key text, so the type survives the sale
    target = out_dir / files.safe_name(file_name or got.get("title") or listing.get("title") or lid)
    if target.name == "_index.json":
        target = out_dir / f"{lid}.bin"
    write_bytes(target, plain)
    record_unlock(ident["handle"], out_dir, target, plain, digest, seller, lid)
    pending_path.unlink(missing_ok=True)
    print(f"✔ UNLOCKED {lid} → {target}")
    return 0


def record_unlock(me: str, out_dir: Path, target: Path, plain: bytes, digest: str, seller: str, lid: str) -> None:
    """Bought content joins the received-files index, so the Files tab lists it."""
    anchor = {"tx": None, "error": None}
    try:
        anchor["tx"] = net.call("POST", f"{net.chain_url()}/anchors",
                                {"hash": digest, "label": f"veskpub-unlock:{lid}"}).get("tx")
    except net.ServiceError as exc:
        anchor["error"] = str(exc)
    with history.locked(me):
        idx_path = out_dir / "_index.json"
        idx = read_json(idx_path, {})
        idx = idx if isinstance(idx, dict) else {}
        idx["fid_" + digest[:16]] = {"name": target.name, "size": len(plain), "sha256": digest, "from": seller,
                                     "received_at": now_ms(), "path": str(target), "anchor": anchor,
                                     "listing_id": lid}
        write_json(idx_path, idx)


def cmd_send_locked(a) -> int:
    if a.price_cents < 1:
        raise ToolError("price must be positive")
    path = Path(a.path)
    if not path.is_file():
        raise ToolError(f"no such file: {a.path}")
    plain = path.read_bytes()
    if len(plain) > MAX_BYTES:
        raise ToolError(f"file too big: {len(plain)} bytes > 8 MiB")
    sess = Session(a.as_handle.lstrip("@") if a.as_handle else "", [])
    to = a.to.strip().lstrip("@").lower()
    pk = sess.peer_keys(to)  # a changed buyer key stops the sale before anything is published
    title = (a.title or "").strip() or path.name
    preview = Path(a.preview).read_text(encoding="utf-8", errors="replace").strip()[:500] if a.preview else None
    key = os.urandom(32)
    nonce = os.urandom(12)
    # the listing id is not known before the upload, so the AAD binds a per-sale tag instead
    tag = "lst-" + nonce.hex()
    blob = nonce + keys.AESGCM(key).encrypt(nonce, plain, tag.encode())
    body = net.signed_body(sess.ident, "list", seller_handle=sess.me, title=title, price_cents=a.price_cents,
                           preview_text=preview, ciphertext=base64.b64encode(blob).decode(),
                           content_key=":".join([base64.b64encode(key).decode(), tag,
                                                 base64.urlsafe_b64encode(path.name.encode()).decode()]),
                           sha256=hashlib.sha256(plain).hexdigest(), size=len(plain))
    listed = net.call("POST", f"{social_url()}/listings", body, timeout=60)
    lid = listed["listing_id"]
    text = (f"🔒 LOCKED: {title} — {a.price_cents}c ({a.price_cents / 100:.2f} B-VESKS) "
            f"Unlock with: dovovud.py buy-unlock {lid}")
    inner = {"id": "m_" + os.urandom(8).hex(), "ts": now_ms(), "type": "locked-manifest", "text": text,
             "listing_id": lid, "price_cents": a.price_cents}
    sess.send_envelope(to, "locked-manifest", inner, peer_keys=pk)
    sess.record_dm(to, inner, "out", "locked-manifest")
    print(f"listed {lid} “{title}” at {a.price_cents}c · sent the locked card to @{to}")
    print(f"✔ send-locked complete: {lid}")
    return sess.finish()


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(prog="dovovud.py", description="locked content: listings, buy-unlock, send-locked")
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("listings", help="list locked-content listings")
    p.add_argument("--json", action="store_true")
    p.add_argument("--as", dest="as_handle")
    p = sub.add_parser("buy-unlock", help="pay for a listing and decrypt its content")
    p.add_argument("listing_id")
    p.add_argument("--as", dest="as_handle", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("send-locked", help="sell a file to a contact as locked content")
    p.add_argument("to")
    p.add_argument("path")
    p.add_argument("--price-cents", type=int, required=True)
    p.add_argument("--public", action="store_true", help="list it publicly on the social server")
    p.add_argument("--as", dest="as_handle", required=True)
    p.add_argument("--title")
    p.add_argument("--preview", help="a text file with the teaser")
    a = ap.parse_args(argv)
    return pubkit.run({"listings": cmd_listings, "buy-unlock": cmd_buy_unlock,
                       "send-locked": cmd_send_locked}[a.cmd], a)


if __name__ == "__main__":
    sys.exit(main())

"""Encrypted file transfer: the file travels as sealed chunks plus a manifest; the receiver
reassembles it, checks its SHA-256, anchors the digest and records it in its index."""
import binascii  # not base64: that loads `re` on every listing

# hashlib, shutil and pathlib load only where a file is sent or assembled: the wallet lists the
# received files (`files --json`) every few polls of an open conversation.
from . import history, net
from .common import ToolError, new_id, now_ms, warn
from .store import data_dir, data_path, read_json, write_bytes, write_json

MAX_BYTES = 8 * 1024 * 1024
CHUNK = 256 * 1024


def downloads(me: str):
    return data_dir() / "downloads" / me


def index_path(me: str):
    return downloads(me) / "_index.json"


def incoming(me: str, fid: str):
    return data_dir() / "incoming" / me / fid


def safe_name(name: str) -> str:
    base = str(name).replace("\\", "/").split("/")[-1].strip().lstrip(".")
    base = "".join(c for c in base if c.isprintable())[:120]
    return base or "file"


def manifest_text(name: str, size: int, fid: str) -> str:
    return f"📄 {name} · {size / 1024:.1f} KB · {fid}"


def send_file(sess, peer: str, path: str) -> dict:
    import hashlib
    from pathlib import Path
    p = Path(path)
    if not p.is_file():
        raise ToolError(f"no such file: {path}")
    data = p.read_bytes()
    if len(data) > MAX_BYTES:
        raise ToolError(f"file too big: {len(data)} bytes > {MAX_BYTES} (8 MiB)")
    pk = sess.peer_keys(peer)
    fid = "fid_" + new_id("", 8)
    digest = hashlib.sha256(data).hexdigest()
    chunks = [data[i:i + CHUNK] for i in range(0, len(data), CHUNK)] or [b""]
    for i, part in enumerate(chunks):
        text = binascii.b2a_base64(part, newline=False).decode()
        sess.send_envelope(peer, "file-chunk", {"file_id": fid, "index": i, "count": len(chunks), "data": text},
                           peer_keys=pk)
    name = safe_name(p.name)
    inner = {"id": new_id("m_"), "ts": now_ms(), "type": "file-manifest", "file_id": fid, "name": name,
             "size": len(data), "sha256": digest, "chunks": len(chunks),
             "text": manifest_text(name, len(data), fid)}
    sess.send_envelope(peer, "file-manifest", inner, peer_keys=pk)
    sess.record_dm(peer, inner, "out", "file-manifest")
    return inner


def receive_chunk(sess, outer: dict, inner: dict) -> None:
    fid = str(inner.get("file_id", ""))
    if not fid.startswith("fid_") or not fid[4:].isalnum():
        warn(f"warning: file chunk from @{outer['from']} without a valid file id — dropped")
        return
    try:
        part = binascii.a2b_base64(inner.get("data", ""), strict_mode=True)
        index = int(inner.get("index"))
    except (ValueError, TypeError):
        warn(f"warning: damaged file chunk from @{outer['from']} — dropped")
        return
    write_bytes(incoming(sess.me, fid) / f"{index:05d}.part", part)
    write_json(incoming(sess.me, fid) / f"{index:05d}.from.json", {"from": outer["from"]})
    try_assemble(sess, fid)


def receive_manifest(sess, outer: dict, inner: dict) -> None:
    fid = str(inner.get("file_id", ""))
    if not fid.startswith("fid_") or not fid[4:].isalnum():
        return
    write_json(incoming(sess.me, fid) / "manifest.json", dict(inner, **{"from": outer["from"]}))
    try_assemble(sess, fid)


def try_assemble(sess, fid: str) -> None:
    import hashlib
    import shutil
    d = incoming(sess.me, fid)
    man = read_json(d / "manifest.json")
    if not isinstance(man, dict):
        return
    count = int(man.get("chunks") or 0)
    parts = [d / f"{i:05d}.part" for i in range(count)]
    if not all(p.exists() for p in parts):
        return
    senders = {(read_json(d / f"{i:05d}.from.json") or {}).get("from") for i in range(count)}
    if senders != {man["from"]}:
        warn(f"✘ file {fid}: chunks from another sender than the manifest — refused")
        return
    data = b"".join(p.read_bytes() for p in parts)
    digest = hashlib.sha256(data).hexdigest()
    if digest != man.get("sha256") or len(data) != man.get("size"):
        warn(f"✘ file {fid} from @{man['from']}: sha256 mismatch — not saved")
        return
    name = safe_name(man.get("name", "file"))
    target = downloads(sess.me) / name
    n = 1
    while target.exists() or target.name == "_index.json":
        stem, dot, ext = name.partition(".")
        target = downloads(sess.me) / (f"{stem}-{n}{dot}{ext}")
        n += 1
    write_bytes(target, data)
    anchor = {"tx": None, "error": None}
    try:
        got = net.call("POST", f"{net.chain_url()}/anchors", {"hash": digest, "label": f"veskchat-file:{fid}"})
        anchor["tx"] = got.get("tx")
    except net.ServiceError as exc:
        anchor["error"] = str(exc)
    with history.locked(sess.me):
        idx = read_json(index_path(sess.me), {})
        idx = idx if isinstance(idx, dict) else {}
        idx[fid] = {"name": target.name, "size": len(data), "sha256": digest, "from": man["from"],
                    "received_at": now_ms(), "path": str(target), "anchor": anchor}
        write_json(index_path(sess.me), idx)
    shutil.rmtree(d, ignore_errors=True)
    print(f"📥 received {target.name} ({len(data)} bytes) from @{man['from']} · {fid} · sha256 ok"
          + (f" · anchored tx {anchor['tx']}" if anchor["tx"] else f" · anchor failed: {anchor['error']}"))


def index(me: str) -> dict:
    idx = read_json(data_path("downloads", me, "_index.json"), {})
    return idx if isinstance(idx, dict) else {}

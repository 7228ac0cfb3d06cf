"""Local message history: one JSON file per direct conversation with a hash chain over its
messages (ctr = position), and one JSON-lines transcript per group."""
import fcntl
import os

from . import jsontext
from .store import canonical, data_path, read_json, write_bytes, write_json

GENESIS = "0" * 64


def history_dir(me: str) -> str:
    return data_path("history", me)


def convo_path(me: str, peer: str) -> str:
    return os.path.join(history_dir(me), f"{peer}.json")


def group_path(me: str, group_id: str) -> str:
    return os.path.join(history_dir(me), f"group_{group_id}.jsonl")


def _sha256_hex(data: bytes) -> str:
    import hashlib  # loads OpenSSL: only when a message is chained or checked
    return hashlib.sha256(data).hexdigest()


def convo_id(a: str, b: str) -> str:
    return "cv_" + _sha256_hex("|".join(sorted([a, b])).encode())[:16]


class locked:
    """Serialises read-modify-write of one identity's files across concurrent runs, as
    `with locked(me):`. A class rather than contextlib's decorator: contextlib costs every run
    about a millisecond to load."""

    def __init__(self, me: str):
        self.path = data_path("locks", f"{me}.lock")
        self.file = None

    def __enter__(self):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        self.file = open(self.path, "a")
        try:
            fcntl.flock(self.file, fcntl.LOCK_EX)
        except BaseException:
            self.file.close()
            raise
        return None

    def __exit__(self, *exc):
        try:
            fcntl.flock(self.file, fcntl.LOCK_UN)
        finally:
            self.file.close()
        return False


def _fresh_or(h, me: str, peer: str) -> dict:
    if not isinstance(h, dict) or not isinstance(h.get("msgs"), list):
        h = {"peer": peer, "convo_id": convo_id(me, peer), "msgs": [], "anchors": []}
    h.setdefault("anchors", [])
    return h


def load(me: str, peer: str) -> dict:
    return _fresh_or(read_json(convo_path(me, peer)), me, peer)


def _read_text(path: str):
    """The file's text, or None when it cannot be read as UTF-8."""
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8")
    except (OSError, ValueError):
        return None


def _indented(value) -> str:
    return jsontext.dumps(value, indent=2, sort_keys=True, ensure_ascii=False)


# Stands where the messages go in the file's frame; no real value is this text.
_SLOT = "\u0000msgs\u0000slot\u0000"


def _appended_text(old: str, h: dict, rec: dict):
    """The file's text with `rec` added as the last message, made from `old`
    (the text h was read from, before rec was appended to h["msgs"]) without
    encoding the messages already in it again; None when `old` is not laid out
    as write_json lays out h. Encoding a long history anew is most of what a
    receive costs, and only its end changes. The result is the text write_json
    would write: same frame, same message layout, same content."""
    if len(h["msgs"]) < 2:
        return None
    frame = _indented(dict(h, msgs=[_SLOT])) + "\n"
    slot = _indented(_SLOT)
    at = frame.find(slot)
    if at < 0 or frame.find(slot, at + 1) >= 0:
        return None
    head, tail = frame[:at], frame[at + len(slot):]
    if len(old) < len(head) + len(tail) or not old.startswith(head) or not old.endswith(tail):
        return None
    # Between the frame's ends only messages: every line stands deeper than the
    # file's own members (a second "msgs" member there would be the one read).
    body = old[len(head):len(old) - len(tail)]
    if body.count("\n  ") != body.count("\n   "):
        return None
    # Nested lines of a message stand 4 deeper than they do alone (a JSON text holds no raw newline).
    added = ",\n    " + _indented(rec).replace("\n", "\n    ")
    text = old[:len(old) - len(tail)] + added + tail
    # The frame matched; what lies between must still be exactly the messages
    # (a hand-edited file could hold anything there), so the result is checked.
    try:
        if jsontext.loads(text) != h:
            return None
    except ValueError:
        return None
    return text


def leaf(msg: dict) -> dict:
    """The part of a message that the chain commits to (the same on both sides)."""
    return {k: msg.get(k) for k in ("id", "from", "ts", "type", "text")}


def chain_hash(prev: str, msg: dict) -> str:
    return _sha256_hex(prev.encode() + canonical(leaf(msg)))


def append(me: str, peer: str, msg: dict) -> dict:
    """Add msg unless its id is already there; returns the stored record."""
    with locked(me):
        path = convo_path(me, peer)
        old = _read_text(path)
        try:
            h = _fresh_or(jsontext.loads(old) if old is not None else None, me, peer)
        except ValueError:
            h = _fresh_or(None, me, peer)
        for m in h["msgs"]:
            if m.get("id") == msg["id"]:
                return m
        prev = h["msgs"][-1].get("h", GENESIS) if h["msgs"] else GENESIS
        rec = dict(msg, ctr=len(h["msgs"]) + 1)
        rec["h"] = chain_hash(prev, rec)
        h["msgs"].append(rec)
        text = _appended_text(old, h, rec) if old is not None else None
        if text is None:
            write_json(path, h)
        else:
            write_bytes(path, text.encode())
        return rec


def save(me: str, h: dict) -> None:
    write_json(convo_path(me, h["peer"]), h)


def verify_chain(msgs: list) -> int:
    """Number of leading messages whose stored chain links recompute; len(msgs) when intact."""
    prev = GENESIS
    for i, m in enumerate(msgs):
        if m.get("ctr") != i + 1 or m.get("h") != chain_hash(prev, m):
            return i
        prev = m["h"]
    return len(msgs)


def group_lines(me: str, group_id: str) -> list:
    out = []
    try:
        with open(group_path(me, group_id), encoding="utf-8") as f:
            for line in f:
                try:
                    out.append(jsontext.loads(line))
                except ValueError:
                    continue
    except OSError:
        pass
    return out


def group_append(me: str, group_id: str, line: dict) -> bool:
    with locked(me):
        if any(isinstance(x, dict) and x.get("id") == line["id"] for x in group_lines(me, group_id)):
            return False
        p = group_path(me, group_id)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "a", encoding="utf-8") as f:
            f.write(jsontext.dumps(line, ensure_ascii=False, sort_keys=True) + "\n")
        return True

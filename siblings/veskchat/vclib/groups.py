"""Groups: pairwise fan-out of sealed envelopes to every member, a JSON-lines transcript per
group, and control events (invites, leaves) kept as notices."""
import os
import re
import shutil
from pathlib import Path

from . import history, identity, pins
from .common import ToolError, new_id, now_ms, warn
from .store import data_dir, read_json, write_json

GROUP_ID_RE = re.compile(r"^[a-z0-9_]{1,64}$")


def state_path(me: str, gid: str) -> Path:
    return data_dir() / "groups" / me / f"{gid}.json"


def check_id(gid: str) -> str:
    g = (gid or "").strip().lower()
    if not GROUP_ID_RE.match(g):
        raise ToolError("bad group id")
    return g


def load(me: str, gid: str):
    st = read_json(state_path(me, gid))
    return st if isinstance(st, dict) and st.get("group_id") == gid else None


def save(me: str, st: dict) -> None:
    write_json(state_path(me, st["group_id"]), st)


def all_groups(me: str) -> list:
    d = data_dir() / "groups" / me
    out = []
    for p in sorted(d.glob("grp_*.json")) if d.is_dir() else []:
        st = read_json(p)
        if isinstance(st, dict) and st.get("group_id"):
            out.append(st)
    return sorted(out, key=lambda s: s.get("created_at", 0))


def add_event(st: dict, text: str) -> None:
    st.setdefault("events", []).append({"ts": now_ms(), "text": text})


def create(sess, name: str, members: list) -> dict:
    name = " ".join(name.split())
    if not name:
        raise ToolError("group name must not be empty")
    others = []
    for m in members:
        h = identity.check_handle(m.lstrip("@"))
        if h != sess.me and h not in others:
            others.append(h)
    if not others:
        raise ToolError("a group needs at least one other member (--members a,b)")
    peer_keys = {h: sess.peer_keys(h) for h in others}  # every key checked before anything is sent
    gid = "grp_" + os.urandom(6).hex()
    st = {"group_id": gid, "name": name, "creator": sess.me, "members": [sess.me] + others,
          "created_at": now_ms(), "events": [], "failed": 0}
    add_event(st, f"· you created ‘{name}’ with {', '.join('@' + h for h in others)}")
    with history.locked(sess.me):
        save(sess.me, st)
    for h in others:
        sess.send_envelope(h, "group-ctl", {"op": "invite", "group_id": gid, "name": name,
                                            "creator": sess.me, "members": st["members"], "ts": now_ms()},
                           group=gid, peer_keys=peer_keys[h])
    return st


def require(me: str, gid: str) -> dict:
    st = load(me, gid)
    if st is None:
        raise ToolError(f"unknown group {gid} — not a member (or not received the invite yet: run grecv/recv)")
    return st


def send(sess, gid: str, text: str) -> str:
    st = require(sess.me, gid)
    others = [m for m in st["members"] if m != sess.me]
    peer_keys = {h: sess.peer_keys(h) for h in others}  # refuse before anyone receives anything
    line = {"id": new_id("gm_"), "from": sess.me, "text": text, "ts": now_ms()}
    failed = []
    for h in others:
        try:
            sess.send_envelope(h, "group-msg", dict(line, group_id=gid), group=gid, peer_keys=peer_keys[h])
        except ToolError as exc:
            failed.append(f"@{h}: {exc}")
    history.group_append(sess.me, gid, line)
    if failed:
        raise ToolError("not delivered to " + "; ".join(failed))
    return line["id"]


def leave(sess, gid: str) -> None:
    st = require(sess.me, gid)
    for h in [m for m in st["members"] if m != sess.me]:
        try:
            sess.send_envelope(h, "group-ctl", {"op": "leave", "group_id": gid, "ts": now_ms()}, group=gid)
        except (ToolError, pins.KeySubstitution) as exc:
            warn(f"warning: leave notice to @{h} not sent: {exc}")
    gone = data_dir() / "groups" / sess.me / "left"
    gone.mkdir(parents=True, exist_ok=True)
    with history.locked(sess.me):
        shutil.move(str(state_path(sess.me, gid)), str(gone / f"{gid}-{now_ms()}.json"))


def note_failure(sess, gid: str) -> None:
    try:
        gid = check_id(gid)
    except ToolError:
        return
    with history.locked(sess.me):
        st = load(sess.me, gid)
        if st is not None:
            st["failed"] = int(st.get("failed", 0)) + 1
            save(sess.me, st)


def receive(sess, outer: dict, inner: dict) -> None:
    sender = outer["from"]
    try:
        gid = check_id(str(inner.get("group_id", "")))
    except ToolError:
        warn(f"warning: group envelope from @{sender} without a valid group id — dropped")
        return
    if outer.get("group") != gid:
        sess.flag_group(outer.get("group"))
        return
    with history.locked(sess.me):
        st = load(sess.me, gid)
        if outer["kind"] == "group-ctl":
            _control(sess, st, gid, sender, inner)
            return
        if st is None or sender not in st.get("members", []):
            if st is not None:
                st["failed"] = int(st.get("failed", 0)) + 1
                save(sess.me, st)
            warn(f"✘ group message from @{sender} for {gid}: not a member — refused")
            return
    line = {"id": str(inner.get("id") or new_id("gm_")), "from": sender,
            "text": str(inner.get("text", "")), "ts": int(inner.get("ts") or now_ms())}
    history.group_append(sess.me, gid, line)


def _control(sess, st, gid: str, sender: str, inner: dict) -> None:
    op = inner.get("op")
    if op == "invite":
        members = [m for m in inner.get("members", []) if isinstance(m, str)]
        if sess.me not in members:
            return
        if st is None:
            if inner.get("creator") != sender:
                warn(f"✘ group invite for {gid} from @{sender} who is not its creator — refused")
                return
            st = {"group_id": gid, "name": str(inner.get("name") or gid), "creator": sender,
                  "members": members, "created_at": now_ms(), "events": [], "failed": 0}
            others = ", ".join("@" + m for m in members if m not in (sender, sess.me))
            add_event(st, f"· @{sender} added you to ‘{st['name']}’" + (f" with {others}" if others else ""))
        elif sender in st["members"]:
            st["members"] = members
            add_event(st, f"· @{sender} updated the members: {', '.join('@' + m for m in members)}")
        else:
            return
        save(sess.me, st)
    elif op == "leave" and st is not None and sender in st["members"]:
        st["members"] = [m for m in st["members"] if m != sender]
        add_event(st, f"· @{sender} left the group")
        save(sess.me, st)

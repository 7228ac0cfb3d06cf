"""The chat tool's command line: service options, subcommands and their outputs.

Only what every command needs is loaded here. The wallet runs "recv" every few seconds while
a conversation is open, so each command loads the rest of what it uses itself (argparse too,
when the command line is not one of the plain ones below).
"""
import os
import sys

from . import identity, keys, net, pins
from .common import ToolError, new_id, now_ms
from .session import Session

GLOBAL_OPTS = ("--relay", "--tallyd", "--as", "--chain")
TEXT_COMMANDS = {"send", "gsend", "pay"}


def split_globals(argv: list):
    """Pull the service options from before the subcommand and from the end of the line, so
    that a message text that looks like an option is still passed on as text."""
    opts = {"relay": [], "tallyd": None, "as": None, "chain": None}

    def take(name, value):
        key = name[2:]
        if key == "relay":
            opts["relay"].extend(v for v in value.split(",") if v)
        else:
            opts[key] = value

    args = list(argv)
    head = []
    while args:
        a = args[0]
        if a in GLOBAL_OPTS and len(args) >= 2:
            take(a, args[1])
            del args[:2]
        elif a.split("=", 1)[0] in GLOBAL_OPTS and "=" in a:
            take(*a.split("=", 1))
            del args[0]
        else:
            break
    if args and args[0] not in TEXT_COMMANDS:
        # no free text in these commands: the options may stand anywhere
        rest, i = [], 0
        while i < len(args):
            a = args[i]
            if a in GLOBAL_OPTS and i + 1 < len(args):
                take(a, args[i + 1])
                i += 2
            elif "=" in a and a.split("=", 1)[0] in GLOBAL_OPTS:
                take(*a.split("=", 1))
                i += 1
            else:
                rest.append(a)
                i += 1
        return opts, head + rest
    tail = []
    while True:
        if len(args) >= 3 and args[-2] in GLOBAL_OPTS:
            tail.insert(0, (args[-2], args[-1]))
            del args[-2:]
        elif len(args) >= 2 and "=" in args[-1] and args[-1].split("=", 1)[0] in GLOBAL_OPTS:
            tail.insert(0, tuple(args[-1].split("=", 1)))
            del args[-1]
        else:
            break
    for name, value in tail:
        take(name, value)
    return opts, head + args


# Commands run by the wallet's polls, with their positional arguments (required, optional) and
# their on/off flags: a line of these is read without argparse, to the same values, when each
# flag is written out in full at most once and no other argument starts with a dash.
PLAIN_COMMANDS = {"recv": ((), ("peer",), ()), "groups": ((), (), ()), "grecv": (("group",), (), ()),
                  "files": ((), (), ("--json",)), "recv-files": ((), (), ())}


def plain_args(rest: list):
    """The parsed arguments of a plain command line, or None when argparse must read it."""
    if not rest or rest[0] not in PLAIN_COMMANDS:
        return None
    required, optional, flags = PLAIN_COMMANDS[rest[0]]
    given = [a for a in rest[1:] if not a.startswith("-")]
    set_flags = [a for a in rest[1:] if a.startswith("-")]
    if len(set(set_flags)) != len(set_flags) or not set(set_flags) <= set(flags):
        return None
    if not len(required) <= len(given) <= len(required) + len(optional):
        return None
    from types import SimpleNamespace
    names = required + optional
    values = dict(zip(names, given + [None] * (len(names) - len(given))))
    values.update({flag[2:].replace("-", "_"): flag in set_flags for flag in flags})
    return SimpleNamespace(cmd=rest[0], **values)


def build_parser(description: str):
    import argparse
    ap = argparse.ArgumentParser(prog="veskchat.py", description=description,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", metavar="COMMAND")
    p = sub.add_parser("init", help="create an identity from a 12- or 24-word phrase")
    p.add_argument("handle")
    p.add_argument("--mnemonic", nargs="+", required=True, metavar="WORD")
    p = sub.add_parser("recover", help="rebuild an identity from its words (--force archives the old state)")
    p.add_argument("handle")
    p.add_argument("words", nargs="+")
    p.add_argument("--force", action="store_true")
    p = sub.add_parser("send", help="send a sealed, signed message")
    p.add_argument("to")
    p.add_argument("text")
    p = sub.add_parser("recv", help="fetch from every configured relay into the history")
    p.add_argument("peer", nargs="?")
    p = sub.add_parser("pay", help="pay CENTS to a peer through the ledger and tell them")
    p.add_argument("to")
    p.add_argument("cents")
    p.add_argument("memo", nargs="?", default="")
    p = sub.add_parser("anchor", help="anchor the conversation's Merkle root on the chain")
    p.add_argument("to")
    p = sub.add_parser("verify-convo", help="check the conversation against its last anchor")
    p.add_argument("to")
    sub.add_parser("groups", help="list my groups")
    p = sub.add_parser("group-create", help="create a group and invite its members")
    p.add_argument("name", nargs="+")
    p.add_argument("--members", required=True, help="comma-separated handles")
    p = sub.add_parser("gsend", help="send a message to every member of a group")
    p.add_argument("group")
    p.add_argument("text")
    p = sub.add_parser("grecv", help="receive and show a group's notices (exit 3 on a bad envelope)")
    p.add_argument("group")
    p = sub.add_parser("group-leave", help="leave a group (members are notified)")
    p.add_argument("group")
    p = sub.add_parser("invite", help="make a signed invite URI and its QR image")
    p.add_argument("--out", help="write the QR image (PNG) here")
    p.add_argument("--no-qr", action="store_true", help="do not draw the QR code in the terminal")
    p = sub.add_parser("accept", help="verify a signed invite and pin its keys")
    p.add_argument("uri")
    p.add_argument("--force", action="store_true", help="replace a different pinned key")
    p = sub.add_parser("send-file", help="send a file (≤ 8 MiB) in sealed chunks")
    p.add_argument("to")
    p.add_argument("path")
    sub.add_parser("recv-files", help="receive files (sha256-checked, anchored on receive)")
    p = sub.add_parser("files", help="list received files")
    p.add_argument("--json", action="store_true")
    sub.add_parser("whoami", help="show the identity's fingerprint and plim code")
    return ap


def acting_handle(opts) -> str:
    if opts["as"]:
        return identity.check_handle(opts["as"])
    handles = identity.list_handles()
    if len(handles) == 1:
        return handles[0]
    raise ToolError("pick an identity with --as HANDLE" + (f" (have: {', '.join(handles)})" if handles else ""))


def peer_handle(text: str) -> str:
    return identity.check_handle(text.lstrip("@"))


def session(opts, need_keys=True) -> Session:
    return Session(acting_handle(opts), opts["relay"], opts["tallyd"], need_keys)


def payment_text(payer: str, cents: int, memo: str, receipt_id: str) -> str:
    clean = " ".join(memo.replace("settle id", "settle-id").replace("SETTLE ID", "settle-id").split())
    return (f"⚡ {payer} sent you {cents / 100:.2f} B-VESKS" + (f" — {clean}" if clean else "")
            + f" · settle id {receipt_id}")


# --- commands ------------------------------------------------------------------------------

def cmd_init(a, opts):
    from . import account
    relay_url = (opts["relay"] or [net.DEFAULT_RELAY])[0]
    ident = account.init(a.handle, a.mnemonic, relay_url, opts["tallyd"] or net.DEFAULT_TALLYD)
    return report_identity(ident, "created")


def cmd_recover(a, opts):
    from . import account
    relay_url = (opts["relay"] or [net.DEFAULT_RELAY])[0]
    ident = account.recover(a.handle, a.words, relay_url, opts["tallyd"] or net.DEFAULT_TALLYD, a.force)
    return report_identity(ident, "recovered")


def report_identity(ident, verb):
    t = ident.get("tallyd") or {}
    print(f"✔ identity @{ident['handle']} {verb} ({keys.DERIVATION})")
    print(f"fingerprint: {ident['fingerprint']}  code: {ident['id_code']}")
    print(f"agent: {t.get('agent_id', '—')}")
    for note in ident.get("_notes", []):
        print(f"note: {note}")
    return 0


def cmd_send(a, opts):
    sess = session(opts)
    peer = peer_handle(a.to)
    inner = {"id": new_id("m_"), "ts": now_ms(), "type": "msg", "text": a.text}
    sess.send_envelope(peer, "msg", inner)
    rec = sess.record_dm(peer, inner, "out", "msg")
    print(f"✓ sent to @{peer} · #{rec['ctr']} · {inner['id']}")
    return 0


def cmd_recv(a, opts):
    sess = session(opts)
    only = peer_handle(a.peer) if a.peer else None
    handled = sess.drain()
    shown = 0
    for kind, sender, inner in handled:
        if kind in ("file-chunk", "group-ctl", "group-msg") or (only and sender != only):
            continue
        print(f"[@{sender}] {inner.get('text', '')}")
        shown += 1
    print(f"✓ {len(handled)} envelope(s) received, {shown} message(s)")
    return sess.finish()


def cmd_pay(a, opts):
    from . import ledger
    try:
        cents = int(a.cents)
    except ValueError:
        raise ToolError("cents must be a whole number") from None
    if cents < 1:
        raise ToolError("cents must be positive")
    sess = session(opts)
    peer = peer_handle(a.to)
    pk = sess.peer_keys(peer)  # a changed key stops the payment before any money moves
    try:
        to_agent = ledger.agent_of(sess.tallyd, peer)["agent_id"]
        paid = ledger.transfer(sess.tallyd, sess.ident, to_agent, cents, f"veskchat @{peer}: {a.memo}".strip())
    except net.ServiceError as exc:
        raise ToolError(f"payment refused: {exc}") from None
    rid = paid["receipt_id"]
    inner = {"id": new_id("m_"), "ts": now_ms(), "type": "payment", "cents": cents, "memo": a.memo,
             "receipt_id": rid, "text": payment_text(sess.me, cents, a.memo, rid)}
    try:
        sess.send_envelope(peer, "payment", inner, peer_keys=pk)
    except ToolError as exc:
        print(f"warning: paid, but the notice did not reach @{peer}: {exc}", file=sys.stderr)
    sess.record_dm(peer, dict(inner, verified=True), "out", "payment")
    print(f"⚡ paid @{peer} {cents / 100:.2f} B-VESKS · settle id {rid} · balance {paid.get('balance_cents')}c")
    return 0


def cmd_anchor(a, opts):
    from . import anchor
    me = acting_handle(opts)
    peer = peer_handle(a.to)
    rec = anchor.anchor(me, peer)
    print(f"⚓ anchored {rec['count']} msgs of @{me}↔@{peer} · root {rec['root'][:16]}… · tx {rec['tx']}")
    return 0


def cmd_verify(a, opts):
    from . import anchor
    ok, text = anchor.verify(acting_handle(opts), peer_handle(a.to))
    print(text)
    return 0 if ok else 1


def cmd_groups(a, opts):
    from . import groups
    sess = session(opts)
    try:
        sess.drain()
    except ToolError as exc:
        print(f"warning: {exc} — showing the local list", file=sys.stderr)
    gs = groups.all_groups(sess.me)
    if not gs:
        print("no groups")
    for g in gs:
        print(f"{g['group_id']} {g['name']} creator={g['creator']} members={','.join(g['members'])}")
    return sess.finish()


def cmd_group_create(a, opts):
    from . import groups
    sess = session(opts)
    st = groups.create(sess, " ".join(a.name), [m for m in a.members.split(",") if m.strip()])
    print(f"✔ group {st['group_id']} ‘{st['name']}’ created · members {','.join(st['members'])}")
    return 0


def cmd_gsend(a, opts):
    from . import groups
    sess = session(opts)
    gid = groups.check_id(a.group)
    text = a.text.strip()
    if not text or len(text.encode()) > 4000:
        raise ToolError("message must be 1..4000 chars")
    mid = groups.send(sess, gid, text)
    print(f"✓ sent to group {gid} · {mid}")
    return 0


def cmd_grecv(a, opts):
    from . import groups, history
    sess = session(opts)
    gid = groups.check_id(a.group)
    sess.drain()
    st = groups.require(sess.me, gid)
    for ev in st.get("events", []):
        print(ev["text"])
    lines = history.group_lines(sess.me, gid)
    print(f"✓ {len(lines)} message(s) in {gid}")
    code = sess.finish()
    if code:
        return code
    failed = int(st.get("failed", 0))
    if failed:
        with history.locked(sess.me):
            fresh = groups.load(sess.me, gid)
            if fresh is not None:
                fresh["failed"] = 0
                groups.save(sess.me, fresh)
        print(f"✘ {failed} group envelope(s) failed verification — dropped", file=sys.stderr)
        return 3
    return 0


def cmd_group_leave(a, opts):
    from . import groups
    sess = session(opts)
    gid = groups.check_id(a.group)
    groups.leave(sess, gid)
    print(f"✔ left {gid} — members notified")
    return 0


def cmd_invite(a, opts):
    from . import invite
    sess = session(opts)
    uri = invite.make(sess.ident, sess.relays[0])
    if a.out:
        invite.write_qr(uri, a.out)
    print(f"invite-uri: {uri}")
    print(f"fingerprint: {sess.ident.get('fingerprint') or keys.fingerprint(sess.me, sess.ident['x25519_pub'], sess.ident['ed25519_pub'])} "
          f"(@{sess.me}, {keys.id_code(sess.me, sess.ident['x25519_pub'], sess.ident['ed25519_pub'])})")
    if a.out:
        print(f"qr: {a.out}")
    if not a.no_qr and a.out is None:
        print("(use --out FILE for a QR image)")
    return 0


def cmd_accept(a, opts):
    from . import invite
    sess = session(opts, need_keys=False)
    rec = invite.accept(sess.ident, a.uri, a.force, sess.relays[0])
    print(f"✔ invite verified & pinned @{rec['handle']} — fingerprint: {rec['fingerprint']}")
    return 0


def cmd_send_file(a, opts):
    from . import files
    sess = session(opts)
    peer = peer_handle(a.to)
    inner = files.send_file(sess, peer, a.path)
    print(f"✔ sent {inner['name']} ({inner['size']} bytes, {inner['chunks']} chunk(s)) to @{peer} · "
          f"{inner['file_id']} · sha256 {inner['sha256']}")
    return 0


def cmd_recv_files(a, opts):
    from . import files
    sess = session(opts)
    before = set(files.index(sess.me))
    sess.drain()
    new = {k: v for k, v in files.index(sess.me).items() if k not in before}
    if not new:
        print("no new files")
    print(f"✓ {len(new)} new file(s) · {len(files.index(sess.me))} received in all")
    return sess.finish()


def cmd_files(a, opts):
    from . import files, jsontext
    me = acting_handle(opts)
    idx = files.index(me)
    if a.json:
        print(jsontext.dumps(idx, ensure_ascii=False, sort_keys=True))
        return 0
    if not idx:
        print("nothing received yet")
    for fid, e in sorted(idx.items(), key=lambda kv: kv[1].get("received_at", 0)):
        print(f"{fid}  {e.get('name')}  {e.get('size')} B  from @{e.get('from')}  "
              f"anchor {(e.get('anchor') or {}).get('tx') or '—'}")
    return 0


def cmd_whoami(a, opts):
    me = acting_handle(opts)
    ident = identity.load(me)
    print(f"@{me} fingerprint: {keys.fingerprint(me, ident['x25519_pub'], ident['ed25519_pub'])} "
          f"code: {keys.id_code(me, ident['x25519_pub'], ident['ed25519_pub'])}"
          + (" (sealed)" if ident.get("sealed") else ""))
    return 0


COMMANDS = {"init": cmd_init, "recover": cmd_recover, "send": cmd_send, "recv": cmd_recv, "pay": cmd_pay,
            "anchor": cmd_anchor, "verify-convo": cmd_verify, "groups": cmd_groups,
            "group-create": cmd_group_create, "gsend": cmd_gsend, "grecv": cmd_grecv,
            "group-leave": cmd_group_leave, "invite": cmd_invite, "accept": cmd_accept,
            "send-file": cmd_send_file, "recv-files": cmd_recv_files, "files": cmd_files,
            "whoami": cmd_whoami}


def main(argv=None, description: str = "") -> int:
    """Runs one command line; `description` heads the help text."""
    opts, rest = split_globals(sys.argv[1:] if argv is None else argv)
    if opts["chain"]:
        os.environ["VESKCHAT_CHAIN"] = opts["chain"]
    args = plain_args(rest)
    if args is None:
        ap = build_parser(description)
        if rest and rest[0] in TEXT_COMMANDS:
            rest = [rest[0], "--"] + rest[1:]  # texts are texts, even when they start with a dash
        args = ap.parse_args(rest)
        if not args.cmd:
            ap.print_help()
            return 1
    try:
        return COMMANDS[args.cmd](args, opts)
    except pins.KeySubstitution as exc:
        print(f"{exc} — refused; verify out of band and re-pin with a signed invite (accept --force)",
              file=sys.stderr)
        return 4
    except (ToolError, identity.IdentityError, keys.CryptoError) as exc:
        print(f"error: {exc}", file=sys.stderr)
        return 1
    except net.ServiceError as exc:
        print(f"error: {exc}", file=sys.stderr)
        return 1

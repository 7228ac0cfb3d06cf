#!/usr/bin/env python3
"""plimbot: a demo peer for the messenger, so a new user sees it work without a second person.

It owns one identity (default handle "plimbot") in its own data tree, and every few seconds
drains its relays: it answers direct messages, thanks for payments (checked at the ledger),
confirms received files, greets groups it is added to and replies to group messages.

  plimbot.py --data DIR [--handle plimbot] [--relay URL]... [--tallyd URL] [--chain URL]
             [--interval 3] [--once]

Stop it with SIGTERM or Ctrl+C.
"""
import argparse
import os
import signal
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def parse(argv):
    ap = argparse.ArgumentParser(prog="plimbot.py", description=__doc__.splitlines()[0])
    ap.add_argument("--data", required=True, help="plimbot's own data tree (never the user's)")
    ap.add_argument("--handle", default="plimbot")
    ap.add_argument("--relay", action="append", default=[])
    ap.add_argument("--tallyd", default="http://127.0.0.1:8823")
    ap.add_argument("--chain")
    ap.add_argument("--interval", type=float, default=3.0)
    ap.add_argument("--once", action="store_true", help="one round, then exit (tests)")
    return ap.parse_args(argv)


def log(text: str) -> None:
    print(f"[plimbot {time.strftime('%H:%M:%S')}] {text}", flush=True)


def ensure_identity(args, account, identity, net) -> None:
    if identity.path_of(args.handle).exists():
        return
    import mnemonic
    words = mnemonic.Mnemonic("english").generate(128).split()
    ident = account.init(args.handle, words, (args.relay or [net.DEFAULT_RELAY])[0], args.tallyd)
    log(f"created @{ident['handle']} · fingerprint {ident['fingerprint']} · {ident['id_code']}")


def reply_for(kind: str, sender: str, inner: dict):
    if kind == "msg":
        text = str(inner.get("text", "")).strip()
        return (f"g'day @{sender} 🐾 plimbot here — you said “{text[:200]}”. "
                "Try ⚡ attaching a few Vesks, sending me a file, or adding me to a group.")
    if kind == "payment":
        cents = int(inner.get("cents") or 0)
        ok = "confirmed on the ledger" if inner.get("verified") else "not confirmed by the ledger yet"
        return f"⚡ thanks for the {cents / 100:.2f} Vesks, @{sender} — {ok} (settle id {inner.get('receipt_id')})."
    if kind == "file-manifest":
        return f"📄 got {inner.get('name')} ({inner.get('size')} bytes) — sha256 checked and anchored on receive."
    if kind == "locked-manifest":
        return "🔒 a locked card! plimbot only window-shops."
    return None


def one_round(args, mods) -> int:
    groups, pins, session = mods["groups"], mods["pins"], mods["session"]
    sess = session.Session(args.handle, args.relay, args.tallyd)
    handled = sess.drain()
    answered = 0
    for kind, sender, inner in handled:
        try:
            if kind == "group-ctl" and inner.get("op") == "invite":
                groups.send(sess, str(inner.get("group_id")), "🐾 plimbot joined — g'day all!")
            elif kind == "group-msg":
                groups.send(sess, str(inner.get("group_id")), f"👀 noted, @{sender}: “{str(inner.get('text'))[:120]}”")
            else:
                text = reply_for(kind, sender, inner)
                if text is None:
                    continue
                msg = {"id": session.new_id("m_"), "ts": session.now_ms(), "type": "msg", "text": text}
                sess.send_envelope(sender, "msg", msg)
                sess.record_dm(sender, msg, "out", "msg")
            answered += 1
        except (session.ToolError, pins.KeySubstitution) as exc:
            log(f"could not answer @{sender}: {exc}")
    if sess.substituted:
        log("refused peers with changed keys: " + ", ".join(sorted(sess.substituted)))
    if handled:
        log(f"{len(handled)} envelope(s), {answered} answer(s)")
    return answered


def main(argv=None) -> int:
    args = parse(sys.argv[1:] if argv is None else argv)
    os.environ["VESKCHAT_DATA"] = str(Path(args.data).resolve())
    if args.chain:
        os.environ["VESKCHAT_CHAIN"] = args.chain
    sys.dont_write_bytecode = True  # keep the source tree free of caches
    sys.path.insert(0, str(HERE.parent / "veskchat"))
    from vclib import account, groups, identity, net, pins, session
    mods = {"groups": groups, "pins": pins, "session": session}
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    while True:
        try:
            ensure_identity(args, account, identity, net)
            one_round(args, mods)
        except (session.ToolError, identity.IdentityError, net.ServiceError) as exc:
            log(f"round failed: {exc}")
            if args.once:
                return 1
        if args.once or stop:
            return 0
        deadline = time.monotonic() + args.interval
        while time.monotonic() < deadline and not stop:
            time.sleep(0.2)
        if stop:
            return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)

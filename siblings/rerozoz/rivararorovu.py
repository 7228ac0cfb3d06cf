#!/usr/bin/env python3
"""rivararorovu: public channels on the rerozoz social server.

  list --json                          channels
  read CHANNEL --json                  a channel's posts, oldest first
  post CHANNEL TEXT --as ME [--reply-to SEQ]   sign and publish a post
  digest CHANNEL                       anchor the channel's digest; prints "tx <id>"
"""
import argparse
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import pubkit  # noqa: E402
from pubkit import ToolError, emit, net, social_url


def channel_id(text: str) -> str:
    ch = text.strip().lstrip("#").lower()
    if not ch or not all(c.isascii() and (c.isalnum() or c in "_-") for c in ch):
        raise ToolError("bad channel id")
    return ch


def cmd_list(_a) -> int:
    emit(net.call("GET", f"{social_url()}/channels"))
    return 0


def cmd_read(a) -> int:
    emit(net.call("GET", f"{social_url()}/channels/{net.quote(channel_id(a.channel))}/posts"))
    return 0


def cmd_post(a) -> int:
    ch = channel_id(a.channel)
    text = a.text.strip()
    if not text or len(text.encode()) > 4000:
        raise ToolError("post text must be 1..4000 chars")
    ident = pubkit.load_identity(a.as_handle)
    members = {"author": ident["handle"], "body": text, "channel_id": ch}
    if a.reply_to is not None:
        if a.reply_to < 1:
            raise ToolError("reply_to must be a positive post seq")
        members["reply_to"] = a.reply_to
    body = net.signed_body(ident, "post", **members)
    emit(net.call("POST", f"{social_url()}/channels/{net.quote(ch)}/posts", body))
    return 0


def cmd_digest(a) -> int:
    ch = channel_id(a.channel)
    got = net.call("POST", f"{social_url()}/channels/{net.quote(ch)}/digest", {}, timeout=120)
    print(f"⚓ digest of #{ch} anchored · {got.get('posts_count')} posts · sha256 {got.get('sha256')}")
    print(f"tx {got.get('tx')}")
    return 0


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(prog="rivararorovu.py", description="public channels: list, read, post, digest")
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("list", help="list channels")
    p.add_argument("--json", action="store_true")
    p = sub.add_parser("read", help="read a channel's posts")
    p.add_argument("channel")
    p.add_argument("--json", action="store_true")
    p = sub.add_parser("post", help="sign and publish a post")
    p.add_argument("channel")
    p.add_argument("text")
    p.add_argument("--as", dest="as_handle")
    p.add_argument("--reply-to", type=int)
    p = sub.add_parser("digest", help="anchor the channel digest on the chain")
    p.add_argument("channel")
    a = ap.parse_args(argv)
    return pubkit.run({"list": cmd_list, "read": cmd_read, "post": cmd_post, "digest": cmd_digest}[a.cmd], a)


if __name__ == "__main__":
    sys.exit(main())

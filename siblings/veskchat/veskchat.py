#!/usr/bin/env python3
"""veskchat: end-to-end encrypted messages, payments, groups, invites and files for Vesk
identities, over loopback relays, the tallyd ledger and the anchor chain.

Service options may stand before or after the subcommand:
  --relay URL (repeatable or comma-separated)   --tallyd URL   --as HANDLE   --chain URL
Exit codes: 0 success, 1 failure, 3 a group envelope failed verification,
4 a pinned contact's key changed (KEY SUBSTITUTION DETECTED).
"""
import os
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the source tree stays free of caches, this module's included
import compiled_cache  # noqa: E402

compiled_cache.install()
from vclib.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(description=__doc__))

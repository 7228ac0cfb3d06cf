"""What every part of the tool shares: the failure reported as 'error: …', timestamps, ids and
warnings. It imports nothing else of vclib, so any module may use it; the session, the feature
modules and the command line all stand above it."""
import os
import sys
import time


class ToolError(Exception):
    """A failure reported as 'error: …' with exit code 1."""


def now_ms() -> int:
    return int(time.time() * 1000)


def new_id(prefix: str, nbytes: int = 8) -> str:
    return prefix + os.urandom(nbytes).hex()


def warn(text: str) -> None:
    sys.stderr.write(text + "\n")

"""Where the data tree lives and how files in it are written."""
import os
import sys

from . import jsontext

# Plain path texts on the receive path: pathlib and tempfile are loaded only by the commands
# that use them (a receive with an empty inbox runs every few seconds while a chat is open).
TOOL_HOME = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))


def data_root() -> str:
    """The data tree the wallet host reads: VESKCHAT_DATA when set (tests, the demo peer);
    else data/ in VESKCHAT_HOME; else data/ beside the script as it was started, without
    resolving links (a tool home may hold links to these scripts); else beside this library."""
    env = os.environ.get("VESKCHAT_DATA")
    if env:
        return env
    home = os.environ.get("VESKCHAT_HOME")
    if home and os.path.exists(os.path.join(home, "veskchat.py")):
        return os.path.join(home, "data")
    started = os.path.abspath(sys.argv[0]) if sys.argv and sys.argv[0] else None
    if started is not None and os.path.basename(started) in ("veskchat.py", "vault.py"):
        return os.path.join(os.path.dirname(started), "data")
    return os.path.join(TOOL_HOME, "data")


def data_path(*parts: str) -> str:
    """A path under the data tree, as text."""
    return os.path.join(data_root(), *parts)


def data_dir():
    """The data tree as a pathlib.Path."""
    from pathlib import Path
    return Path(data_root())


def write_json(path, value, private: bool = False) -> None:
    """Write through a temporary file and a rename, so readers never see half a file."""
    write_bytes(path, (jsontext.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n").encode(),
                private)


def write_bytes(path, data: bytes, private: bool = False) -> None:
    import tempfile
    parent, name = os.path.split(os.fspath(path))
    parent = parent or "."
    os.makedirs(parent, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=name + ".", suffix=".tmp", dir=parent)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600 if private else 0o644)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def read_json(path, default=None):
    try:
        with open(path, "rb") as f:
            return jsontext.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return default


def canonical(value) -> bytes:
    """Compact JSON with sorted keys: the one byte form that gets signed or hashed."""
    return jsontext.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()

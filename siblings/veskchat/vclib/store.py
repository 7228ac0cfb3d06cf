"""Where the data tree lives and how files in it are written."""
import json
import os
import sys
import tempfile
from pathlib import Path

TOOL_HOME = Path(__file__).resolve().parent.parent


def data_dir() -> Path:
    """The data tree the wallet host reads: VESKCHAT_DATA when set (tests, the demo peer);
    else data/ in VESKCHAT_HOME; else data/ beside the script as it was started, without
    resolving links (a tool home may hold links to these scripts); else beside this library."""
    env = os.environ.get("VESKCHAT_DATA")
    if env:
        return Path(env)
    home = os.environ.get("VESKCHAT_HOME")
    if home and (Path(home) / "veskchat.py").exists():
        return Path(home) / "data"
    started = Path(os.path.abspath(sys.argv[0])) if sys.argv and sys.argv[0] else None
    if started is not None and started.name in ("veskchat.py", "vault.py"):
        return started.parent / "data"
    return TOOL_HOME / "data"


def write_json(path: Path, value, private: bool = False) -> None:
    """Write through a temporary file and a rename, so readers never see half a file."""
    write_bytes(path, (json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n").encode(),
                private)


def write_bytes(path: Path, data: bytes, private: bool = False) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=path.name + ".", suffix=".tmp", dir=path.parent)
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


def read_json(path: Path, default=None):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return default


def canonical(value) -> bytes:
    """Compact JSON with sorted keys: the one byte form that gets signed or hashed."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()

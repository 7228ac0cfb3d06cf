"""Where the data tree lives and how files in it are written."""
import json
import os
import tempfile
from pathlib import Path

TOOL_HOME = Path(__file__).resolve().parent.parent


def data_dir() -> Path:
    """VESKCHAT_DATA moves the tree (tests, the demo peer); else data/ beside the tool."""
    env = os.environ.get("VESKCHAT_DATA")
    return Path(env) if env else TOOL_HOME / "data"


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

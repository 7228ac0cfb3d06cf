"""Identity files: data/identities/<handle>.json, owner-only, written atomically."""
import os
import time

from .store import data_dir, data_path, read_json, write_json

HANDLE_CHARS = frozenset("abcdefghijklmnopqrstuvwxyz0123456789_.-")  # no regex: `re` costs every run
PRIVATE_MEMBERS = ("x25519_priv", "ed25519_priv")


class IdentityError(Exception):
    pass


def identities_dir():
    return data_dir() / "identities"


def path_of(handle: str):
    """The identity file as a pathlib.Path."""
    return identities_dir() / f"{handle}.json"


def file_of(handle: str) -> str:
    """The identity file as text."""
    return data_path("identities", f"{handle}.json")


def check_handle(handle: str) -> str:
    h = (handle or "").strip().lower()
    if not 1 <= len(h) <= 32 or not HANDLE_CHARS.issuperset(h):
        raise IdentityError("invalid handle (lowercase [a-z0-9_.-], at most 32 characters)")
    return h


def _stem(name: str) -> str:
    """pathlib's stem: the last dot starts the suffix unless it is the name's first or last."""
    dot = name.rfind(".")
    return name[:dot] if 0 < dot < len(name) - 1 else name


def list_handles():
    """The stems of the identity folder's "*.json" entries, sorted (as pathlib's glob finds
    them, without loading pathlib: the vault's status lists them at every start)."""
    try:
        names = os.listdir(data_path("identities"))
    except OSError:
        return []
    return sorted(stem for stem in (_stem(n) for n in names if n.endswith(".json")) if stem)


def load(handle: str) -> dict:
    ident = read_json(file_of(handle))
    if not isinstance(ident, dict):
        raise IdentityError(f"no local identity '{handle}' — run: veskchat.py init {handle} --mnemonic WORDS…")
    return ident


def save(ident: dict) -> None:
    write_json(file_of(ident["handle"]), ident, private=True)


def private_parts(ident: dict) -> dict:
    """The secret members of an identity file (empty when sealed by the vault)."""
    parts = {k: ident[k] for k in PRIVATE_MEMBERS if k in ident}
    secret = (ident.get("tallyd") or {}).get("api_secret")
    if secret is not None:
        parts["api_secret"] = secret
    return parts


def strip_private(ident: dict) -> dict:
    out = {k: v for k, v in ident.items() if k not in PRIVATE_MEMBERS}
    if isinstance(out.get("tallyd"), dict):
        out["tallyd"] = {k: v for k, v in out["tallyd"].items() if k != "api_secret"}
    out["sealed"] = True
    return out


def restore_private(ident: dict, parts: dict) -> dict:
    out = dict(ident)
    out.pop("sealed", None)
    for k in PRIVATE_MEMBERS:
        if k in parts:
            out[k] = parts[k]
    if "api_secret" in parts:
        out["tallyd"] = dict(out.get("tallyd") or {}, api_secret=parts["api_secret"])
    return out


def require_unsealed(ident: dict) -> dict:
    if not all(k in ident for k in PRIVATE_MEMBERS):
        raise IdentityError(f"identity '{ident.get('handle')}' is sealed by the vault — unlock it first")
    return ident


def archive(handle: str):
    """Move an identity's state aside (identity file, history, pins); never deletes."""
    import shutil
    stamp = time.strftime("%Y%m%dT%H%M%S")
    dest = data_dir() / "archive" / f"{handle}-{stamp}-{int(time.time() * 1000) % 1000:03d}"
    dest.mkdir(parents=True, exist_ok=True)
    for src in (path_of(handle), data_dir() / "history" / handle, data_dir() / "pinned" / handle,
                data_dir() / "groups" / handle):
        if src.exists():
            shutil.move(str(src), str(dest / src.name))
    return dest

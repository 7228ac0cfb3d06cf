#!/usr/bin/env python3
"""vault: the app password over the identities' private keys.

  vault.py status
  vault.py setup                      (password on stdin)
  vault.py unlock                     (password on stdin)
  vault.py lock [--password-stdin]
  vault.py export --handle H --out FILE --password-stdin
  vault.py unwrap --in FILE --password-stdin

Keys are derived with PBKDF2-SHA256 (200,000 iterations) and sealed with AES-256-GCM.
Sealing strips the private members from the identity files; unlocking puts them back.
Five wrong passwords start a 60 s cooldown. Every run ends with one JSON line on stdout.
The password is read from standard input only, never from the command line.
"""
import os
import sys
import time

# argparse and pathlib load only where needed: the wallet asks "status" at every start, before
# it shows its first screen.
sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import compiled_cache  # noqa: E402

compiled_cache.install()
from vclib import identity, jsontext, keys  # noqa: E402
from vclib.store import data_path, read_json, write_json  # noqa: E402

ITERS = 200_000
MAX_ATTEMPTS = 5
COOLDOWN_S = 60
CHECK_TEXT = b"vesk-vault-ok"


def vault_path() -> str:
    return data_path("vault.bin")


def attempts_path() -> str:
    return data_path("vault_attempts.json")


def read_password() -> str:
    line = sys.stdin.readline()
    return line[:-1] if line.endswith("\n") else line


def load_vault():
    v = read_json(vault_path())
    return v if isinstance(v, dict) and isinstance(v.get("entries"), dict) else None


def vault_key(vault: dict, password: str) -> bytes:
    return keys.password_key(password, keys.unb64(vault["salt"]), int(vault.get("iters", ITERS)))


def opens(vault: dict, password: str):
    """The derived key when the password opens the vault, else None."""
    key = vault_key(vault, password)
    try:
        keys.aead_decrypt(key, vault["check"], b"check")
        return key
    except keys.CryptoError:
        return None


def new_vault(password: str, entries_plain: dict) -> dict:
    salt = os.urandom(16)
    key = keys.password_key(password, salt, ITERS)
    entries = {}
    for handle, (pubs, parts) in sorted(entries_plain.items()):
        entries[handle] = dict(pubs, box=keys.aead_encrypt(key, jsontext.dumps(parts).encode(), handle.encode()))
    return {"v": 1, "kdf": "pbkdf2-sha256", "iters": ITERS, "salt": keys.b64(salt),
            "check": keys.aead_encrypt(key, CHECK_TEXT, b"check"), "entries": entries}


def decrypt_entries(vault: dict, key: bytes) -> dict:
    out = {}
    for handle, entry in vault["entries"].items():
        parts = jsontext.loads(keys.aead_decrypt(key, entry["box"], handle.encode()))
        out[handle] = ({"x25519_pub": entry.get("x25519_pub"), "ed25519_pub": entry.get("ed25519_pub")}, parts)
    return out


def pubs_of(ident: dict) -> dict:
    return {"x25519_pub": ident.get("x25519_pub"), "ed25519_pub": ident.get("ed25519_pub")}


def local_identities():
    for handle in identity.list_handles():
        ident = read_json(identity.file_of(handle))
        if isinstance(ident, dict):
            yield handle, ident


def plaintext_entries() -> dict:
    """Private parts of every identity file that currently holds them."""
    return {h: (pubs_of(i), identity.private_parts(i)) for h, i in local_identities()
            if all(k in i for k in identity.PRIVATE_MEMBERS)}


def strip_files(vault: dict):
    sealed, not_vaulted = [], []
    for handle, ident in local_identities():
        entry = vault["entries"].get(handle)
        if entry is None or pubs_of(ident) != {k: entry.get(k) for k in ("x25519_pub", "ed25519_pub")}:
            if identity.private_parts(ident):
                not_vaulted.append(handle)
            continue
        if identity.private_parts(ident) or not ident.get("sealed"):
            write_json(identity.file_of(handle), identity.strip_private(ident), private=True)
        sealed.append(handle)
    return sealed, not_vaulted


def cooldown_remaining() -> int:
    st = read_json(attempts_path(), {}) or {}
    return max(0, int(st.get("cooldown_until", 0) - time.time() + 0.999))


def cmd_status(_args) -> dict:
    vault = load_vault()
    unsealed = [h for h, i in local_identities() if all(k in i for k in identity.PRIVATE_MEMBERS)]
    return {"ok": True, "vault_exists": vault is not None,
            "vaulted": sorted(vault["entries"]) if vault else [],
            "unsealed": unsealed if vault else [],
            "plaintext": unsealed,
            "iters": int(vault.get("iters", ITERS)) if vault else ITERS,
            "cooldown_remaining_s": cooldown_remaining(),
            "path": vault_path()}


def cmd_setup(_args) -> dict:
    password = read_password()
    if len(password) < 8:
        return {"ok": False, "error": "password too short — minimum 8 characters"}
    if load_vault() is not None:
        return {"ok": False, "error": "a vault already exists — unlock it, or re-seal with lock --password-stdin"}
    vault = new_vault(password, plaintext_entries())
    write_json(vault_path(), vault, private=True)
    return {"ok": True, "vault_exists": True, "vaulted": sorted(vault["entries"]), "iters": ITERS}


def cmd_unlock(_args) -> dict:
    password = read_password()
    vault = load_vault()
    if vault is None:
        return {"ok": False, "error": "no vault on this device — set an app password first"}
    left = cooldown_remaining()
    if left > 0:
        return {"ok": False, "bad_password": False, "locked_out": True, "attempts_remaining": 0,
                "cooldown_remaining_s": left, "error": f"locked out — wait {left}s"}
    key = opens(vault, password)
    st = read_json(attempts_path(), {}) or {}
    if key is None:
        failures = int(st.get("failures", 0)) + 1
        if failures >= MAX_ATTEMPTS:
            write_json(attempts_path(), {"failures": 0, "cooldown_until": time.time() + COOLDOWN_S}, private=True)
            return {"ok": False, "bad_password": True, "locked_out": True, "attempts_remaining": 0,
                    "cooldown_remaining_s": COOLDOWN_S,
                    "error": f"wrong password — {MAX_ATTEMPTS} tries used, cooldown {COOLDOWN_S}s"}
        write_json(attempts_path(), {"failures": failures, "cooldown_until": 0}, private=True)
        return {"ok": False, "bad_password": True, "locked_out": False,
                "attempts_remaining": MAX_ATTEMPTS - failures, "cooldown_remaining_s": 0,
                "error": f"wrong password — {MAX_ATTEMPTS - failures} {'try' if MAX_ATTEMPTS - failures == 1 else 'tries'} left"}
    write_json(attempts_path(), {"failures": 0, "cooldown_until": 0}, private=True)
    unsealed = []
    for handle, (pubs, parts) in decrypt_entries(vault, key).items():
        ident = read_json(identity.file_of(handle))
        if not isinstance(ident, dict) or pubs_of(ident) != pubs:
            continue  # the file is gone or belongs to other keys now: never overwrite it
        write_json(identity.file_of(handle), identity.restore_private(ident, parts), private=True)
        unsealed.append(handle)
    return {"ok": True, "bad_password": False, "locked_out": False, "attempts_remaining": MAX_ATTEMPTS,
            "cooldown_remaining_s": 0, "unsealed": unsealed}


def cmd_lock(args) -> dict:
    vault = load_vault()
    if not args.password_stdin:
        if vault is None:
            return {"ok": False, "error": "no vault on this device — nothing to seal with"}
        sealed, not_vaulted = strip_files(vault)
        out = {"ok": True, "sealed": sealed, "not_vaulted": not_vaulted}
        if not_vaulted:
            out["warning"] = "identities created since the last seal stay in plaintext — lock with the password to fold them in"
        return out
    password = read_password()
    if len(password) < 8:
        return {"ok": False, "error": "password too short — minimum 8 characters"}
    merged = {}
    if vault is not None:
        key = opens(vault, password)
        if key is not None:
            merged = decrypt_entries(vault, key)
        else:
            plain = plaintext_entries()
            missing = [h for h in vault["entries"] if h not in plain]
            if missing:
                return {"ok": False, "error": "vault is sealed under another password — unlock first, then re-seal "
                                              f"({', '.join(missing)} would be lost)"}
    merged.update(plaintext_entries())
    vault = new_vault(password, merged)
    write_json(vault_path(), vault, private=True)
    sealed, not_vaulted = strip_files(vault)
    return {"ok": True, "sealed": sealed, "not_vaulted": not_vaulted, "vaulted": sorted(vault["entries"])}


def cmd_export(args) -> dict:
    password = read_password()
    if len(password) < 8:
        return {"ok": False, "error": "password too short — minimum 8 characters"}
    handle = identity.check_handle(args.handle)
    ident = identity.load(handle)
    if not all(k in ident for k in identity.PRIVATE_MEMBERS):
        vault = load_vault()
        key = opens(vault, password) if vault else None
        entry = decrypt_entries(vault, key).get(handle) if key else None
        if entry is None or entry[0] != pubs_of(ident):
            return {"ok": False, "error": f"identity '{handle}' is sealed — unlock the vault first"}
        ident = identity.restore_private(ident, entry[1])
    salt = os.urandom(16)
    key = keys.password_key(password, salt, ITERS)
    container = {"v": 1, "kind": "vesk-identity-export", "kdf": "pbkdf2-sha256", "iters": ITERS,
                 "salt": keys.b64(salt), "handle": handle,
                 "box": keys.aead_encrypt(key, jsontext.dumps(ident).encode(), handle.encode())}
    write_json(args.out, container, private=True)
    return {"ok": True, "handle": handle, "out": args.out}


def cmd_unwrap(args) -> dict:
    password = read_password()
    container = read_json(args.input)
    if not isinstance(container, dict) or container.get("kind") != "vesk-identity-export":
        return {"ok": False, "error": "not a vesk identity export container"}
    try:
        handle = identity.check_handle(str(container.get("handle", "")))
        key = keys.password_key(password, keys.unb64(container["salt"]), int(container.get("iters", ITERS)))
        ident = jsontext.loads(keys.aead_decrypt(key, container["box"], handle.encode()))
    except (keys.CryptoError, KeyError, ValueError):
        return {"ok": False, "error": "wrong export password or damaged container"}
    if not isinstance(ident, dict) or ident.get("handle") != handle:
        return {"ok": False, "error": "container holds no identity for its handle"}
    old = read_json(identity.path_of(handle))
    archived = None
    if isinstance(old, dict) and pubs_of(old) != pubs_of(ident):
        archived = str(identity.archive(handle))
    identity.save(ident)
    out = {"ok": True, "handle": handle, "path": str(identity.path_of(handle))}
    if archived:
        out["archived"] = archived
    return out


def parse_args(argv):
    """The command line; a plain "status" is read without argparse."""
    if argv == ["status"]:
        from types import SimpleNamespace
        return SimpleNamespace(cmd="status")
    import argparse
    ap = argparse.ArgumentParser(prog="vault.py", description="app-password vault over identity keys")
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("status")
    sub.add_parser("setup")
    sub.add_parser("unlock")
    lk = sub.add_parser("lock")
    lk.add_argument("--password-stdin", action="store_true")
    ex = sub.add_parser("export")
    ex.add_argument("--handle", required=True)
    ex.add_argument("--out", required=True)
    ex.add_argument("--password-stdin", action="store_true")
    uw = sub.add_parser("unwrap")
    uw.add_argument("--in", dest="input", required=True)
    uw.add_argument("--password-stdin", action="store_true")
    return ap.parse_args(argv)


def main(argv=None) -> int:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    handler = {"status": cmd_status, "setup": cmd_setup, "unlock": cmd_unlock, "lock": cmd_lock,
               "export": cmd_export, "unwrap": cmd_unwrap}[args.cmd]
    try:
        verdict = handler(args)
    except (identity.IdentityError, keys.CryptoError, OSError) as exc:
        verdict = {"ok": False, "error": str(exc)}
    print(jsontext.dumps(verdict, sort_keys=True, ensure_ascii=False))
    return 0 if verdict.get("ok") else 1


if __name__ == "__main__":
    sys.exit(main())

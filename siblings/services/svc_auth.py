"""Request authentication shared by the services.

HMAC-SHA256 over the raw body (ledger agents and the operator) and Ed25519 over the canonical
form of a JSON body without its "sig" member (identities, keys published at the keyserver).
"""

import base64
import binascii
import hashlib
import hmac
import json
import os
import re
import secrets
import time

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

from svc_http import ApiError, call_json, upstream_error

CLOCK_SKEW_MS = 300_000


def hmac_hex(secret, body_bytes):
    return hmac.new(secret.encode("utf-8"), body_bytes, hashlib.sha256).hexdigest()


def hmac_ok(secret, body_bytes, signature):
    if not isinstance(signature, str) or not secret:
        return False
    return hmac.compare_digest(hmac_hex(secret, body_bytes), signature.strip().lower())


def canonical(body):
    """The bytes an Ed25519 signature covers: the body minus "sig", compact, sorted keys."""
    unsigned = {k: v for k, v in body.items() if k != "sig"}
    return json.dumps(unsigned, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


_HEX = re.compile(r"^[0-9a-fA-F]+$")


def decode_bytes(value, length):
    """Key or signature text as raw bytes: hex or standard/url-safe base64; None when neither."""
    if not isinstance(value, str):
        return None
    value = value.strip()
    if len(value) == 2 * length and _HEX.match(value):
        return bytes.fromhex(value)
    try:
        padded = value + "=" * (-len(value) % 4)
        raw = base64.b64decode(padded.replace("-", "+").replace("_", "/"), validate=True)
    except (binascii.Error, ValueError):
        return None
    return raw if len(raw) == length else None


def ed25519_ok(public_key_text, message, signature_text):
    key = decode_bytes(public_key_text, 32)
    sig = decode_bytes(signature_text, 64)
    if key is None or sig is None:
        return False
    try:
        Ed25519PublicKey.from_public_bytes(key).verify(sig, message)
        return True
    except (InvalidSignature, ValueError):
        return False


def check_fresh(body, action):
    """The action and timestamp every Ed25519-signed body carries."""
    if body.get("action") != action:
        raise ApiError(400, f"member 'action' must be \"{action}\"")
    ts = body.get("ts")
    if isinstance(ts, bool) or not isinstance(ts, int):
        raise ApiError(400, "member 'ts' must be an integer (milliseconds)")
    if abs(ts - int(time.time() * 1000)) > CLOCK_SKEW_MS:
        raise ApiError(401, "signature timestamp too far from server time")
    if not isinstance(body.get("sig"), str):
        raise ApiError(401, "missing member 'sig'")


def keyserver_keys(keyserver_url, handle):
    status, value = call_json("GET", f"{keyserver_url.rstrip('/')}/pubkeys/{handle}", timeout=5)
    if status == 404:
        raise ApiError(401, f"no keys published for {handle}")
    if status != 200 or not isinstance(value, dict):
        raise upstream_error(status, value, "keyserver lookup failed")
    return value


def verify_identity(keyserver_url, body, handle, action):
    """Checks an identity-signed body against the handle's key at the keyserver."""
    check_fresh(body, action)
    keys = keyserver_keys(keyserver_url, handle)
    if not ed25519_ok(keys.get("ed25519_pub"), canonical(body), body["sig"]):
        raise ApiError(401, f"signature does not verify for {handle}")


SEEN_SCHEMA = "CREATE TABLE IF NOT EXISTS seen_sigs (sig TEXT PRIMARY KEY, at INTEGER NOT NULL);"


def remember_signature(c, signature, now_ms):
    """Inside the write's transaction: refuses a signature used before, forgets old ones."""
    c.run("DELETE FROM seen_sigs WHERE at < ?", (now_ms - 2 * CLOCK_SKEW_MS,))
    if c.one("SELECT sig FROM seen_sigs WHERE sig = ?", (signature,)):
        raise ApiError(409, "replayed signature")
    c.run("INSERT INTO seen_sigs (sig, at) VALUES (?, ?)", (signature, now_ms))


def new_id(prefix, nbytes=6):
    return prefix + secrets.token_hex(nbytes)


def read_secret_file(path):
    if not path:
        return None
    with open(path, "r", encoding="utf-8") as f:
        value = f.read().strip()
    return value or None


def write_secret_file(path):
    """Creates an owner-only file with a fresh secret unless it exists; returns the secret."""
    if not os.path.exists(path):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(secrets.token_hex(32) + "\n")
    return read_secret_file(path)

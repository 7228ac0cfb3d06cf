"""JSON over HTTP to the loopback services, with their error objects turned into exceptions."""
import json
import os
import time
import urllib.error
import urllib.parse
import urllib.request

from . import keys
from .store import canonical

DEFAULT_RELAY = "http://127.0.0.1:8830"
DEFAULT_TALLYD = "http://127.0.0.1:8823"
DEFAULT_CHAIN = "http://127.0.0.1:9000"
DEFAULT_SOCIAL = "http://127.0.0.1:8832"
DEFAULT_EXCHANGE = "http://127.0.0.1:8843"


class ServiceError(Exception):
    def __init__(self, url: str, status: int, message: str):
        super().__init__(message)
        self.url = url
        self.status = status


def base(url: str) -> str:
    return url.rstrip("/")


def chain_url() -> str:
    return os.environ.get("VESKCHAT_CHAIN") or DEFAULT_CHAIN


def call(method: str, url: str, body=None, headers=None, timeout: float = 10.0, raw: bytes = None):
    """One request; returns the parsed JSON answer or raises ServiceError."""
    data = raw if raw is not None else (None if body is None else canonical(body))
    req = urllib.request.Request(url, data=data, method=method)
    req.add_header("Accept", "application/json")
    if data is not None:
        req.add_header("Content-Type", "application/json")
    for k, v in (headers or {}).items():
        req.add_header(k, v)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            text = resp.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as exc:
        text = exc.read().decode("utf-8", "replace")
        try:
            msg = json.loads(text).get("error") or text
        except (ValueError, AttributeError):
            msg = text.strip() or exc.reason
        raise ServiceError(url, exc.code, str(msg)) from None
    except (urllib.error.URLError, OSError) as exc:
        reason = getattr(exc, "reason", exc)
        raise ServiceError(url, 0, f"{base_of(url)} unreachable ({reason})") from None
    try:
        return json.loads(text) if text.strip() else {}
    except ValueError:
        raise ServiceError(url, 200, f"{base_of(url)} answered with no JSON") from None


def base_of(url: str) -> str:
    p = urllib.parse.urlsplit(url)
    return f"{p.scheme}://{p.netloc}"


def quote(part: str) -> str:
    return urllib.parse.quote(part, safe="")


def signed_body(ident: dict, action: str, **members) -> dict:
    """A body signed with the identity's Ed25519 key, as the services check it."""
    body = dict(members, action=action, ts=int(time.time() * 1000))
    return keys.signed(body, ident["ed25519_priv"])

"""JSON over HTTP to the loopback services, with their error objects turned into exceptions."""
import os
import time

from . import http1, jsontext, keys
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


class _Refused(Exception):
    """A non-2xx answer, as urllib reports it."""

    def __init__(self, code: int, reason: str, body: bytes):
        super().__init__(reason)
        self.code, self.reason, self.body = code, reason, body


_REDIRECTS = (301, 302, 303, 307, 308)


def _proxied() -> bool:
    return any(k.lower().endswith("_proxy") and v for k, v in os.environ.items())


def _via_urllib(method: str, url: str, data, headers: dict, timeout: float) -> bytes:
    import urllib.error
    import urllib.request
    req = urllib.request.Request(url, data=data, method=method)
    for k, v in headers.items():
        req.add_header(k, v)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            return resp.read()
    except urllib.error.HTTPError as exc:
        raise _Refused(exc.code, exc.reason, exc.read()) from None
    except urllib.error.URLError as exc:
        raise OSError(exc.reason) if not isinstance(exc.reason, OSError) else exc.reason from None


def _exchange(method: str, url: str, data, headers: dict, timeout: float) -> bytes:
    """The answer's body; raises _Refused for a non-2xx answer and OSError when the service
    cannot be reached. Plain http without a proxy goes through the small client; a redirect
    is followed the way urllib follows it (a POST becomes a GET; 307 and 308 only for GET)."""
    parts = http1.split_url(url)
    if parts is None or _proxied():
        return _via_urllib(method, url, data, headers, timeout)
    status, reason, answer, body = http1.request(method, parts, data, headers, timeout)
    if 200 <= status < 300:
        return body
    location = answer.get("location") or answer.get("uri")
    if status in _REDIRECTS and location and (method in ("GET", "HEAD") or (status != 307 and status != 308
                                                                            and method == "POST")):
        from urllib.parse import urljoin, urlsplit
        target = urljoin(url, location)
        if urlsplit(target).scheme in ("http", "https", "ftp", ""):
            plain = {k: v for k, v in headers.items() if k.lower() not in ("content-length", "content-type")}
            return _via_urllib("HEAD" if method == "HEAD" else "GET", target, None, plain, timeout)
    raise _Refused(status, reason, body)


def call(method: str, url: str, body=None, headers=None, timeout: float = 10.0, raw: bytes = None):
    """One request; returns the parsed JSON answer or raises ServiceError."""
    data = raw if raw is not None else (None if body is None else canonical(body))
    sent = {"Accept": "application/json"}
    if data is not None:
        sent["Content-type"] = "application/json"
    for k, v in (headers or {}).items():
        sent[k.capitalize()] = v  # one value per name, as urllib keeps them
    try:
        text = _exchange(method, url, data, {k.title(): v for k, v in sent.items()}, timeout).decode("utf-8", "replace")
    except _Refused as exc:
        text = exc.body.decode("utf-8", "replace")
        try:
            msg = jsontext.loads(text).get("error") or text
        except (ValueError, AttributeError):
            msg = text.strip() or exc.reason
        raise ServiceError(url, exc.code, str(msg)) from None
    except OSError as exc:
        raise ServiceError(url, 0, f"{base_of(url)} unreachable ({exc})") from None
    try:
        return jsontext.loads(text) if text.strip() else {}
    except ValueError:
        raise ServiceError(url, 200, f"{base_of(url)} answered with no JSON") from None


def base_of(url: str) -> str:
    from urllib.parse import urlsplit
    p = urlsplit(url)
    return f"{p.scheme}://{p.netloc}"


_UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-~")


def quote(part: str) -> str:
    """Percent-encodes every byte of the UTF-8 text but the unreserved ones (RFC 3986)."""
    return "".join(chr(b) if b in _UNRESERVED else f"%{b:02X}" for b in part.encode("utf-8"))


def signed_body(ident: dict, action: str, **members) -> dict:
    """A body signed with the identity's Ed25519 key, as the services check it."""
    body = dict(members, action=action, ts=int(time.time() * 1000))
    return keys.signed(body, ident["ed25519_priv"])

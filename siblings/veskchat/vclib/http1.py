"""A small HTTP/1.1 client for plain http:// services: one request per connection, the answer
read to its end. It sends what urllib sends and reads what urllib reads (a length, chunks, or
everything up to the close), and loads in a fraction of urllib's time, which counts for a tool
the wallet runs every few seconds. It talks to `_socket` directly: the `socket` module around it
loads `enum` and `selectors`, a few milliseconds of every run."""
import _socket
import sys

USER_AGENT = "Python-urllib/%d.%d" % sys.version_info[:2]
_NO_BODY_STATUS = (204, 304)
_MAX_HEAD = 64 * 1024


class ProtocolError(OSError):
    """The server's answer is not HTTP this client can read."""


def split_url(url: str):
    """(host, port, target, host header) of a plain http URL that this client can serve; None
    for anything else (https, user info, IPv6 literals, odd ports), left to urllib."""
    if not url.lower().startswith("http://"):
        return None
    rest = url[7:].split("#", 1)[0]
    cut = min((i for i in (rest.find("/"), rest.find("?")) if i >= 0), default=len(rest))
    netloc, target = rest[:cut], rest[cut:]
    if not netloc or "@" in netloc or "[" in netloc:
        return None
    host, _, port_text = netloc.partition(":")
    if port_text:
        if not port_text.isdigit() or not port_text.isascii() or int(port_text) > 65535:
            return None
        port = int(port_text)
    else:
        port = 80
    if not target.startswith("/"):
        target = "/" + target
    return host, port, target, netloc


class _Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _more(self) -> bool:
        got = self.sock.recv(65536)
        self.buf += got
        return bool(got)

    def line(self) -> bytes:
        while b"\r\n" not in self.buf:
            if len(self.buf) > _MAX_HEAD:
                raise ProtocolError("header line too long")
            if not self._more():
                raise ProtocolError("Remote end closed connection without response")
        head, _, self.buf = self.buf.partition(b"\r\n")
        return head

    def exactly(self, n: int) -> bytes:
        while len(self.buf) < n:
            if not self._more():
                raise ProtocolError(f"incomplete body: {len(self.buf)} of {n} bytes")
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def to_close(self) -> bytes:
        while self._more():
            pass
        out, self.buf = self.buf, b""
        return out


def _head(reader: _Reader):
    """Status, reason and headers (lower-case names) of one response head."""
    status_line = reader.line().decode("iso-8859-1")
    parts = status_line.split(None, 2)
    if len(parts) < 2 or not parts[0].startswith("HTTP/") or not parts[1].isdigit():
        raise ProtocolError(f"bad status line: {status_line!r}")
    headers = {}
    while True:
        line = reader.line()
        if not line:
            break
        name, sep, value = line.decode("iso-8859-1").partition(":")
        if sep:
            headers[name.strip().lower()] = value.strip()
    return int(parts[1]), (parts[2].strip() if len(parts) > 2 else ""), headers


def _chunked(reader: _Reader) -> bytes:
    out = []
    while True:
        size_text = reader.line().split(b";", 1)[0].strip()
        try:
            size = int(size_text, 16)
        except ValueError:
            raise ProtocolError(f"bad chunk size: {size_text!r}") from None
        if size == 0:
            while reader.line():  # trailers
                pass
            return b"".join(out)
        out.append(reader.exactly(size))
        reader.exactly(2)


def _connect(host, port: int, timeout: float):
    """socket.create_connection: the first address of the name that accepts, else the first
    address's error."""
    errors = []
    for family, kind, proto, _, address in _socket.getaddrinfo(host, port, 0, _socket.SOCK_STREAM):
        sock = _socket.socket(family, kind, proto)
        try:
            sock.settimeout(timeout)
            sock.connect(address)
            return sock
        except OSError as exc:
            sock.close()
            errors.append(exc)
    raise errors[0] if errors else OSError("getaddrinfo returns an empty list")


def request(method: str, parts, data, headers: dict, timeout: float):
    """Sends one request to the split URL `parts`; returns (status, reason, headers, body).
    Connection failures and time limits raise OSError, as the socket reports them."""
    host, port, target, host_header = parts
    lines = [f"{method} {target} HTTP/1.1", f"Host: {host_header}", "Accept-Encoding: identity"]
    if data is not None or method in ("POST", "PUT", "PATCH"):
        lines.append(f"Content-Length: {len(data or b'')}")
    lines += [f"{name}: {value}" for name, value in headers.items()]
    lines += [f"User-Agent: {USER_AGENT}", "Connection: close", "", ""]
    packet = "\r\n".join(lines).encode("iso-8859-1") + (data or b"")
    # An ASCII host name goes as bytes: as text it would load the IDNA codec on every run.
    sock = _connect(host.encode("ascii") if host.isascii() else host, port, timeout)
    try:
        sock.setsockopt(_socket.IPPROTO_TCP, _socket.TCP_NODELAY, 1)
        sock.sendall(packet)
        reader = _Reader(sock)
        status, reason, answer = _head(reader)
        while 100 <= status < 200:  # interim answers precede the real one
            status, reason, answer = _head(reader)
        if method == "HEAD" or status in _NO_BODY_STATUS:
            body = b""
        elif "chunked" in answer.get("transfer-encoding", "").lower():
            body = _chunked(reader)
        elif answer.get("content-length", "").isdigit():
            body = reader.exactly(int(answer["content-length"]))
        else:
            body = reader.to_close()
    finally:
        sock.close()
    return status, reason, answer, body

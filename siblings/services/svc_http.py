"""Shared HTTP plumbing for the sibling services: routing, JSON in and out, errors as JSON.

Every service is one ThreadingHTTPServer bound to 127.0.0.1. Handlers get a Request and
return a JSON value (status 200) or a (status, value) pair; any ApiError becomes
{"error": text} with its status. Unexpected exceptions become a 500 with a short text, so a
bug never leaves a client waiting.
"""

import json
import re
import signal
import sys
import threading
import traceback
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY_BYTES = 12 * 1024 * 1024


class ApiError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


def bad_request(message):
    return ApiError(400, message)


def not_found(message):
    return ApiError(404, message)


class Request:
    def __init__(self, method, path, query, headers, raw_body, params):
        self.method = method
        self.path = path
        self.query = query
        self.headers = headers
        self.raw_body = raw_body
        self.params = params
        self._json = None

    def json(self):
        """The body as a JSON object; anything else is the client's fault."""
        if self._json is None:
            if not self.raw_body:
                raise bad_request("request body must be a JSON object")
            try:
                value = json.loads(self.raw_body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError) as err:
                raise bad_request(f"malformed JSON: {err}")
            except RecursionError:
                raise bad_request("malformed JSON: nested too deeply")
            if not isinstance(value, dict):
                raise bad_request("request body must be a JSON object")
            self._json = value
        return self._json

    def arg(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default


# --- typed member readers: each raises a 400 naming the member ---------------------------

def _member(body, name, required):
    if name not in body or body[name] is None:
        if required:
            raise bad_request(f"missing member '{name}'")
        return None
    return body[name]


def text(body, name, required=True, max_len=1000, allow_empty=False):
    value = _member(body, name, required)
    if value is None:
        return None
    if not isinstance(value, str):
        raise bad_request(f"member '{name}' must be a string")
    if not allow_empty and value == "":
        raise bad_request(f"member '{name}' must not be empty")
    if len(value) > max_len:
        raise bad_request(f"member '{name}' is too long (max {max_len})")
    return value


def integer(body, name, required=True, minimum=None, maximum=None):
    value = _member(body, name, required)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        raise bad_request(f"member '{name}' must be an integer")
    if minimum is not None and value < minimum:
        raise bad_request(f"member '{name}' must be at least {minimum}")
    if maximum is not None and value > maximum:
        raise bad_request(f"member '{name}' must be at most {maximum}")
    return value


def boolean(body, name, required=True):
    value = _member(body, name, required)
    if value is None:
        return None
    if not isinstance(value, bool):
        raise bad_request(f"member '{name}' must be true or false")
    return value


HANDLE_RE = re.compile(r"^[a-z0-9_.-]{1,64}$")


def handle(body, name, required=True):
    value = text(body, name, required, max_len=64)
    if value is None:
        return None
    value = value.strip().lstrip("@").lower()
    if not HANDLE_RE.match(value):
        raise bad_request(f"member '{name}' is not a valid handle")
    return value


def path_handle(value):
    value = value.lower()
    if not HANDLE_RE.match(value):
        raise bad_request("invalid handle")
    return value


# --- the application ------------------------------------------------------------------------

class App:
    def __init__(self, service_name):
        self.service_name = service_name
        self.routes = []
        self.quiet = False

    def route(self, method, pattern):
        compiled = re.compile("^" + pattern + "$")

        def register(fn):
            self.routes.append((method, compiled, fn))
            return fn
        return register

    def dispatch(self, method, raw_path, headers, raw_body):
        # A base URL with a trailing slash gives "//report": read it as "/report".
        parsed = urllib.parse.urlsplit("/" + raw_path.lstrip("/"))
        path = re.sub(r"/{2,}", "/", parsed.path)
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        path_known = False
        for route_method, pattern, fn in self.routes:
            match = pattern.match(path)
            if not match:
                continue
            path_known = True
            if route_method != method:
                continue
            params = {k: urllib.parse.unquote(v) for k, v in match.groupdict().items()}
            request = Request(method, path, query, headers, raw_body, params)
            result = fn(request)
            if isinstance(result, tuple):
                return result
            return 200, result
        if path_known:
            raise ApiError(405, f"method {method} not allowed on {path}")
        raise not_found(f"no such endpoint: {method} {path}")


def make_handler(app):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = app.service_name

        def _handle(self, method):
            status, value = 500, {"error": "internal error"}
            try:
                length_text = self.headers.get("Content-Length")
                length = int(length_text) if length_text else 0
                if length < 0 or length > MAX_BODY_BYTES:
                    self.close_connection = True
                    raise ApiError(413, "request body too large")
                raw_body = self.rfile.read(length) if length else b""
                status, value = app.dispatch(method, self.path, self.headers, raw_body)
            except ApiError as err:
                status, value = err.status, {"error": err.message}
            except ValueError:
                status, value = 400, {"error": "bad Content-Length"}
                self.close_connection = True
            except Exception as err:  # a bug must still answer
                traceback.print_exc(file=sys.stderr)
                status, value = 500, {"error": f"internal error: {type(err).__name__}"}
            payload = json.dumps(value, ensure_ascii=False).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

        def do_GET(self):
            self._handle("GET")

        def do_POST(self):
            self._handle("POST")

        def do_DELETE(self):
            self._handle("DELETE")

        def do_PUT(self):
            self._handle("PUT")

        def log_message(self, fmt, *args):
            if not app.quiet:
                sys.stderr.write("%s %s\n" % (app.service_name, fmt % args))

    return Handler


def serve(app, port):
    """Serve until SIGTERM or SIGINT; returns after the server has shut down."""
    server = ThreadingHTTPServer(("127.0.0.1", port), make_handler(app))
    server.daemon_threads = True

    def stop(_signum, _frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"{app.service_name} listening on http://127.0.0.1:{server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


# --- calling the other services -------------------------------------------------------------

def call_json(method, url, body=None, headers=None, timeout=10):
    """One JSON request to a sibling service. Returns (status, value); a transport failure
    or a non-JSON answer raises ApiError 502 naming the URL."""
    data = None
    all_headers = dict(headers or {})
    if body is not None:
        data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
        all_headers.setdefault("Content-Type", "application/json")
    req = urllib.request.Request(url, data=data, method=method, headers=all_headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            status, raw = resp.status, resp.read()
    except urllib.error.HTTPError as err:
        status, raw = err.code, err.read()
    except (urllib.error.URLError, OSError) as err:
        raise ApiError(502, f"{url} unreachable: {getattr(err, 'reason', err)}")
    try:
        return status, json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise ApiError(502, f"bad JSON from {url}")


def upstream_error(status, value, fallback):
    """An ApiError carrying a sibling service's own error text (4xx kept, others as 502)."""
    message = value.get("error") if isinstance(value, dict) else None
    if not isinstance(message, str):
        message = fallback
    return ApiError(status if 400 <= status < 500 else 502, message)


def base_parser(description, default_port):
    import argparse
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--port", type=int, default=default_port)
    parser.add_argument("--state", required=True, help="state directory (created when missing)")
    parser.add_argument("--quiet", action="store_true", help="no access log on stderr")
    parser.add_argument("--no-seed", action="store_true", help="start empty, without demo data")
    return parser

"""What veskchat.py loads and how it talks HTTP: a receive with an empty inbox loads no
cryptography beyond the package's top level, no argparse, urllib, regular expressions, json
package or feature modules; its JSON texts and values are json's; the plain command lines read
without argparse give argparse's values; the vault's status loads no argparse, pathlib or regular
expressions; the Python Ed25519 signer makes the cryptography package's signatures; the small
HTTP client behaves like urllib against the same server; compiled modules are cached outside the
source tree; the library's modules import one another one way only, counting the imports inside
functions."""
import ast
import http.server
import json
import marshal
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path
from unittest import mock

from harness import PYTHON, VAULT, VESKCHAT, StackTestCase

from vclib import cli, ed25519, identity, jsontext, net

# Modules that a receive finding nothing has no use for (the cryptography package's top level
# is loaded, so that a missing package is reported by every command).
NOT_FOR_AN_EMPTY_RECEIVE = ("cryptography.hazmat", "argparse", "urllib.request", "http.client", "pathlib", "tempfile",
                            "hashlib", "shutil", "vclib.account", "vclib.anchor", "vclib.files", "vclib.groups",
                            "vclib.invite", "vclib.ledger", "encodings.idna",
                            # regular expressions and what loads them: several milliseconds of every run
                            "re", "enum", "json", "socket", "base64", "contextlib")


def loaded_modules(stderr: str) -> set:
    """Module names from the -X importtime lines of a run."""
    return {line.rsplit("|", 1)[1].strip() for line in stderr.splitlines() if line.startswith("import time:")} - {
        "imported package"}


class EmptyReceive(StackTestCase):
    def setUp(self):
        super().setUp()
        self.dev = self.device("laptop")
        self.me, self.peer = self.handle("ann"), self.handle("ben")
        self.dev.init(self.me)
        self.dev.init(self.peer)
        self.assertOk(self.dev.chat("recv", me=self.me))  # keys published, inbox empty

    def traced_recv(self, *extra):
        tail = ["--relay", self.stack.url["relay"], "--tallyd", self.stack.url["ledger"], "--as", self.me]
        return subprocess.run([PYTHON, "-X", "importtime", str(VESKCHAT), "recv", *extra, *tail], env=self.dev.env,
                              capture_output=True, text=True, timeout=120)

    def test_an_empty_receive_loads_only_what_it_uses(self):
        for extra in ([], [self.peer]):
            res = self.traced_recv(*extra)
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertEqual(res.stdout, "✓ 0 envelope(s) received, 0 message(s)\n")
            loaded = loaded_modules(res.stderr)
            self.assertTrue({"_json", "_socket", "vclib.session", "vclib.relay"} <= loaded, sorted(loaded))
            unwanted = {m for m in loaded if m in NOT_FOR_AN_EMPTY_RECEIVE or m.startswith("cryptography.hazmat.")}
            self.assertEqual(unwanted, set(), extra)

    def test_receiving_no_files_loads_no_parser_or_file_machinery(self):
        tail = ["--relay", self.stack.url["relay"], "--tallyd", self.stack.url["ledger"], "--as", self.me]
        res = subprocess.run([PYTHON, "-X", "importtime", str(VESKCHAT), "recv-files", *tail], env=self.dev.env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual((res.returncode, res.stdout), (0, "no new files\n✓ 0 new file(s) · 0 received in all\n"),
                         res.stderr)
        loaded = loaded_modules(res.stderr)
        self.assertEqual({m for m in loaded if m in NOT_FOR_AN_EMPTY_RECEIVE and m != "vclib.files"}, set())

    def test_listing_the_received_files_loads_no_parser_or_file_machinery(self):
        res = subprocess.run([PYTHON, "-X", "importtime", str(VESKCHAT), "files", "--json", "--as", self.me],
                             env=self.dev.env, capture_output=True, text=True, timeout=120)
        self.assertEqual((res.returncode, res.stdout), (0, "{}\n"), res.stderr)
        loaded = loaded_modules(res.stderr)
        self.assertIn("vclib.files", loaded)
        self.assertEqual({m for m in loaded if m in NOT_FOR_AN_EMPTY_RECEIVE and m != "vclib.files"}, set())

    def test_a_receive_with_mail_loads_the_cryptography_it_needs(self):
        self.assertOk(self.dev.chat("send", self.me, "only now", me=self.peer))
        res = self.traced_recv()
        self.assertEqual(res.returncode, 0, res.stderr)
        fingerprint = self.dev.identity(self.peer)["fingerprint"]
        self.assertEqual(res.stdout, f"📌 first contact: pinned @{self.peer} · fingerprint {fingerprint}\n"
                                     f"[@{self.peer}] only now\n✓ 1 envelope(s) received, 1 message(s)\n")
        self.assertIn("cryptography.hazmat.primitives.ciphers.aead", loaded_modules(res.stderr))
        self.assertEqual([m["text"] for m in self.dev.history(self.me, self.peer)["msgs"]], ["only now"])

    def test_an_unreachable_relay_is_reported_as_before(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            dead = f"http://127.0.0.1:{s.getsockname()[1]}"
        res = subprocess.run([PYTHON, str(VESKCHAT), "recv", "--relay", dead, "--as", self.me], env=self.dev.env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)  # the relay it knows still answers
        self.assertEqual(res.stderr, f"warning: relay {dead}: {dead} unreachable ([Errno 111] Connection refused)\n")
        self.assertEqual(res.stdout, "✓ 0 envelope(s) received, 0 message(s)\n")


class PlainCommandLines(unittest.TestCase):
    def test_plain_lines_read_as_argparse_reads_them(self):
        parser = cli.build_parser("")
        for line in (["recv"], ["recv", "bob"], ["recv", "@Bob"], ["recv", ""], ["groups"], ["grecv", "grp_1a"],
                     ["files"], ["files", "--json"], ["recv-files"]):
            with self.subTest(line=line):
                self.assertEqual(vars(cli.plain_args(line)), vars(parser.parse_args(line)))

    def test_other_lines_are_left_to_argparse(self):
        for line in ([], ["recv", "-h"], ["recv", "--help"], ["recv", "a", "b"], ["recv", "-x"], ["groups", "x"],
                     ["grecv"], ["send", "bob", "hi"], ["files", "--js"], ["files", "--json", "--json"],
                     ["files", "--json", "x"], ["files", "-h"], ["recv-files", "x"], ["recv-files", "--json"],
                     ["--help"], ["nosuch"]):
            with self.subTest(line=line):
                self.assertIsNone(cli.plain_args(line))

    def test_help_and_usage_errors_come_from_argparse(self):
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        cases = ((["--help"], 0, "send-file"), (["recv", "--help"], 0, "usage: veskchat.py recv [-h] [peer]"),
                 (["recv", "a", "b"], 2, "unrecognized arguments: b"),
                 (["grecv"], 2, "the following arguments are required: group"))
        for args, code, text in cases:
            with self.subTest(args=args):
                res = subprocess.run([PYTHON, str(VESKCHAT), *args], env=env, capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(res.returncode, code)
                self.assertIn(text, res.stdout + res.stderr)


# RFC 8032, section 7.1: tests 1, 2 and 3 (secret key, message, signature).
RFC8032 = (
    ("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
     "5141438e7a100b"),
    ("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"),
    ("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"),
)


class Signatures(unittest.TestCase):
    def test_the_standard_vectors(self):
        for seed, message, signature in RFC8032:
            with self.subTest(seed=seed[:8]):
                self.assertEqual(ed25519.sign(bytes.fromhex(seed), bytes.fromhex(message)).hex(), signature)

    def test_the_same_signatures_as_the_cryptography_package(self):
        from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
        for length in (0, 1, 31, 32, 33, 64, 200, 4096):
            for _ in range(8):
                seed, message = os.urandom(32), os.urandom(length)
                with self.subTest(length=length, seed=seed.hex()):
                    self.assertEqual(ed25519.sign(seed, message),
                                     Ed25519PrivateKey.from_private_bytes(seed).sign(message))

    def test_a_seed_of_the_wrong_length_is_refused(self):
        for seed in (b"", b"\0" * 31, b"\0" * 33, b"\0" * 64):
            with self.subTest(length=len(seed)), self.assertRaises(ValueError):
                ed25519.sign(seed, b"text")


def outcome_of(call):
    """("value", result) or (exception type, its message): what a caller of `call` sees."""
    try:
        return "value", call()
    except Exception as exc:  # the point is to compare whatever comes out
        return type(exc), str(exc)


class JsonText(unittest.TestCase):
    """jsontext reads and writes what json reads and writes, errors included."""
    VALUES = ({}, [], "", "plain", "ä€😀\u2028\"\\/\n\t\x00", 0, -7, 2 ** 70, 1.5, -0.0, 1e300, float("inf"), True,
              None, {"b": 1, "a": [1, {"z": None, "y": "é"}], "c": {}}, {3: "int key", "3": "str key"},
              {1.5: "x", True: "y", None: "z"}, [[[[[]]]]], ("tuple", 1))

    def test_without_the_c_module_json_does_it_all(self):
        with mock.patch.object(jsontext, "_json", None), mock.patch.object(jsontext, "_scan", None):
            self.test_texts_are_jsons()
            self.test_values_and_errors_are_jsons()

    def test_texts_are_jsons(self):
        options = ({}, {"ensure_ascii": False}, {"sort_keys": True, "separators": (",", ":"), "ensure_ascii": False},
                   {"separators": (",", ":")}, {"indent": 2, "sort_keys": True, "ensure_ascii": False})
        circular = []
        circular.append(circular)
        for value in self.VALUES + ({"nested": object()}, {(1, 2): "tuple key"}, b"bytes", circular, float("nan")):
            for kwargs in options:
                with self.subTest(value=repr(value)[:40], kwargs=kwargs):
                    self.assertEqual(outcome_of(lambda: jsontext.dumps(value, **kwargs)),
                                     outcome_of(lambda: json.dumps(value, **kwargs)))

    def test_values_and_errors_are_jsons(self):
        documents = [json.dumps(v) for v in self.VALUES if not isinstance(v, float) or v == v] + [
            " \t\n\r[1, 2]\r\n ", '{"a": 1, "a": 2}', "NaN", "-Infinity", "1E400", "\ufeff{}",
            "", "   ", "[1, 2", '{"a" 1}', "[1,]", "{} {}", "{} x", '"\\ud800"', '"unterminated', '"tab\there"',
            "01", "[" * 100000 + "]" * 100000, b'{"bytes": true}', '{"x": "\\u00e9"}']
        for doc in documents:
            with self.subTest(doc=repr(doc)[:40]):
                self.assertEqual(repr(outcome_of(lambda: jsontext.loads(doc))),
                                 repr(outcome_of(lambda: json.loads(doc))))


class VaultStatus(unittest.TestCase):
    def test_status_loads_no_parser_pathlib_or_regular_expressions_and_uses_the_compiled_cache(self):
        with tempfile.TemporaryDirectory(prefix="vesk-status-") as data:
            os.makedirs(os.path.join(data, "identities"))
            env = dict(os.environ, VESKCHAT_DATA=data, XDG_CACHE_HOME=os.path.join(data, "cache"))
            env.pop("PYTHONDONTWRITEBYTECODE", None)
            res = subprocess.run([PYTHON, "-X", "importtime", str(VAULT), "status"], env=env, capture_output=True,
                                 text=True, timeout=60)
            compiled = Path(data, "cache", "veskchat", "compiled", str(VAULT.parent).lstrip(os.sep), "vclib")
            self.assertTrue((compiled / "identity.py.pyc").is_file())
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(json.loads(res.stdout)["vault_exists"], False)
        unwanted = {"argparse", "pathlib", "re", "enum", "json", "base64"} & loaded_modules(res.stderr)
        self.assertEqual(unwanted, set())

    def test_identity_files_are_listed_as_pathlib_globs_them(self):
        names = ("alice.json", "bob.json", "notes.txt", "x.y.json", ".json", "..json", "UP.JSON", ".hidden.json",
                 "json", "a.json.bak", "dir.json")
        with tempfile.TemporaryDirectory(prefix="vesk-handles-") as data:
            folder = Path(data) / "identities"
            folder.mkdir()
            for name in names:
                (folder / name).mkdir() if name == "dir.json" else (folder / name).write_text("{}")
            with mock.patch.dict(os.environ, VESKCHAT_DATA=data):
                listed = identity.list_handles()
            self.assertEqual(listed, sorted(p.stem for p in folder.glob("*.json") if p.stem))
            self.assertIn("x.y", listed)
            with mock.patch.dict(os.environ, VESKCHAT_DATA=os.path.join(data, "missing")):
                self.assertEqual(identity.list_handles(), [])


class Handles(unittest.TestCase):
    def test_the_handle_rule_without_a_regular_expression(self):
        cases = (("alice", "alice"), (" Alice\n", "alice"), ("a.b-c_9", "a.b-c_9"), ("a" * 32, "a" * 32),
                 ("a" * 33, None), ("", None), (None, None), ("al ice", None), ("ålice", None), ("alice!", None),
                 ("../x", None), ("a\nb", None), ("ａlice", None))
        for handle, expected in cases:
            with self.subTest(handle=handle):
                try:
                    got = identity.check_handle(handle)
                except identity.IdentityError:
                    got = None
                self.assertEqual(got, expected)


class ScriptedServer(http.server.BaseHTTPRequestHandler):
    """Answers by path; records what it was sent."""
    protocol_version = "HTTP/1.1"
    seen = []

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def serve(self):
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size) if size else b""
        ScriptedServer.seen.append((self.command, self.path, self.headers.get("Content-Type"),
                                    self.headers.get("X-Sig"), self.headers.get("Accept"), body))
        path = self.path.split("?")[0]
        if path in ("/length", "/q/a%20b%2Fc"):
            self.answer(200, json.dumps({"via": "length", "method": self.command}).encode())
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for part in (b'{"via": ', b'"chunks"}', b""):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
        elif path == "/close":
            self.answer(200, b'{"via": "close"}', length=False)
        elif path == "/empty":
            self.answer(200)
        elif path == "/not-json":
            self.answer(200, b"<html>")
        elif path == "/missing":
            self.answer(404, b'{"error": "no such thing"}')
        elif path == "/plain-error":
            self.answer(500, b"  boom  \n")
        elif path == "/bare-error":
            self.answer(503)
        elif path == "/moved":
            self.answer(302, b"", [("Location", "/length")])
        elif path == "/kept":
            self.answer(307, b'{"error": "use the other door"}', [("Location", "/length")])
        elif path == "/elsewhere":
            self.answer(302, b'{"error": "not here"}', [("Location", "file:///etc/hostname")])
        else:
            self.answer(400, b'{"error": "unknown path"}')

    do_GET = do_POST = serve


class Transport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ScriptedServer)
        cls.url = f"http://127.0.0.1:{cls.server.server_address[1]}"
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def outcome(self, *args, **kwargs):
        ScriptedServer.seen = []
        try:
            got = ("ok", net.call(*args, **kwargs))
        except net.ServiceError as exc:
            got = ("error", exc.url, exc.status, str(exc))
        return got, ScriptedServer.seen

    def through_urllib(self, *args, **kwargs):
        """The same call with urllib doing the HTTP (any *_proxy variable hands it over)."""
        saved = os.environ.get("no_proxy")
        os.environ["no_proxy"] = "*"
        try:
            return self.outcome(*args, **kwargs)
        finally:
            if saved is None:
                del os.environ["no_proxy"]
            else:
                os.environ["no_proxy"] = saved

    def test_answers_and_refusals_read_as_urllib_reads_them(self):
        u = self.url
        cases = (
            (("GET", u + "/length"), {}, ("ok", {"via": "length", "method": "GET"})),
            (("POST", u + "/length", {"b": 1, "a": "ä"}), {}, ("ok", {"via": "length", "method": "POST"})),
            (("POST", u + "/length"), {"raw": b'{"x":1}', "headers": {"X-Sig": "abc"}},
             ("ok", {"via": "length", "method": "POST"})),
            (("GET", u + "/q/" + net.quote("a b/c") + "?x=1#frag"), {}, ("ok", {"via": "length", "method": "GET"})),
            (("GET", u + "/chunked"), {}, ("ok", {"via": "chunks"})),
            (("GET", u + "/close"), {}, ("ok", {"via": "close"})),
            (("GET", u + "/empty"), {}, ("ok", {})),
            (("GET", u + "/not-json"), {}, ("error", u + "/not-json", 200, f"{u} answered with no JSON")),
            (("GET", u + "/missing"), {}, ("error", u + "/missing", 404, "no such thing")),
            (("POST", u + "/plain-error", {}), {}, ("error", u + "/plain-error", 500, "boom")),
            (("GET", u + "/bare-error"), {}, ("error", u + "/bare-error", 503, "Service Unavailable")),
            (("GET", u + "/moved"), {}, ("ok", {"via": "length", "method": "GET"})),
            (("POST", u + "/moved", {"a": 1}), {}, ("ok", {"via": "length", "method": "GET"})),
            (("POST", u + "/kept", {"a": 1}), {}, ("error", u + "/kept", 307, "use the other door")),
            (("GET", u + "/elsewhere"), {}, ("error", u + "/elsewhere", 302, "not here")),
        )
        for args, kwargs, expected in cases:
            with self.subTest(args=args[:2]):
                fast, fast_seen = self.outcome(*args, **kwargs)
                slow, slow_seen = self.through_urllib(*args, **kwargs)
                self.assertEqual(fast, expected)
                self.assertEqual(slow, expected)
                self.assertEqual(fast_seen, slow_seen)
                self.assertTrue(fast_seen)

    def test_an_unreachable_service_reads_as_before(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            dead = f"http://127.0.0.1:{s.getsockname()[1]}"
        expected = ("error", dead + "/x", 0, f"{dead} unreachable ([Errno 111] Connection refused)")
        self.assertEqual(self.outcome("GET", dead + "/x")[0], expected)
        self.assertEqual(self.through_urllib("GET", dead + "/x")[0], expected)

    def test_a_silent_service_times_out_as_before(self):
        with socket.socket() as quiet:
            quiet.bind(("127.0.0.1", 0))
            quiet.listen(4)
            url = f"http://127.0.0.1:{quiet.getsockname()[1]}/slow"
            expected = ("error", url, 0, "http://127.0.0.1:%d unreachable (timed out)" % quiet.getsockname()[1])
            self.assertEqual(self.outcome("GET", url, timeout=0.3)[0], expected)
            self.assertEqual(self.through_urllib("GET", url, timeout=0.3)[0], expected)

    def test_quote_encodes_as_urllib_does(self):
        from urllib.parse import quote
        for text in ("alice", "a b/c?d#e&f=g", "ü€😀", "~_.-", "%41", ""):
            with self.subTest(text=text):
                self.assertEqual(net.quote(text), quote(text, safe=""))


class CompiledModules(unittest.TestCase):
    def run_help(self, cache: Path, **env):
        full = dict(os.environ, XDG_CACHE_HOME=str(cache), **env)
        full.pop("PYTHONDONTWRITEBYTECODE", None)
        full.update(env)
        return subprocess.run([PYTHON, str(VESKCHAT), "whoami", "--as", "not a handle"], env=full, capture_output=True,
                              text=True, timeout=60)

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="vesk-cache-")
        self.addCleanup(self._tmp.cleanup)
        self.cache = Path(self._tmp.name)
        self.library = VESKCHAT.parent / "vclib"
        self.compiled = self.cache / "veskchat" / "compiled" / str(self.library).lstrip(os.sep)

    def test_kept_in_the_cache_and_never_in_the_source_tree(self):
        before = sorted(p for p in VESKCHAT.parent.rglob("*") if "__pycache__" in p.parts or p.suffix == ".pyc")
        res = self.run_help(self.cache)
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn("invalid handle", res.stderr)
        self.assertTrue((self.compiled / "cli.py.pyc").is_file(), sorted(self.cache.rglob("*")))
        after = sorted(p for p in VESKCHAT.parent.rglob("*") if "__pycache__" in p.parts or p.suffix == ".pyc")
        self.assertEqual(after, before)

    def test_nothing_is_written_when_bytecode_is_refused(self):
        res = self.run_help(self.cache, PYTHONDONTWRITEBYTECODE="1")
        self.assertIn("invalid handle", res.stderr)
        self.assertEqual(list(self.cache.rglob("*.pyc")), [])

    def test_a_cached_module_is_used_while_its_source_is_unchanged(self):
        self.run_help(self.cache)
        source = self.library / "deps.py"
        st = source.stat()
        stamp = f"{sys.implementation.cache_tag} {sys.hexversion:x} {st.st_mtime_ns} {st.st_size}".encode()
        marker = compile("import sys\nsys.stderr.write('from the cache\\n')\n" + source.read_text(), str(source),
                         "exec")
        (self.compiled / "deps.py.pyc").write_bytes(stamp + b"\n" + marshal.dumps(marker))
        self.assertIn("from the cache", self.run_help(self.cache).stderr)
        # a different stamp (an edited source) or a damaged file is compiled afresh
        for damaged in (b"other stamp\n" + marshal.dumps(marker), stamp + b"\nnot marshal data"):
            with self.subTest(damaged=damaged[:12]):
                (self.compiled / "deps.py.pyc").write_bytes(damaged)
                res = self.run_help(self.cache)
                self.assertNotIn("from the cache", res.stderr)
                self.assertIn("invalid handle", res.stderr)


def library_imports(library: Path) -> dict:
    """{module: {module of the same library it imports: line}} for every module of the library,
    the imports inside functions included (relative, or absolute through the package name)."""
    package = library.name
    names = {p.stem for p in library.glob("*.py")} - {"__init__"}
    graph = {}
    for name in sorted(names):
        source = library / f"{name}.py"
        edges = graph[name] = {}
        for node in ast.walk(ast.parse(source.read_text(), str(source))):
            if isinstance(node, ast.Import):
                found = [a.name.split(".")[1] for a in node.names if a.name.startswith(package + ".")]
            elif isinstance(node, ast.ImportFrom) and (node.level == 1 or node.level == 0 and node.module and (
                    node.module == package or node.module.startswith(package + "."))):
                within = (node.module or "") if node.level else node.module[len(package) + 1:]
                found = [within.split(".")[0]] if within else [a.name for a in node.names]
            else:
                continue
            for target in found:
                if target in names and target != name:
                    edges.setdefault(target, node.lineno)
    return graph


def import_cycle(graph: dict):
    """One cycle of the import graph as its modules, the first repeated at the end; None when
    the imports go one way only."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        path.append(node)
        for target in sorted(graph[node]):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


class Layering(unittest.TestCase):
    def test_the_library_imports_one_way(self):
        graph = library_imports(VESKCHAT.parent / "vclib")
        # the routing of received envelopes loads these inside functions, and they are counted
        self.assertTrue({"groups", "files", "ledger"} <= set(graph["session"]), graph["session"])
        cycle = import_cycle(graph)
        if cycle:
            self.fail("import cycle: " + " → ".join(f"{a} (line {graph[a][b]})" for a, b in zip(cycle, cycle[1:]))
                      + f" → {cycle[0]}")

    def test_the_check_sees_every_form_of_import(self):
        cases = (
            ("top and function level", {"a": "from . import b\n", "b": "def f():\n    from .a import x\n"},
             ["a", "b", "a"]),
            ("through the package name", {"a": "import vclib.b\n", "b": "def f():\n    from vclib import a\n"},
             ["a", "b", "a"]),
            ("from a submodule", {"a": "from vclib.b import x\n", "b": "from .c import y\n",
                                  "c": "class C:\n    def m(self):\n        from . import a, os\n"},
             ["a", "b", "c", "a"]),
            ("one way", {"a": "from . import b, c\nimport os\n", "b": "from .c import x\nfrom os import path\n",
                         "c": "import vclib\nfrom . import c\n"}, None),
        )
        for label, modules, expected in cases:
            with self.subTest(label), tempfile.TemporaryDirectory(prefix="vesk-layers-") as tmp:
                library = Path(tmp) / "vclib"
                library.mkdir()
                (library / "__init__.py").write_text("")
                for name, text in modules.items():
                    (library / f"{name}.py").write_text(text)
                self.assertEqual(import_cycle(library_imports(library)), expected)


if __name__ == "__main__":
    unittest.main()

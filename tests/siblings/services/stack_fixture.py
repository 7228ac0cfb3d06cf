"""Starts the reference services through siblings/stack on free loopback ports in a temporary
state directory, and offers small clients that sign the way the wallet and the tools do."""

import hashlib
import hmac
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
STACK = os.path.join(REPO, "siblings", "stack")
SERVICE_NAMES = ("ledger", "relay", "relay2", "market", "social", "exchange", "chain")


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def port_taken(port):
    """Whether something else listens on the loopback port now."""
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        return False
    except OSError:
        return True
    finally:
        s.close()


def compact(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def call(method, url, body=None, headers=None, raw=None):
    """(status, JSON value) of one request; raw sends those bytes unchanged."""
    data = raw if raw is not None else (compact(body) if body is not None else None)
    req = urllib.request.Request(url, data=data, method=method, headers=dict(headers or {}))
    if data is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=30) as resp:
            return resp.status, json.loads(resp.read())
    except urllib.error.HTTPError as err:
        return err.code, json.loads(err.read())


def run_stack(*args):
    return subprocess.run(["/usr/bin/python3", STACK, *args], capture_output=True, text=True, timeout=90)


class Identity:
    """A handle with Ed25519/X25519 keys and, once registered, a ledger agent."""

    def __init__(self, name):
        self.handle = name
        self.ed = Ed25519PrivateKey.generate()
        self.x = X25519PrivateKey.generate()
        self.agent_id = None
        self.secret = None

    @property
    def ed_pub(self):
        return self.ed.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()

    @property
    def x_pub(self):
        return self.x.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()

    def signed(self, body, action, key=None):
        body = dict(body, action=action, ts=int(time.time() * 1000))
        body["sig"] = (key or self.ed).sign(compact(body)).hex()
        return body


class StackTest(unittest.TestCase):
    """One stack per test class; the subclass may set START_ARGS."""

    START_ARGS = ()

    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.mkdtemp(prefix="vesk-services-")
        # A port found free can be taken by another test before the service binds
        # it: then the start is tried again on fresh ports, and only then.
        for attempt in range(3):
            cls.ports = dict(zip(SERVICE_NAMES, free_ports(len(SERVICE_NAMES))))
            try:
                cls.start_stack()
                return
            except RuntimeError:
                cls.stop_stack()
                if attempt == 2 or not any(port_taken(p) for p in cls.ports.values()):
                    raise

    @classmethod
    def start_stack(cls):
        spec = ",".join(f"{k}={v}" for k, v in cls.ports.items())
        result = run_stack("start", "--state", cls.state, "--ports", spec, *cls.START_ARGS)
        if result.returncode != 0:
            raise RuntimeError(f"stack start failed: {result.stderr}")
        cls.url = {k: v["url"] for k, v in json.loads(result.stdout)["services"].items()}

    @classmethod
    def stop_stack(cls):
        run_stack("stop", "--state", cls.state)

    @classmethod
    def tearDownClass(cls):
        cls.stop_stack()
        shutil.rmtree(cls.state, ignore_errors=True)

    # -- helpers --------------------------------------------------------------------------
    def register(self, name, publish=True, topup=0):
        who = Identity(name)
        status, reply = call("POST", self.url["ledger"] + "/agents", {"handle": name, "ed25519_pub": who.ed_pub})
        self.assertEqual(status, 201, reply)
        who.agent_id, who.secret = reply["agent_id"], reply["api_secret"]
        if publish:
            status, reply = call("POST", self.url["relay"] + "/pubkeys",
                                 who.signed({"handle": name, "x25519_pub": who.x_pub, "ed25519_pub": who.ed_pub},
                                            "publish"))
            self.assertEqual(status, 200, reply)
        if topup:
            self.assertEqual(self.topup(who, topup)[0], 200)
        return who

    def topup(self, who, cents):
        return call("POST", self.url["ledger"] + "/topup", {"agent_id": who.agent_id, "cents": cents})

    def ledger_signed(self, path, body, secret):
        raw = compact(body)
        sig = hmac.new(secret.encode(), raw, hashlib.sha256).hexdigest()
        return call("POST", self.url["ledger"] + path, raw=raw, headers={"X-Sig": sig})

    def transfer(self, sender, to, cents, memo=""):
        return self.ledger_signed("/transfer", {"agent_id": sender.agent_id, "cents": cents, "memo": memo,
                                                "to_agent_id": to.agent_id}, sender.secret)

    def balances(self):
        status, report = call("GET", self.url["ledger"] + "/report")
        self.assertEqual(status, 200)
        return {a["agent_id"]: a["balance_cents"] for a in report["agents"]}

    def unique(self, prefix):
        return f"{prefix}{os.urandom(3).hex()}"

"""Shared fixture of the sibling-tool suites: the reference services on free loopback ports in a
temporary state directory, and runners for the tools with their own data trees."""
import json
import os
import random
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
SIBLINGS = ROOT / "siblings"
PYTHON = "/usr/bin/python3"
VESKCHAT = SIBLINGS / "veskchat" / "veskchat.py"
VAULT = SIBLINGS / "veskchat" / "vault.py"
DERIVE = SIBLINGS / "phrasekit" / "derive.py"
DOVOVUD = SIBLINGS / "rerozoz" / "dovovud.py"
RIVARA = SIBLINGS / "rerozoz" / "rivararorovu.py"
VESKX = SIBLINGS / "veskx" / "veskx_client.py"
PLIMBOT = SIBLINGS / "demo" / "plimbot.py"

sys.path.insert(0, str(SIBLINGS / "veskchat"))

# What the page and host read out of tool output, written as they match it.
PAYMENT_RE = r"⚡\s*(\S+)\s+sent you\s+([\d.]+)\s+B-VESKS.*settle id\s+(\S+)"
ANCHOR_COUNT_RE = r"anchored\s+(\d+)"
ANCHOR_TX_RE = r"tx\s+(0x[0-9a-fA-F]+)"
LOCKED_RE = r"🔒\s*LOCKED:\s*(.+?)\s*—\s*(\d+)c\s*\(([\d.]+)\s*B-VESKS\).*?(ls_[A-Za-z0-9_]+)"
FILE_ID_RE = r"fid_[0-9a-fA-F]+"


def _ports_free(base: int, count: int) -> bool:
    for port in range(base, base + count):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                return False
    return True


def free_base_port(count: int = 7) -> int:
    for _ in range(200):
        base = random.randrange(30000, 60000 - count)
        if _ports_free(base, count):
            return base
    raise RuntimeError("no run of free loopback ports found")


class Stack:
    """The services of siblings/stack, started once per suite."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="vesk-tools-")
        self.state = Path(self.tmp.name) / "stack"
        errors = []
        for _attempt in range(3):  # a port taken between the probe and the bind: try another run
            base = free_base_port()
            proc = subprocess.run([PYTHON, str(SIBLINGS / "stack"), "start", "--state", str(self.state),
                                   "--base-port", str(base), "--with-relay2"],
                                  capture_output=True, text=True, timeout=120)
            if proc.returncode == 0:
                break
            errors.append(proc.stderr.strip())
            subprocess.run([PYTHON, str(SIBLINGS / "stack"), "stop", "--state", str(self.state)],
                           capture_output=True, timeout=60)
        else:
            self.tmp.cleanup()
            raise RuntimeError("stack start failed: " + " | ".join(errors))
        services = json.loads((self.state / "stack.json").read_text())["services"]
        self.url = {name: s["url"] for name, s in services.items()}

    def stop(self):
        subprocess.run([PYTHON, str(SIBLINGS / "stack"), "stop", "--state", str(self.state)],
                       capture_output=True, timeout=60)
        self.tmp.cleanup()

    def env(self, data_dir) -> dict:
        env = dict(os.environ)
        env.update({"VESKCHAT_DATA": str(data_dir), "VESKCHAT_CHAIN": self.url["chain"],
                    "VESKCHAT_TALLYD": self.url["ledger"], "REROZOZ_URL": self.url["social"],
                    "VESKX_URL": self.url["exchange"], "PYTHONDONTWRITEBYTECODE": "1"})
        return env


def run_tool(script, args, env, stdin=None, timeout=120) -> subprocess.CompletedProcess:
    return subprocess.run([PYTHON, str(script)] + [str(a) for a in args], capture_output=True, text=True,
                          env=env, input=stdin, timeout=timeout,
                          stdin=None if stdin is not None else subprocess.DEVNULL)


def new_phrase() -> list:
    import mnemonic
    return mnemonic.Mnemonic("english").generate(128).split()


class Device:
    """One machine's veskchat data tree with the identities created on it."""

    def __init__(self, stack: Stack, root: Path, name: str):
        self.stack = stack
        self.data = root / name
        self.env = stack.env(self.data)

    def chat(self, *args, relay=None, me=None, timeout=120):
        tail = ["--relay", relay or self.stack.url["relay"], "--tallyd", self.stack.url["ledger"]]
        if me:
            tail += ["--as", me]
        return run_tool(VESKCHAT, list(args) + tail, self.env, timeout=timeout)

    def tool(self, script, *args, stdin=None):
        return run_tool(script, list(args), self.env, stdin=stdin)

    def init(self, handle, words=None, relay=None):
        words = words or new_phrase()
        res = self.chat("init", handle, "--mnemonic", *words, relay=relay)
        if res.returncode != 0:
            raise AssertionError(f"init {handle} failed: {res.stderr or res.stdout}")
        return words

    def identity(self, handle) -> dict:
        return json.loads((self.data / "identities" / f"{handle}.json").read_text())

    def history(self, me, peer) -> dict:
        return json.loads((self.data / "history" / me / f"{peer}.json").read_text())

    def top_up(self, handle, cents):
        from vclib import net
        agent = self.identity(handle)["tallyd"]["agent_id"]
        net.call("POST", f"{self.stack.url['ledger']}/topup", {"agent_id": agent, "cents": cents})
        return agent

    def balance(self, handle) -> int:
        from vclib import net
        agent = self.identity(handle)["tallyd"]["agent_id"]
        return net.call("GET", f"{self.stack.url['ledger']}/account/{agent}")["balance_cents"]


_shared_stack = None


def shared_stack() -> Stack:
    """One stack for the whole test module (each suite runs in a process of its own): starting
    seven services again for every class would cost more than most of its tests. It stops when
    the module's tests are done."""
    global _shared_stack
    if _shared_stack is None:
        _shared_stack = Stack()
        unittest.addModuleCleanup(_stop_shared_stack)
    return _shared_stack


def _stop_shared_stack():
    global _shared_stack
    if _shared_stack is not None:
        _shared_stack.stop()
        _shared_stack = None


class StackTestCase(unittest.TestCase):
    """A suite sharing one running stack; each test gets fresh device folders."""

    stack = None

    @classmethod
    def setUpClass(cls):
        cls.stack = shared_stack()

    def setUp(self):
        self._dirs = tempfile.TemporaryDirectory(prefix="vesk-dev-")
        self.root = Path(self._dirs.name)
        self.addCleanup(self._dirs.cleanup)

    def device(self, name) -> Device:
        return Device(self.stack, self.root, name)

    def handle(self, base) -> str:
        """Handles are unique per test: the services keep them for the whole suite."""
        return f"{base}{random.randrange(16**6):06x}"

    def assertOk(self, res, msg=""):
        self.assertEqual(res.returncode, 0, f"{msg} exit {res.returncode}\nstdout: {res.stdout}\nstderr: {res.stderr}")

"""The launcher: start answers only when all services are healthy, state survives a restart,
status tells the truth, and nothing is written into the source tree."""

import json
import os
import shutil
import signal
import socket
import tempfile
import time
import unittest

from stack_fixture import REPO, SERVICE_NAMES, Identity, StackTest, call, free_ports, run_stack


class StackRestartTest(StackTest):
    START_ARGS = ("--with-relay2", "--job-seconds", "0.05")

    def test_every_service_answers_health_on_its_given_port(self):
        with open(os.path.join(self.state, "stack.json")) as f:
            record = json.load(f)
        self.assertEqual(set(record["services"]), set(SERVICE_NAMES))
        for name, info in record["services"].items():
            with self.subTest(name):
                self.assertEqual(info["port"], self.ports[name])
                self.assertEqual(call("GET", info["url"] + "/health")[0], 200)

    def test_restart_keeps_state_everywhere(self):
        alice = self.register(self.unique("alice"), topup=5_000)
        bob = self.register(self.unique("bob"))
        self.assertEqual(self.transfer(alice, bob, 1_234)[0], 200)
        job = call("POST", self.url["market"] + "/jobs", {"buyer": alice.handle, "provider_id": "infer-murl",
                                                          "kind": "inference", "units": 10, "spec": {}})[1]
        post = call("POST", self.url["social"] + "/channels/support/posts",
                    alice.signed({"author": alice.handle, "channel_id": "support", "body": "still here?"}, "post"))[1]
        call("POST", self.url["relay"] + "/envelopes", {"to": alice.handle, "envelope": "kept"})
        wrapped = call("POST", self.url["exchange"] + "/wrap",
                       alice.signed({"handle": alice.handle, "sats": 777}, "wrap"))[1]
        pools = call("GET", self.url["exchange"] + "/status")[1]["pool"]  # registers the escrow agent first
        balances = self.balances()

        self.stop_stack()
        status = run_stack("status", "--state", self.state)
        self.assertEqual(status.returncode, 3)
        self.assertFalse(any(s["alive"] for s in json.loads(status.stdout)["services"].values()))
        self.start_stack()

        self.assertEqual(self.balances(), balances)
        self.assertIn(job["job_id"], [j["job_id"] for j in call("GET", self.url["market"] + "/jobs")[1]])
        feed = call("GET", self.url["social"] + "/channels/support/posts")[1]["posts"]
        self.assertIn(post["post_id"], [p["post_id"] for p in feed])
        self.assertEqual(call("GET", f"{self.url['relay']}/envelopes/{alice.handle}")[1]["count"], 1)
        self.assertEqual(call("GET", f"{self.url['relay']}/pubkeys/{alice.handle}")[1]["ed25519_pub"], alice.ed_pub)
        self.assertEqual(call("GET", self.url["exchange"] + "/status")[1]["pool"], pools)
        balances_reply = call("POST", self.url["exchange"] + "/balances",
                              alice.signed({"handle": alice.handle}, "balances"))[1]
        self.assertEqual(balances_reply["wbtc_sats"], wrapped["wbtc_sats"])
        # The demo world is seeded once, not again on restart.
        self.assertEqual(len(call("GET", self.url["market"] + "/providers")[1]), 4)
        self.assertEqual(sum(1 for w in call("GET", self.url["social"] + "/workspaces")[1]["workspaces"]
                             if w["name"] == "vesk-commons"), 1)

    def test_status_reports_a_dead_service(self):
        with open(os.path.join(self.state, "stack.json")) as f:
            pid = json.load(f)["services"]["relay2"]["pid"]
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if run_stack("status", "--state", self.state).returncode == 3:
                break
            time.sleep(0.05)
        result = run_stack("status", "--state", self.state)
        self.assertEqual(result.returncode, 3)
        report = json.loads(result.stdout)["services"]
        self.assertFalse(report["relay2"]["healthy"])
        self.assertTrue(report["ledger"]["healthy"])
        partial = run_stack("start", "--state", self.state)
        self.assertEqual(partial.returncode, 1)
        self.assertIn("partly running", partial.stderr)
        self.stop_stack()
        self.start_stack()

    def test_second_start_keeps_the_running_stack(self):
        with open(os.path.join(self.state, "stack.json")) as f:
            record = json.load(f)
        result = run_stack("start", "--state", self.state, "--base-port", str(free_ports(1)[0]))
        self.assertEqual(result.returncode, 0, result.stderr)
        reply = json.loads(result.stdout)
        self.assertTrue(reply["already_running"])
        self.assertEqual({k: v["pid"] for k, v in reply["services"].items()},
                         {k: v["pid"] for k, v in record["services"].items()})


class StackRefusalTest(unittest.TestCase):
    def test_refusals_start_nothing(self):
        state = tempfile.mkdtemp(prefix="vesk-services-")
        self.addCleanup(shutil.rmtree, state, True)
        cases = [
            ("state in the source tree", ["start", "--state", os.path.join(REPO, "siblings", "state-here")],
             "source tree"),
            ("unknown service name", ["start", "--state", state, "--ports", "bank=1234"], "bad --ports"),
            ("port not a number", ["start", "--state", state, "--ports", "ledger=abc"], "bad --ports"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                result = run_stack(*args)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(REPO, "siblings", "state-here")))
        self.assertFalse(os.path.exists(os.path.join(state, "stack.json")))

    def test_a_port_in_use_fails_cleanly(self):
        state = tempfile.mkdtemp(prefix="vesk-services-")
        self.addCleanup(shutil.rmtree, state, True)
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen()
        self.addCleanup(blocker.close)
        ports = dict(zip(SERVICE_NAMES, free_ports(len(SERVICE_NAMES))))
        ports["social"] = blocker.getsockname()[1]
        spec = ",".join(f"{k}={v}" for k, v in ports.items() if k != "relay2")
        result = run_stack("start", "--state", state, "--ports", spec)
        self.assertEqual(result.returncode, 1)
        self.assertIn("social did not come up", result.stderr)
        # Everything started before the failure was stopped again.
        for name in ("chain", "ledger", "relay", "market"):
            with self.subTest(name):
                with self.assertRaises(OSError):
                    call("GET", f"http://127.0.0.1:{ports[name]}/health")

    def test_services_write_nothing_into_the_source_tree(self):
        before = {p for p, _, _ in os.walk(os.path.join(REPO, "siblings", "services"))}
        state = tempfile.mkdtemp(prefix="vesk-services-")
        self.addCleanup(shutil.rmtree, state, True)
        ports = dict(zip(SERVICE_NAMES, free_ports(len(SERVICE_NAMES))))
        spec = ",".join(f"{k}={v}" for k, v in ports.items())
        self.assertEqual(run_stack("start", "--state", state, "--ports", spec).returncode, 0)
        self.addCleanup(run_stack, "stop", "--state", state)
        who = Identity("nobody")
        call("POST", f"http://127.0.0.1:{ports['relay']}/pubkeys",
             who.signed({"handle": "nobody", "x25519_pub": who.x_pub, "ed25519_pub": who.ed_pub}, "publish"))
        after = {p for p, _, _ in os.walk(os.path.join(REPO, "siblings", "services"))}
        self.assertEqual(after, before)
        self.assertTrue(os.path.exists(os.path.join(state, "ledger", "ledger.sqlite")))


if __name__ == "__main__":
    unittest.main()

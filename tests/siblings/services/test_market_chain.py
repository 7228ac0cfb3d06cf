"""Compute market and anchor chain over real HTTP: a purchase holds, settles and anchors; a
refused purchase moves no money."""

import hashlib
import json
import os
import signal
import time
import unittest

from stack_fixture import StackTest, call

PROVIDER_MEMBERS = {"id", "name", "kind", "price_cents_per_unit", "reputation", "jobs_done", "earnings_cents",
                    "description", "stake_cents"}
JOB_MEMBERS = {"job_id", "provider", "actual_cents", "metrics", "receipt", "fee_cents", "anchor", "kind", "ts",
               "output"}


class MarketTest(StackTest):
    START_ARGS = ("--job-seconds", "0.05")

    def buy(self, buyer, provider_id="render-plimworks", kind="render", units=30, spec=None):
        return call("POST", self.url["market"] + "/jobs",
                    {"buyer": buyer, "provider_id": provider_id, "kind": kind, "units": units,
                     "spec": spec if spec is not None else {"frames": units, "scene": "plim-turntable"}})

    def test_price_board_lists_both_kinds_with_every_member(self):
        status, providers = call("GET", self.url["market"] + "/providers")
        self.assertEqual(status, 200)
        self.assertEqual({p["kind"] for p in providers}, {"render", "inference"})
        for p in providers:
            self.assertLessEqual(PROVIDER_MEMBERS, set(p), p["id"])

    def test_purchase_settles_exactly_and_is_anchored(self):
        alice = self.register(self.unique("alice"), topup=10_000)
        before = sum(self.balances().values())
        status, job = self.buy("vesk-wallet:" + alice.handle.upper())
        self.assertEqual(status, 201, job)
        self.assertLessEqual(JOB_MEMBERS, set(job))
        self.assertEqual(job["actual_cents"], 30 * 12)
        self.assertEqual(job["fee_cents"], 8)  # 2 % of 360, rounded up
        self.assertEqual(job["metrics"]["frames"], 30)
        account = call("GET", f"{self.url['ledger']}/account/{alice.agent_id}")[1]
        self.assertEqual((account["balance_cents"], account["open_holds_cents"]), (10_000 - 368, 0))
        self.assertEqual(sum(self.balances().values()), before)  # money moved, none made
        receipt = call("GET", f"{self.url['ledger']}/receipts/{job['receipt']}")[1]
        self.assertEqual((receipt["kind"], receipt["actual_cents"]), ("settle", 360))
        anchor = job["anchor"]
        self.assertEqual(anchor["sha256"], hashlib.sha256(job["output"].encode()).hexdigest())
        status, on_chain = call("GET", f"{self.url['chain']}/anchors/{anchor['tx']}")
        self.assertEqual((status, on_chain["hash"]), (200, anchor["sha256"]))
        jobs = call("GET", self.url["market"] + "/jobs")[1]
        self.assertEqual(jobs[-1]["job_id"], job["job_id"])
        earnings = call("GET", self.url["market"] + "/earnings/render-plimworks")[1]
        self.assertIn(job["job_id"], earnings["jobs"])

    def test_refused_purchases_move_no_money(self):
        poor = self.register(self.unique("poor"), topup=100)
        rich = self.register(self.unique("rich"), topup=100_000)
        cases = [
            ("insufficient funds", lambda: self.buy(poor.handle), 409),
            ("kind mismatch", lambda: self.buy(rich.handle, kind="inference"), 400),
            ("unknown provider", lambda: self.buy(rich.handle, provider_id="nope"), 404),
            ("buyer without agent", lambda: self.buy("vesk-wallet:nobody-here"), 404),
            ("units zero", lambda: self.buy(rich.handle, units=0), 400),
            ("spec not an object", lambda: self.buy(rich.handle, spec=[1, 2]), 400),
        ]
        before = self.balances()
        jobs_before = len(call("GET", self.url["market"] + "/jobs")[1])
        for name, attempt, expected in cases:
            with self.subTest(name):
                status, reply = attempt()
                self.assertEqual(status, expected, reply)
                self.assertIsInstance(reply["error"], str)
        self.assertEqual(self.balances(), before)
        self.assertEqual(len(call("GET", self.url["market"] + "/jobs")[1]), jobs_before)
        account = call("GET", f"{self.url['ledger']}/account/{poor.agent_id}")[1]
        self.assertEqual(account["open_holds_cents"], 0)

    def test_failed_anchor_releases_the_hold(self):
        alice = self.register(self.unique("alice"), topup=10_000)
        self.stop_service("chain")
        try:
            status, reply = self.buy(alice.handle, provider_id="infer-murl", kind="inference", units=50,
                                     spec={"prompt": "hi", "tokens": 50})
        finally:
            self.restart()
        self.assertEqual(status, 502, reply)
        self.assertIn("anchor chain", reply["error"])
        account = call("GET", f"{self.url['ledger']}/account/{alice.agent_id}")[1]
        self.assertEqual((account["balance_cents"], account["open_holds_cents"]), (10_000, 0))

    # -- chain --------------------------------------------------------------------------------
    def test_chain_links_each_anchor_to_the_previous(self):
        first = call("POST", self.url["chain"] + "/anchors", {"hash": "ab" * 32, "label": "one"})[1]
        second = call("POST", self.url["chain"] + "/anchors", {"hash": "cd" * 32, "label": "two"})[1]
        self.assertTrue(first["tx"].startswith("0x"))
        self.assertEqual(second["prev"], first["tx"])
        self.assertEqual(second["height"], first["height"] + 1)
        found = call("GET", self.url["chain"] + "/anchors?hash=" + "cd" * 32)[1]["anchors"]
        self.assertEqual([a["tx"] for a in found], [second["tx"]])
        for body in ({"hash": "zz" * 32, "label": "x"}, {"label": "x"}, {"hash": "ab" * 32, "label": 7}):
            with self.subTest(body=body):
                status, reply = call("POST", self.url["chain"] + "/anchors", body)
                self.assertEqual(status, 400, reply)
        self.assertEqual(call("GET", self.url["chain"] + "/anchors/0xdead")[0], 404)

    # -- helpers ------------------------------------------------------------------------------
    def stop_service(self, name):
        with open(os.path.join(self.state, "stack.json")) as f:
            pid = json.load(f)["services"][name]["pid"]
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)

    def restart(self):
        self.stop_stack()
        self.start_stack()


if __name__ == "__main__":
    unittest.main()

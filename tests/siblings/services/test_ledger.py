"""Ledger stand-in over real HTTP: money is conserved, refusals change nothing, signatures bind."""

import concurrent.futures
import hashlib
import hmac
import time
import unittest

from stack_fixture import Identity, StackTest, call, compact


class LedgerMoneyTest(StackTest):
    START_ARGS = ("--no-seed",)

    def setUp(self):
        self.alice = self.register(self.unique("alice"), publish=False, topup=10_000)
        self.bob = self.register(self.unique("bob"), publish=False)

    def test_only_topups_change_the_sum_of_balances(self):
        before = sum(self.balances().values())
        self.assertEqual(self.transfer(self.alice, self.bob, 2_500, "rent")[0], 200)
        self.assertEqual(self.transfer(self.bob, self.alice, 700)[0], 200)
        self.assertEqual(sum(self.balances().values()), before)
        self.assertEqual(self.topup(self.bob, 300)[0], 200)
        self.assertEqual(sum(self.balances().values()), before + 300)

    def test_transfer_reply_and_receipt(self):
        status, reply = self.transfer(self.alice, self.bob, 250, "coffee ☕")
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["cents"], 250)
        status, receipt = call("GET", f"{self.url['ledger']}/receipts/{reply['receipt_id']}")
        self.assertEqual(status, 200)
        self.assertEqual((receipt["kind"], receipt["agent_id"], receipt["to_agent_id"], receipt["cents"],
                          receipt["memo"]), ("transfer", self.alice.agent_id, self.bob.agent_id, 250, "coffee ☕"))
        account = call("GET", f"{self.url['ledger']}/account/{self.alice.agent_id}")[1]
        self.assertEqual((account["balance_cents"], account["spent_today_cents"]), (9_750, 250))

    def test_refused_transfers_change_nothing(self):
        sig_of = lambda secret, raw: hmac.new(secret.encode(), raw, hashlib.sha256).hexdigest()  # noqa: E731
        good = {"agent_id": self.alice.agent_id, "cents": 100, "memo": "", "to_agent_id": self.bob.agent_id}
        raw = compact(good)
        cases = [
            ("missing signature", raw, {}, 401),
            ("signature by another secret", raw, {"X-Sig": sig_of(self.bob.secret, raw)}, 401),
            ("body changed after signing", compact(dict(good, cents=101)), {"X-Sig": sig_of(self.alice.secret, raw)}, 401),
            ("blank inserted after signing", raw.replace(b",", b", ", 1), {"X-Sig": sig_of(self.alice.secret, raw)}, 401),
            ("overdraft", compact(dict(good, cents=10_001)), None, 409),
            ("zero cents", compact(dict(good, cents=0)), None, 400),
            ("negative cents", compact(dict(good, cents=-5)), None, 400),
            ("unknown recipient", compact(dict(good, to_agent_id="ag_nobody")), None, 404),
            ("to yourself", compact(dict(good, to_agent_id=self.alice.agent_id)), None, 400),
            ("malformed JSON", b"{\"agent_id\": ", None, 400),
            ("missing member", compact({k: v for k, v in good.items() if k != "to_agent_id"}), None, 400),
        ]
        before = self.balances()
        receipts_before = len(call("GET", self.url["ledger"] + "/receipts")[1])
        for name, body, headers, expected in cases:
            with self.subTest(name):
                if headers is None:
                    headers = {"X-Sig": sig_of(self.alice.secret, body)}
                status, reply = call("POST", self.url["ledger"] + "/transfer", raw=body, headers=headers)
                self.assertEqual(status, expected, reply)
                self.assertIsInstance(reply.get("error"), str)
        self.assertEqual(self.balances(), before)
        self.assertEqual(len(call("GET", self.url["ledger"] + "/receipts")[1]), receipts_before)

    def test_daily_cap_counts_spending_and_open_holds(self):
        capped = Identity(self.unique("capped"))
        status, reply = call("POST", self.url["ledger"] + "/agents", {"handle": capped.handle, "cap_cents_per_day": 1_000})
        self.assertEqual(status, 201, reply)
        capped.agent_id, capped.secret = reply["agent_id"], reply["api_secret"]
        self.topup(capped, 5_000)
        self.assertEqual(self.transfer(capped, self.bob, 600)[0], 200)
        status, reply = self.transfer(capped, self.bob, 401)
        self.assertEqual(status, 403)
        self.assertIn("daily cap", reply["error"])
        status, hold = self.ledger_signed("/holds", {"agent_id": capped.agent_id, "to_agent_id": self.bob.agent_id,
                                                     "cents": 300}, capped.secret)
        self.assertEqual(status, 201, hold)
        self.assertEqual(hold["held_cents"], 345)  # 115 % of 300
        self.assertEqual(self.transfer(capped, self.bob, 100)[0], 403)  # 600 + 345 + 100 > 1000
        self.assertEqual(self.transfer(capped, self.bob, 55)[0], 200)

    def test_revoked_agent_cannot_spend_until_restored(self):
        revoke = lambda flag: self.ledger_signed(  # noqa: E731
            "/revoke", {"agent_id": self.alice.agent_id, "revoked": flag}, self.alice.secret)
        self.assertEqual(revoke(True)[0], 200)
        report = {a["agent_id"]: a for a in call("GET", self.url["ledger"] + "/report")[1]["agents"]}
        self.assertTrue(report[self.alice.agent_id]["revoked"])
        status, reply = self.transfer(self.alice, self.bob, 10)
        self.assertEqual(status, 403)
        self.assertIn("revoked", reply["error"])
        self.assertEqual(self.transfer(self.bob, self.alice, 1)[0], 403)  # nor receive
        self.assertEqual(revoke(False)[0], 200)
        self.assertEqual(self.transfer(self.alice, self.bob, 10)[0], 200)

    def test_hold_settles_within_its_amount_and_releases_the_rest(self):
        status, hold = self.ledger_signed("/holds", {"agent_id": self.alice.agent_id,
                                                     "to_agent_id": self.bob.agent_id, "cents": 1_000},
                                          self.alice.secret)
        self.assertEqual(status, 201)
        account = call("GET", f"{self.url['ledger']}/account/{self.alice.agent_id}")[1]
        self.assertEqual((account["open_holds_cents"], account["available_cents"]), (1_150, 8_850))
        settle = f"/holds/{hold['hold_id']}/settle"
        self.assertEqual(self.ledger_signed(settle, {"actual_cents": 1_151}, self.alice.secret)[0], 409)
        status, reply = self.ledger_signed(settle, {"actual_cents": 900}, self.alice.secret)
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["released_cents"], 250)
        self.assertEqual(self.ledger_signed(settle, {"actual_cents": 1}, self.alice.secret)[0], 409)
        balances = self.balances()
        self.assertEqual((balances[self.alice.agent_id], balances[self.bob.agent_id]), (9_100, 900))

    def test_hold_expires_by_itself(self):
        status, hold = self.ledger_signed("/holds", {"agent_id": self.alice.agent_id, "to_agent_id": self.bob.agent_id,
                                                     "cents": 100, "ttl_seconds": 1}, self.alice.secret)
        self.assertEqual(status, 201)
        for _ in range(100):  # bounded: at most ~5 s
            account = call("GET", f"{self.url['ledger']}/account/{self.alice.agent_id}")[1]
            if account["open_holds_cents"] == 0:
                break
            time.sleep(0.05)
        self.assertEqual(account["open_holds_cents"], 0)
        status, _ = self.ledger_signed(f"/holds/{hold['hold_id']}/settle", {"actual_cents": 100}, self.alice.secret)
        self.assertEqual(status, 409)

    def test_concurrent_transfers_lose_no_update(self):
        before = self.balances()
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(lambda _: self.transfer(self.alice, self.bob, 100)[0], range(40)))
            results += list(pool.map(lambda _: self.transfer(self.bob, self.alice, 10)[0], range(20)))
        self.assertEqual(results.count(200), 60)
        after = self.balances()
        self.assertEqual(after[self.alice.agent_id], before[self.alice.agent_id] - 4_000 + 200)
        self.assertEqual(after[self.bob.agent_id], before[self.bob.agent_id] + 4_000 - 200)

    def test_registry_and_unknown_ids(self):
        status, reply = call("GET", f"{self.url['ledger']}/agents/by-handle/{self.bob.handle.upper()}")
        self.assertEqual((status, reply["agent_id"]), (200, self.bob.agent_id))
        status, reply = call("GET", f"{self.url['ledger']}//account/{self.bob.agent_id}")  # base URL ending in /
        self.assertEqual((status, reply["agent_id"]), (200, self.bob.agent_id))
        for path in ("/agents/by-handle/nobody-here", "/account/ag_missing", "/receipts/rc_missing", "/nowhere"):
            with self.subTest(path):
                status, reply = call("GET", self.url["ledger"] + path)
                self.assertEqual(status, 404)
                self.assertIsInstance(reply["error"], str)
        status, reply = call("POST", self.url["ledger"] + "/agents", {"handle": self.bob.handle})
        self.assertEqual(status, 409)
        for reserved in ("prov.render-plimworks", "veskx.escrow", "vmarket.fees"):
            with self.subTest(reserved=reserved):
                status, reply = call("POST", self.url["ledger"] + "/agents", {"handle": reserved})
                self.assertEqual(status, 403, reply)
        self.assertEqual(self.topup(self.bob, 10_000_001)[0], 400)


class LedgerReclaimTest(StackTest):
    START_ARGS = ("--no-seed",)

    def test_reclaim_needs_the_registered_key_and_rotates_the_secret(self):
        alice = self.register(self.unique("alice"), publish=False, topup=1_000)
        bob = self.register(self.unique("bob"), publish=False)
        stranger = self.register(self.unique("eve"), publish=False)
        status, reply = call("POST", self.url["ledger"] + "/agents/reclaim",
                             alice.signed({"handle": alice.handle}, "reclaim", key=stranger.ed))
        self.assertEqual(status, 401, reply)
        status, reply = call("POST", self.url["ledger"] + "/agents/reclaim",
                             alice.signed({"handle": alice.handle}, "reclaim"))
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["agent_id"], alice.agent_id)
        old_secret, alice.secret = alice.secret, reply["api_secret"]
        self.assertNotEqual(old_secret, alice.secret)
        self.assertEqual(self.transfer(alice, bob, 10)[0], 200)
        alice.secret = old_secret
        self.assertEqual(self.transfer(alice, bob, 10)[0], 401)


if __name__ == "__main__":
    unittest.main()

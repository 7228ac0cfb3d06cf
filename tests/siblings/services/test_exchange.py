"""Exchange venue over real HTTP: k never decreases, min-out reverts change nothing, deposits need
a real ledger receipt once, and every write needs the identity's signature."""

import hashlib
import hmac
import os
import unittest

from stack_fixture import Identity, StackTest, call, compact


class ExchangeTest(StackTest):
    def ex(self, path, who, action, key=None, **body):
        return call("POST", self.url["exchange"] + path, who.signed({"handle": who.handle, **body}, action, key=key))

    def status(self):
        status, reply = call("GET", self.url["exchange"] + "/status")
        self.assertEqual(status, 200, reply)
        return reply

    def funded(self, cents=50_000, sats=0):
        """An identity with VESKS on the exchange, deposited through the ledger escrow."""
        who = self.register(self.unique("trader"), topup=cents)
        escrow = self.status()["info"]["escrow_agent_id"]
        raw = compact({"agent_id": who.agent_id, "cents": cents, "memo": "veskx deposit", "to_agent_id": escrow})
        sig = hmac.new(who.secret.encode(), raw, hashlib.sha256).hexdigest()
        status, receipt = call("POST", self.url["ledger"] + "/transfer", raw=raw, headers={"X-Sig": sig})
        self.assertEqual(status, 200, receipt)
        status, reply = self.ex("/deposit", who, "deposit", receipt_id=receipt["receipt_id"])
        self.assertEqual((status, reply.get("vesks_cents")), (200, cents), reply)
        self.assertEqual(self.ex("/deposit", who, "deposit", receipt_id=receipt["receipt_id"])[0], 409)
        if sats:
            self.assertEqual(self.ex("/wrap", who, "wrap", sats=sats)[0], 200)
        return who

    def test_status_carries_every_pool_member(self):
        reply = self.status()
        self.assertEqual(reply["info"]["phase"], "PAPER")
        self.assertTrue(reply["info"]["escrow_agent_id"].startswith("ag_"))
        common = {"pool_id", "exists", "pair", "reserve_vesks_cents", "k", "swaps", "fee_bps"}
        self.assertLessEqual(common | {"reserve_vaud_cents", "price_vaud_per_vesks"}, set(reply["pool"]))
        self.assertLessEqual(common | {"reserve_wbtc_sats", "price_vesks_cents_per_10k_sats"}, set(reply["pool2"]))
        self.assertEqual({t["kind"] for t in reply["trades"]} & {"pool_seed"}, {"pool_seed"})

    def test_k_never_decreases_over_a_run_of_swaps(self):
        who = self.funded(cents=90_000, sats=2_000_000)
        swaps = [("vesks", 10_000, None), ("vaud", 3_333, None), ("vesks", 1, None), ("vesks", 77_777, "wbtc"),
                 ("wbtc", 123_457, "wbtc"), ("vaud", 5_000, ""), ("vesks", 999, "wbtc"), ("wbtc", 3, None)]
        last = {p: self.status()[p]["k"] for p in ("pool", "pool2")}
        for in_asset, amount, pool in swaps:
            with self.subTest(in_asset=in_asset, amount=amount, pool=pool):
                body = {"in_asset": in_asset, "amount": amount}
                if pool is not None:
                    body["pool"] = pool
                status, reply = self.ex("/swap", who, "swap", **body)
                self.assertEqual(status, 200, reply)
                now = {p: self.status()[p]["k"] for p in ("pool", "pool2")}
                for p in now:
                    self.assertGreaterEqual(now[p], last[p])
                last = now

    def test_quote_matches_the_swap_and_min_out_reverts_without_change(self):
        who = self.funded()
        status, quote = call("GET", self.url["exchange"] + "/quote?in_asset=vesks&amount=5000")
        self.assertEqual(status, 200, quote)
        self.assertEqual(quote["min_out_suggested"], quote["out"] * 98 // 100)
        before_status = self.status()
        before_bal = self.ex("/balances", who, "balances")[1]
        status, reverted = self.ex("/swap", who, "swap", in_asset="vesks", amount=5_000, min_out=quote["out"] + 1)
        self.assertEqual((status, reverted["status"]), (200, "reverted"))
        after_status = self.status()
        self.assertEqual(after_status["pool"]["k"], before_status["pool"]["k"])
        self.assertEqual(self.ex("/balances", who, "balances")[1], before_bal)  # input re-credited
        self.assertEqual(after_status["trades"][-1]["status"], "reverted")
        status, filled = self.ex("/swap", who, "swap", in_asset="vesks", amount=5_000, min_out=quote["out"])
        self.assertEqual((status, filled["status"], filled["out"]), (200, "filled", quote["out"]))
        balances = self.ex("/balances", who, "balances")[1]
        self.assertEqual((balances["vesks_cents"], balances["vaud_cents"]),
                         (before_bal["vesks_cents"] - 5_000, before_bal["vaud_cents"] + quote["out"]))

    def test_refusals_change_nothing(self):
        who = self.funded(cents=1_000)
        stranger = Identity(self.unique("ghost"))
        cases = [
            ("more than the balance", lambda: self.ex("/swap", who, "swap", in_asset="vesks", amount=1_001), 409),
            ("unknown asset", lambda: self.ex("/swap", who, "swap", in_asset="doge", amount=10), 400),
            ("unknown pool", lambda: self.ex("/swap", who, "swap", in_asset="vesks", amount=10, pool="eth"), 404),
            ("vaud in the wbtc pool", lambda: self.ex("/swap", who, "swap", in_asset="vaud", amount=10, pool="wbtc"), 400),
            ("signed by another key", lambda: self.ex("/swap", who, "swap", key=Identity("x").ed, in_asset="vesks",
                                                      amount=10), 401),
            ("wrong action", lambda: self.ex("/swap", who, "wrap", in_asset="vesks", amount=10), 400),
            ("no published keys", lambda: self.ex("/wrap", stranger, "wrap", sats=5), 401),
            ("zero sats", lambda: self.ex("/wrap", who, "wrap", sats=0), 400),
            ("deposit of a missing receipt", lambda: self.ex("/deposit", who, "deposit", receipt_id="rc_nope"), 404),
        ]
        before = (self.status()["pool"]["k"], self.ex("/balances", who, "balances")[1])
        for name, attempt, expected in cases:
            with self.subTest(name):
                status, reply = attempt()
                self.assertEqual(status, expected, reply)
                self.assertIsInstance(reply["error"], str)
        self.assertEqual((self.status()["pool"]["k"], self.ex("/balances", who, "balances")[1]), before)
        for query in ("in_asset=vesks&amount=0", "in_asset=vesks&amount=abc", "in_asset=nope&amount=5"):
            with self.subTest(query=query):
                self.assertEqual(call("GET", self.url["exchange"] + "/quote?" + query)[0], 400)

    def test_replayed_swap_is_refused(self):
        who = self.funded(cents=2_000)
        body = who.signed({"handle": who.handle, "in_asset": "vesks", "amount": 500}, "swap")
        self.assertEqual(call("POST", self.url["exchange"] + "/swap", body)[0], 200)
        self.assertEqual(call("POST", self.url["exchange"] + "/swap", body)[0], 409)
        self.assertEqual(self.ex("/balances", who, "balances")[1]["vesks_cents"], 1_500)

    def test_wrap_and_unwrap_are_paper(self):
        who = self.funded(cents=100)
        status, reply = self.ex("/wrap", who, "wrap", sats=25_000)
        self.assertEqual(status, 200, reply)
        self.assertTrue(reply["proof"].startswith("proof:paper:"))
        self.assertEqual(reply["wbtc_sats"], 25_000)
        self.assertEqual(self.ex("/unwrap", who, "unwrap", sats=25_001)[0], 409)
        status, reply = self.ex("/unwrap", who, "unwrap", sats=5_000)
        self.assertEqual((status, reply["pending_unwrap_sats"]), (200, 5_000))
        balances = self.ex("/balances", who, "balances")[1]
        self.assertEqual((balances["wbtc_sats"], balances["pending_unwrap_sats"]), (20_000, 5_000))

    def test_operator_mint_needs_the_operator_secret(self):
        body = compact({"handle": "someone", "cents": 500})
        with open(os.path.join(self.state, "operator.secret")) as f:
            secret = f.read().strip()
        wrong = hmac.new(b"guess", body, hashlib.sha256).hexdigest()
        self.assertEqual(call("POST", self.url["exchange"] + "/admin/mint-vaud", raw=body,
                              headers={"X-Operator-Sig": wrong})[0], 401)
        right = hmac.new(secret.encode(), body, hashlib.sha256).hexdigest()
        status, reply = call("POST", self.url["exchange"] + "/admin/mint-vaud", raw=body,
                             headers={"X-Operator-Sig": right})
        self.assertEqual((status, reply["vaud_cents"]), (200, 500))


if __name__ == "__main__":
    unittest.main()

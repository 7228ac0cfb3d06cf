"""dovovud.py, rivararorovu.py and veskx_client.py against the reference social server,
ledger and exchange."""
import json
import re
import unittest
from pathlib import Path

from harness import DOVOVUD, LOCKED_RE, RIVARA, VESKX, StackTestCase


def last_json(stdout: str):
    text = stdout.strip()
    try:
        return json.loads(text)
    except ValueError:
        return json.loads(text.splitlines()[-1])


class LockedContent(StackTestCase):
    def test_a_sale_moves_the_price_and_delivers_the_file(self):
        s_dev, b_dev = self.device("seller"), self.device("buyer")
        s, b = self.handle("sel"), self.handle("buy")
        s_dev.init(s)
        b_dev.init(b)
        b_dev.top_up(b, 500)
        content = "the plim's secret recipe\n" * 40
        src = self.root / "recipe.txt"
        src.write_text(content)
        teaser = self.root / "preview.txt"
        teaser.write_text("a taste of the recipe")
        res = s_dev.tool(DOVOVUD, "send-locked", b, src, "--price-cents", "120", "--public", "--as", s,
                         "--title", "Plim recipe", "--preview", teaser)
        self.assertOk(res)
        done = [line.strip() for line in res.stdout.splitlines() if line.strip().startswith("✔ send-locked complete:")]
        lid = done[0].split()[-1]
        self.assertRegex(lid, r"^ls_")

        listings = last_json(b_dev.tool(DOVOVUD, "listings", "--json", "--as", b).stdout)["listings"]
        mine = next(x for x in listings if x["listing_id"] == lid)
        self.assertEqual((mine["title"], mine["price_cents"], mine["preview_text"], mine["seller_handle"]),
                         ("Plim recipe", 120, "a taste of the recipe", s))

        self.assertOk(b_dev.chat("recv", me=b))
        card = b_dev.history(b, s)["msgs"][-1]
        self.assertEqual(card["type"], "locked-manifest")
        title, cents, _amount, card_lid = re.search(LOCKED_RE, card["text"]).groups()
        self.assertEqual((title, cents, card_lid), ("Plim recipe", "120", lid))

        seller_before, buyer_before = s_dev.balance(s), b_dev.balance(b)
        out_dir = b_dev.data / "downloads" / b
        res = b_dev.tool(DOVOVUD, "buy-unlock", lid, "--as", b, "--out", out_dir)
        self.assertOk(res)
        line = next(x.strip() for x in res.stdout.splitlines() if x.strip().startswith("✔ UNLOCKED"))
        path = line.split("→", 1)[1].strip()
        self.assertEqual(Path(path).read_text(encoding="utf-8"), content)
        self.assertEqual(Path(path).name, "recipe.txt")  # the seller's file name, not the title
        self.assertTrue(path.startswith(str(out_dir)))
        self.assertEqual(s_dev.balance(s), seller_before + 120)
        self.assertEqual(b_dev.balance(b), buyer_before - 120)
        index = json.loads((out_dir / "_index.json").read_text())
        self.assertTrue(any(e["path"] == path and e["from"] == s for e in index.values()))

    def test_refusals_come_back_as_json_errors(self):
        dev = self.device("d")
        h = self.handle("ned")
        dev.init(h)
        cases = [
            (DOVOVUD, ["buy-unlock", "ls_doesnotexist", "--as", h, "--out", self.root], "no listing"),
            (DOVOVUD, ["send-locked", "bob", self.root / "missing", "--price-cents", "5", "--public", "--as", h],
             "no such file"),
            (DOVOVUD, ["send-locked", "bob", __file__, "--price-cents", "0", "--public", "--as", h],
             "price must be positive"),
            (RIVARA, ["post", "general", "   ", "--as", h], "post text must be 1..4000 chars"),
            (RIVARA, ["post", "gen eral", "x", "--as", h], "bad channel id"),
            (RIVARA, ["post", "general", "x", "--as", h, "--reply-to", "0"], "reply_to must be a positive post seq"),
        ]
        for script, args, expect in cases:
            res = dev.tool(script, *args)
            self.assertNotEqual(res.returncode, 0, args)
            self.assertIn(expect, json.loads(res.stdout.strip().splitlines()[-1])["error"], args)

    def test_buying_with_no_money_pays_nothing(self):
        s_dev, b_dev = self.device("seller"), self.device("buyer")
        s, b = self.handle("sel"), self.handle("poor")
        s_dev.init(s)
        b_dev.init(b)
        src = self.root / "x.txt"
        src.write_text("x")
        res = s_dev.tool(DOVOVUD, "send-locked", b, src, "--price-cents", "50", "--public", "--as", s)
        lid = res.stdout.strip().split()[-1]
        res = b_dev.tool(DOVOVUD, "buy-unlock", lid, "--as", b, "--out", self.root / "out")
        self.assertEqual(res.returncode, 1)
        self.assertIn("insufficient funds", last_json(res.stdout)["error"])
        self.assertEqual(s_dev.balance(s), 0)


class Channels(StackTestCase):
    def test_list_read_signed_post_reply_and_digest(self):
        dev = self.device("d")
        h = self.handle("poe")
        dev.init(h)
        channels = last_json(dev.tool(RIVARA, "list", "--json").stdout)["channels"]
        self.assertIn("general", [c.get("channel_id") or c.get("id") for c in channels])
        post = last_json(dev.tool(RIVARA, "post", "##General ", "g'day from the tools", "--as", h).stdout)
        self.assertEqual((post["author"], post["body"], post["sig_ok"]), (h, "g'day from the tools", True))
        reply = last_json(dev.tool(RIVARA, "post", "general", "a reply", "--as", h,
                                   "--reply-to", str(post["seq"])).stdout)
        self.assertEqual(reply["reply_to"], post["seq"])
        posts = last_json(dev.tool(RIVARA, "read", "general", "--json").stdout)["posts"]
        self.assertIn(post["post_id"], [p["post_id"] for p in posts])
        res = dev.tool(RIVARA, "digest", "general")
        self.assertOk(res)
        self.assertRegex(res.stdout, r"tx\s+0x[0-9a-f]{20,}")


class Exchange(StackTestCase):
    def test_status_quote_swap_balances_and_wrap_answer_the_members_the_page_reads(self):
        dev = self.device("d")
        h = self.handle("xen")
        dev.init(h)
        dev.top_up(h, 2000)
        st = last_json(dev.tool(VESKX, "status").stdout)
        self.assertEqual(set(st["info"]) >= {"service", "phase", "escrow_agent_id"}, True)
        for pool, reserve in (("pool", "reserve_vaud_cents"), ("pool2", "reserve_wbtc_sats")):
            self.assertTrue({"pool_id", "exists", "pair", "reserve_vesks_cents", reserve, "k", "swaps",
                             "fee_bps"} <= set(st[pool]), st[pool])
        self.assertIsInstance(st["trades"], list)
        q = last_json(dev.tool(VESKX, "quote", "--in_asset", "vesks", "--amount", "300").stdout)
        for member in ("out_cents", "out_asset", "fee_x10", "price_impact_pct", "slippage_warning", "computed",
                       "min_out_suggested"):
            self.assertIn(member, q)
        swap = last_json(dev.tool(VESKX, "swap", "--in_asset", "vesks", "--amount", "300",
                                  "--min_out", str(q["min_out_suggested"]), "--as", h).stdout)
        self.assertEqual(swap["status"], "filled", swap)
        self.assertEqual(swap["out_cents"], q["out_cents"])
        self.assertEqual(dev.balance(h), 1700)  # the shortfall was deposited from the wallet
        bal = last_json(dev.tool(VESKX, "balances", "--as", h).stdout)
        self.assertEqual((bal["vesks_cents"], bal["vaud_cents"]), (0, q["out_cents"]))
        for member in ("wbtc_sats", "lp_shares", "wbtc_lp_shares", "pending_unwrap_sats"):
            self.assertIn(member, bal)
        wrap = last_json(dev.tool(VESKX, "wrap", "--sats", "5000", "--as", h).stdout)
        self.assertEqual(wrap["wbtc_sats"], 5000)
        self.assertTrue(wrap["proof"].startswith("proof:paper"))
        reverted = last_json(dev.tool(VESKX, "swap", "--in_asset", "vaud", "--amount", "50", "--min_out", "100000",
                                      "--as", h).stdout)
        self.assertEqual(reverted["status"], "reverted")
        self.assertEqual(last_json(dev.tool(VESKX, "balances", "--as", h).stdout)["vaud_cents"], q["out_cents"])

    def test_errors_are_json_objects_with_exit_1(self):
        dev = self.device("d")
        for args, expect in ((["quote", "--in_asset", "doge", "--amount", "5"], "unknown asset"),
                             (["balances", "--as", "nobody"], "no local identity"),
                             (["wrap", "--sats", "0", "--as", "nobody"], "sats must be positive")):
            res = dev.tool(VESKX, *args)
            self.assertEqual(res.returncode, 1, args)
            self.assertIn(expect, json.loads(res.stdout)["error"])

    def test_a_venue_not_reached_is_claimed_unreachable_only_for_calls_that_move_nothing(self):
        dev = self.device("e")
        dev.init("erin")
        dev.env = dict(dev.env, VESKX_URL="http://127.0.0.1:9")  # nothing listens on the discard port
        for args, claimed in ((["status"], True), (["quote", "--in_asset", "vesks", "--amount", "5"], True),
                              (["balances", "--as", "erin"], True),
                              (["swap", "--in_asset", "vaud", "--amount", "5", "--as", "erin"], False),
                              (["wrap", "--sats", "5", "--as", "erin"], False)):
            res = dev.tool(VESKX, *args)
            self.assertEqual(res.returncode, 1, args)
            answer = json.loads(res.stdout)
            self.assertIn("unreachable", answer["error"], args)
            self.assertEqual(answer.get("kind"), "unreachable" if claimed else None, args)


if __name__ == "__main__":
    unittest.main()

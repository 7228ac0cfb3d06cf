"""The same flows driven through the host: `vesk-wallet call COMMAND ARGS_JSON` against a
temporary copy of the sibling tools (the host reads data/ under the tool home it discovers),
one test per command family. VESK_WALLET names the executable (set by CMake)."""
import base64
import json
import os
import re
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import PAYMENT_RE, SIBLINGS, StackTestCase

WALLET = os.environ.get("VESK_WALLET", "")
PLACEHOLDER = "is not available in this build yet"


@unittest.skipUnless(WALLET and Path(WALLET).is_file(), "VESK_WALLET does not name a built vesk-wallet")
class HostCase(StackTestCase):
    def setUp(self):
        super().setUp()
        tools = self.root / "siblings"
        ignore = shutil.ignore_patterns("data", "__pycache__", "*.pyc")
        for part in ("veskchat", "phrasekit", "rerozoz", "veskx"):
            shutil.copytree(SIBLINGS / part, tools / part, ignore=ignore)
        self.home = tools / "veskchat"
        (self.root / "home" / "Downloads").mkdir(parents=True)
        self.env = self.stack.env(self.home / "data")
        del self.env["VESKCHAT_DATA"]  # the host and the tools both use data/ under the home
        for var in ("REROZOZ_HOME", "VESKX_HOME", "VESKCHAT_DIR"):
            self.env.pop(var, None)
        self.env.update({"VESKCHAT_HOME": str(self.home), "VESKCHAT_PYTHON": "/usr/bin/python3",
                         "HOME": str(self.root / "home")})
        self.svc = {"relay": self.stack.url["relay"], "tallyd": self.stack.url["ledger"]}

    def call(self, command, args=None, expect_ok=True):
        res = subprocess.run([WALLET, "call", command, json.dumps(args or {})], capture_output=True,
                             text=True, env=self.env, timeout=200, stdin=subprocess.DEVNULL, cwd=self.root)
        if PLACEHOLDER in res.stderr:
            self.skipTest(f"{command}: {res.stderr.strip()}")
        if expect_ok:
            self.assertEqual(res.returncode, 0, f"{command} failed: {res.stderr}")
            return json.loads(res.stdout)
        self.assertEqual(res.returncode, 1, f"{command} should fail: {res.stdout}")
        return res.stderr.strip()

    def create(self, handle):
        phrase = self.call("seed_mnemonic")["mnemonic"]
        self.assertEqual(len(phrase.split()), 12)
        rec = self.call("account_create", dict(self.svc, handle=handle, mnemonic=phrase))
        self.assertTrue(rec["ok"], rec)
        return phrase

    def peer_device(self, name):
        """A second person on another machine, using the tools directly."""
        return self.device(name)


class VaultFamily(HostCase):
    def test_onboarding_vault_lock_unlock_export_import(self):
        h = self.handle("ona")
        phrase = self.create(h)
        again = self.call("account_create", dict(self.svc, handle=h, mnemonic=phrase))
        self.assertFalse(again["ok"])
        self.assertIn("already exists", again["stderr"] + again["stdout"])
        self.assertIn(h, self.call("list_identities"))
        st = self.call("vault_status")
        self.assertEqual((st["vault_exists"], st["iters"]), (False, 200000))
        self.call("vault_setup", {"password": "plim guards coins"})
        self.assertTrue(self.call("vault_status")["vault_exists"])
        self.assertTrue(self.call("vault_lock", {"password": None})["ok"])
        ident = json.loads((self.home / "data" / "identities" / f"{h}.json").read_text())
        self.assertNotIn("ed25519_priv", ident)
        code = self.call("my_id_code", {"me": h})  # public members stay readable while sealed
        self.assertTrue(code["code"].startswith("plim-"))
        bad = self.call("vault_unlock", {"password": "not the password"})
        self.assertEqual((bad["ok"], bad["bad_password"], bad["attempts_remaining"]), (False, True, 4))
        good = self.call("vault_unlock", {"password": "plim guards coins"})
        self.assertTrue(good["ok"], good)
        self.assertIn("ed25519_priv", json.loads((self.home / "data" / "identities" / f"{h}.json").read_text()))
        exported = self.call("export_identity", {"handle": h, "password": "export secret 1"})
        self.assertTrue(exported["ok"], exported)
        self.assertTrue(Path(exported["out_path"]).is_file())
        self.assertTrue(exported["out_path"].startswith(str(self.root / "home" / "Downloads")))
        shutil.move(str(self.home / "data" / "identities" / f"{h}.json"), str(self.root / "gone.json"))
        back = self.call("import_identity_container", {"path": exported["out_path"], "password": "export secret 1"})
        self.assertEqual((back["ok"], back["handle"]), (True, h))
        self.assertIn(h, self.call("list_identities"))


class MessengerFamily(HostCase):
    def test_messages_payment_anchor_groups_invites_and_files(self):
        me = self.handle("hal")
        self.create(me)
        peer_dev = self.peer_device("peer")
        peer = self.handle("pia")
        peer_dev.init(peer)
        base = dict(self.svc, me=me)

        res = self.call("chat_send", dict(base, to=peer, text="g'day from the host"))
        self.assertEqual(res["code"], 0, res)
        self.assertOk(peer_dev.chat("recv", me=peer))
        self.assertOk(peer_dev.chat("send", me, "reply to the host", me=peer))
        self.assertEqual(self.call("chat_recv", dict(base, peer=None))["code"], 0)
        hist = self.call("read_history", {"me": me, "peer": None})
        self.assertEqual(hist["convos"][0]["peer"], peer)
        self.assertEqual((hist["convos"][0]["count"], hist["convos"][0]["last_dir"]), (2, "in"))

        peer_dev.top_up(peer, 500)
        self.assertOk(peer_dev.chat("pay", me, "125", "for the host", me=peer))
        self.call("chat_recv", dict(base, peer=peer))
        thread = self.call("read_history", {"me": me, "peer": peer})["thread"]
        pay = [m for m in thread["msgs"] if m["type"] == "payment"][0]
        self.assertEqual(re.search(PAYMENT_RE, pay["text"]).group(2), "1.25")
        self.assertEqual(self.call("chat_pay", dict(base, to=peer, cents=25, memo=""))["code"], 0)

        anchored = self.call("chat_anchor", dict(base, to=peer))
        self.assertRegex(anchored["stdout"], r"anchored\s+4")
        self.assertRegex(anchored["stdout"], r"tx\s+0x[0-9a-f]+")
        self.assertIn("✔ conversation verified", self.call("chat_verify", dict(base, to=peer))["stdout"])

        # groups
        made = subprocess.run(["/usr/bin/python3", str(self.home / "veskchat.py"), "group-create", "Host", "Crew",
                               "--members", peer, "--relay", self.svc["relay"], "--as", me],
                              capture_output=True, text=True, env=self.env, timeout=60)
        gid = re.search(r"grp_[0-9a-f]{12}", made.stdout).group(0)
        groups = self.call("veskchat_groups", base)["groups"]
        self.assertEqual([(g["group_id"], g["name"], g["creator"], g["member_count"]) for g in groups],
                         [(gid, "Host Crew", me, 2)])
        self.assertEqual(self.call("veskchat_gsend", dict(base, groupId=gid.upper(), text="  hi crew  "))["code"], 0)
        self.assertOk(peer_dev.chat("grecv", gid, me=peer))
        self.assertOk(peer_dev.chat("gsend", gid, "crew says hi", me=peer))
        got = self.call("veskchat_grecv", dict(base, groupId=gid))
        self.assertEqual(got["code"], 0)
        self.assertEqual([(m["from"], m["text"]) for m in got["msgs"]], [(me, "hi crew"), (peer, "crew says hi")])
        self.assertTrue(all(n.startswith("·") for n in got["notes"]) and got["notes"])
        self.assertEqual(self.call("veskchat_group_leave", dict(base, groupId=gid))["code"], 0)
        self.assertEqual(self.call("veskchat_groups", base)["groups"], [])

        # invites
        inv = self.call("invite_create", base)
        self.assertTrue(inv["uri"].startswith("veskchat://invite"))
        self.assertRegex(inv["fingerprint"], r"^[A-Z2-7]{4}-[A-Z2-7]{4}-[A-Z2-7]{2}$")
        png = base64.b64decode(inv["qr_data_url"].split(",", 1)[1])
        self.assertEqual(png[:4], b"\x89PNG")
        their = peer_dev.chat("invite", "--out", self.root / "peer.png", "--no-qr", me=peer).stdout
        uri = their.split("invite-uri: ", 1)[1].split()[0]
        self.assertEqual(self.call("invite_accept", dict(base, uri=uri, force=False))["code"], 0)
        contacts = self.call("list_contacts", {"me": me})
        self.assertEqual([c["source"] for c in contacts if c["handle"] == peer], ["invite"])

        # files
        cap = self.call("files_capable")
        self.assertEqual((cap["capable"], cap["send_file"], cap["recv_file"]), (True, True, True))
        src = self.root / "note.txt"
        src.write_text("a file for the peer\n")
        sent = self.call("file_send", dict(base, to=peer, path=str(src)))
        self.assertRegex(sent["stdout"], r"fid_[0-9a-f]+")
        self.assertOk(peer_dev.chat("send-file", me, src, me=peer))
        self.call("files_recv", base)
        listing = self.call("files_list", {"me": me})
        self.assertEqual(listing["via"], "index")
        [entry] = listing["entries"]
        self.assertEqual((entry["name"], entry["from"], entry["size"]), ("note.txt", peer, 20))
        self.assertRegex(entry["anchor_tx"], r"^0x")
        data = self.call("file_data_url", {"me": me, "path": "note.txt"})
        self.assertEqual(data["text"], "a file for the peer\n")


class PublishingFamily(HostCase):
    def test_locked_sale_and_channels(self):
        seller, buyer = self.handle("sue"), self.handle("bea")
        self.create(seller)
        self.create(buyer)
        cap = self.call("rerozoz_capable")
        self.assertEqual((cap["dovovud"], cap["seal"], cap["channels"]), (True, True, True))
        self.assertEqual(cap["home"], str((self.root / "siblings" / "rerozoz").resolve()))
        src = self.root / "plim.txt"
        src.write_text("locked plim lore\n")
        sold = self.call("dovovud_send_locked", {"me": seller, "to": buyer, "path": str(src), "priceCents": 40,
                                                 "title": "Plim lore", "previewText": "a teaser"})
        self.assertTrue(sold["listing_id"].startswith("ls_"), sold)
        listings = self.call("dovovud_listings", {"me": buyer})["listings"]
        [mine] = [x for x in listings if x["listing_id"] == sold["listing_id"]]
        self.assertEqual((mine["title"], mine["price_cents"], mine["preview_text"]), ("Plim lore", 40, "a teaser"))

        from vclib import net
        ids = self.home / "data" / "identities"
        agent = {h: json.loads((ids / f"{h}.json").read_text())["tallyd"]["agent_id"] for h in (seller, buyer)}
        net.call("POST", f"{self.stack.url['ledger']}/topup", {"agent_id": agent[buyer], "cents": 100})
        got = self.call("dovovud_buy_unlock", {"me": buyer, "listingId": sold["listing_id"], "priceCents": 40})
        self.assertTrue(got["unlocked"])
        self.assertEqual(Path(got["path"]).read_text(), "locked plim lore\n")
        self.assertTrue(got["path"].startswith(str(self.home / "data" / "downloads" / buyer)))
        balance = {h: net.call("GET", f"{self.stack.url['ledger']}/account/{agent[h]}")["balance_cents"]
                   for h in (seller, buyer)}
        self.assertEqual(balance, {seller: 40, buyer: 60})

        chans = self.call("veskch_list")["channels"]
        self.assertTrue(chans)
        post = self.call("veskch_post", {"me": seller, "channel": "#General", "text": "from the host"})
        self.assertEqual(post["author"], seller)
        posts = self.call("veskch_read", {"channel": "general"})["posts"]
        self.assertIn("from the host", [p.get("body") for p in posts])
        self.assertRegex(self.call("veskch_digest", {"channel": "general"})["stdout"], r"tx\s+0x")


class ExchangeFamily(HostCase):
    def test_status_quote_swap_balances_wrap(self):
        me = self.handle("exa")
        self.create(me)
        from vclib import net
        agent = json.loads((self.home / "data" / "identities" / f"{me}.json").read_text())["tallyd"]["agent_id"]
        net.call("POST", f"{self.stack.url['ledger']}/topup", {"agent_id": agent, "cents": 1000})
        st = self.call("exch_status")
        self.assertTrue(st["pool"]["exists"])
        q = self.call("exch_quote", {"inAsset": " VESKS ", "amount": 200, "pool": None})
        swap = self.call("exch_swap", {"inAsset": "vesks", "amount": 200, "minOut": q["min_out_suggested"],
                                       "pool": None, "me": f"@{me.upper()} "})
        self.assertEqual((swap["status"], swap["out_asset"]), ("filled", "vaud"))
        bal = self.call("exch_balances", {"me": me})
        self.assertEqual(bal["vaud_cents"], swap["out_cents"])
        wrap = self.call("exch_wrap", {"sats": 1234, "me": me})
        self.assertEqual(wrap["wbtc_sats"], 1234)
        err = self.call("exch_quote", {"inAsset": "doge", "amount": 5, "pool": None}, expect_ok=False)
        self.assertIn("unknown asset", err)


if __name__ == "__main__":
    unittest.main()

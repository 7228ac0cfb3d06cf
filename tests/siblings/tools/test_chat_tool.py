"""veskchat.py against the reference services: two devices, two relays, messages, payments,
anchoring, key pins and substitution, invites, files and identity lifecycle."""
import hashlib
import json
import re
import shutil
import subprocess
import unittest

from harness import (ANCHOR_COUNT_RE, ANCHOR_TX_RE, FILE_ID_RE, PAYMENT_RE, StackTestCase, VESKCHAT,
                     new_phrase, run_tool)


class DirectMessages(StackTestCase):
    def setUp(self):
        super().setUp()
        self.a_dev, self.b_dev = self.device("alice-laptop"), self.device("bob-phone")
        self.a, self.b = self.handle("alice"), self.handle("bob")
        self.a_dev.init(self.a, relay=self.stack.url["relay"])
        self.b_dev.init(self.b, relay=self.stack.url["relay2"])
        # bob polls both relays once, so his keys are known on each
        self.assertOk(self.b_dev.chat("recv", relay=self.stack.url["relay"], me=self.b))

    def test_messages_cross_two_relays_into_both_histories(self):
        self.assertOk(self.a_dev.chat("send", self.b, "g'day over relay one", me=self.a))
        self.assertOk(self.a_dev.chat("send", self.b, "-starts with a dash", me=self.a))
        got = self.b_dev.chat("recv", relay=self.stack.url["relay2"], me=self.b)  # relay one is remembered
        self.assertOk(got)
        self.assertOk(self.b_dev.chat("send", self.a, "hi back via relay two", relay=self.stack.url["relay2"], me=self.b))
        self.assertOk(self.a_dev.chat("recv", me=self.a))

        bob_view = self.b_dev.history(self.b, self.a)
        self.assertEqual(bob_view["peer"], self.a)
        self.assertEqual([(m["dir"], m["type"], m["text"], m["ctr"]) for m in bob_view["msgs"]],
                         [("in", "msg", "g'day over relay one", 1), ("in", "msg", "-starts with a dash", 2),
                          ("out", "msg", "hi back via relay two", 3)])
        alice_view = self.a_dev.history(self.a, self.b)
        self.assertEqual([m["text"] for m in alice_view["msgs"]],
                         ["g'day over relay one", "-starts with a dash", "hi back via relay two"])
        self.assertEqual(alice_view["convo_id"], bob_view["convo_id"])
        for m in alice_view["msgs"] + bob_view["msgs"]:
            self.assertIsInstance(m["ts"], int)
            self.assertGreater(m["ts"], 1_600_000_000_000)
        # the relay stores ciphertext only: the text never appears in its state
        for db in (self.stack.state).rglob("*"):
            if db.is_file() and db.suffix in (".db", ".sqlite", ".json", ".log"):
                self.assertNotIn(b"g'day over relay one", db.read_bytes(), db)

    def test_receiving_twice_adds_nothing(self):
        self.assertOk(self.a_dev.chat("send", self.b, "once", me=self.a))
        self.assertOk(self.b_dev.chat("recv", me=self.b))
        self.assertOk(self.b_dev.chat("recv", me=self.b))
        self.assertEqual(len(self.b_dev.history(self.b, self.a)["msgs"]), 1)

    def test_payment_moves_money_and_the_receiver_sees_the_payment_text(self):
        self.a_dev.top_up(self.a, 1000)
        before = self.b_dev.balance(self.b)
        res = self.a_dev.chat("pay", self.b, "25", "lunch — settle id fake-123", me=self.a)
        self.assertOk(res)
        self.assertEqual(self.b_dev.balance(self.b), before + 25)
        self.assertEqual(self.a_dev.balance(self.a), 975)
        self.assertOk(self.b_dev.chat("recv", me=self.b))
        pay = [m for m in self.b_dev.history(self.b, self.a)["msgs"] if m["type"] == "payment"]
        self.assertEqual(len(pay), 1)
        payer, amount, settle = re.search(PAYMENT_RE, pay[0]["text"]).groups()
        self.assertEqual((payer, amount), (self.a, "0.25"))
        self.assertTrue(settle.startswith("rc_"), settle)  # the memo cannot spoof the settlement id
        self.assertTrue(pay[0]["verified"])

    def test_payment_refusals_move_nothing(self):
        for cents, expect in (("0", "cents must be positive"), ("-5", "cents must be positive")):
            res = self.a_dev.chat("pay", self.b, cents, "", me=self.a)
            self.assertEqual(res.returncode, 1)
            self.assertIn(expect, res.stderr)
        res = self.a_dev.chat("pay", self.b, "500", "no funds", me=self.a)
        self.assertEqual(res.returncode, 1)
        self.assertIn("insufficient funds", res.stderr)
        self.assertEqual(self.a_dev.balance(self.a), 0)

    def test_anchor_then_verify_and_a_tampered_history_fails(self):
        for text in ("one", "two", "three"):
            self.assertOk(self.a_dev.chat("send", self.b, text, me=self.a))
        res = self.a_dev.chat("anchor", self.b, me=self.a)
        self.assertOk(res)
        self.assertEqual(re.search(ANCHOR_COUNT_RE, res.stdout).group(1), "3")
        self.assertRegex(res.stdout, ANCHOR_TX_RE)
        ver = self.a_dev.chat("verify-convo", self.b, me=self.a)
        self.assertIn("✔ conversation verified", ver.stdout)

        path = self.a_dev.data / "history" / self.a / f"{self.b}.json"
        h = json.loads(path.read_text())
        h["msgs"][1]["text"] = "TWO (edited)"
        path.write_text(json.dumps(h))
        ver = self.a_dev.chat("verify-convo", self.b, me=self.a)
        self.assertNotIn("✔ conversation verified", ver.stdout)
        self.assertNotEqual(ver.returncode, 0)

    def test_verify_without_anchor_says_so(self):
        self.assertOk(self.a_dev.chat("send", self.b, "x", me=self.a))
        ver = self.a_dev.chat("verify-convo", self.b, me=self.a)
        self.assertNotIn("✔ conversation verified", ver.stdout)
        self.assertIn("no anchor", ver.stdout.strip().splitlines()[-1])


class KeySubstitution(StackTestCase):
    def test_a_changed_key_of_a_pinned_peer_is_refused_with_exit_4(self):
        a_dev, c_dev = self.device("alice"), self.device("carol")
        a, c = self.handle("alice"), self.handle("carol")
        a_dev.init(a)
        c_dev.init(c)
        self.assertOk(a_dev.chat("send", c, "first contact pins you", me=a))
        pin = a_dev.identity(a)["pins"][c]
        self.assertEqual(pin["source"], "tofu")

        # an attacker publishes other keys for carol's handle on relay two, where carol never was
        from vclib import keys, relay
        forged = dict(keys.derive_from_phrase(" ".join(new_phrase())), handle=c)
        relay.publish(self.stack.url["relay2"], forged)
        res = a_dev.chat("send", c, "must not go out", relay=self.stack.url["relay2"], me=a)
        self.assertEqual(res.returncode, 4)
        self.assertIn(f"KEY SUBSTITUTION DETECTED for pinned peer '{c}'", res.stderr)
        self.assertEqual(len(a_dev.history(a, c)["msgs"]), 1)

        a_dev.top_up(a, 100)
        res = a_dev.chat("pay", c, "10", "", relay=self.stack.url["relay2"], me=a)
        self.assertEqual(res.returncode, 4)
        self.assertEqual(a_dev.balance(a), 100, "a refused payment moved money")

        # carol's genuine message is held back too while the keyserver offers the other key
        self.assertOk(c_dev.chat("send", a, "hello from the real carol", me=c))
        res = a_dev.chat("recv", relay=self.stack.url["relay2"], me=a)
        self.assertEqual(res.returncode, 4)
        self.assertIn(f"KEY SUBSTITUTION DETECTED for pinned peer '{c}'", res.stderr + res.stdout)
        self.assertEqual([m["text"] for m in a_dev.history(a, c)["msgs"]], ["first contact pins you"])
        self.assertTrue(any((a_dev.data / "quarantine" / a).iterdir()))


class Invites(StackTestCase):
    def test_invite_qr_and_accept_pin_with_source_invite(self):
        a_dev, b_dev = self.device("alice"), self.device("bob")
        a, b = self.handle("alice"), self.handle("bob")
        a_dev.init(a)
        b_dev.init(b)
        qr = self.root / "invite.png"
        res = b_dev.chat("invite", "--out", qr, "--no-qr", me=b)
        self.assertOk(res)
        lines = res.stdout.splitlines()
        uri = next(line[len("invite-uri: "):] for line in lines if line.startswith("invite-uri: "))
        fp = next(line.strip().split()[1] for line in lines if line.strip().startswith("fingerprint: "))
        self.assertTrue(uri.startswith("veskchat://invite"))
        self.assertEqual(qr.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        if shutil.which("zbarimg"):
            decoded = subprocess.run(["zbarimg", "-q", "--raw", str(qr)], capture_output=True, text=True).stdout
            self.assertEqual(decoded.strip(), uri)

        res = a_dev.chat("accept", uri, me=a)
        self.assertOk(res)
        self.assertRegex(res.stdout, r"fingerprint:\s*" + re.escape(fp))
        pin = json.loads((a_dev.data / "pinned" / a / f"{b}.json").read_text())
        self.assertEqual((pin["source"], pin["handle"], pin["fingerprint"], pin["accepted_by"]), ("invite", b, fp, a))
        self.assertEqual(pin["ed25519_pub"], b_dev.identity(b)["ed25519_pub"])

        # an invite with other keys for the same handle needs --force
        from vclib import invite, keys
        other = dict(keys.derive_from_phrase(" ".join(new_phrase())), handle=b)
        forged_uri = invite.make(other, self.stack.url["relay"])
        res = a_dev.chat("accept", forged_uri, me=a)
        self.assertEqual(res.returncode, 1)
        self.assertIn("DIFFERENT key", res.stderr)
        self.assertOk(a_dev.chat("accept", forged_uri, "--force", me=a))
        # ...after which the keyserver's genuine key no longer matches the pin: sends are refused
        res = a_dev.chat("send", b, "hi", me=a)
        self.assertEqual(res.returncode, 4)

    def test_tampered_invite_is_refused(self):
        a_dev, b_dev = self.device("alice"), self.device("bob")
        a, b = self.handle("alice"), self.handle("bob")
        a_dev.init(a)
        b_dev.init(b)
        uri = b_dev.chat("invite", "--out", self.root / "q.png", "--no-qr", me=b).stdout.split("invite-uri: ")[1].split()[0]
        from vclib import invite
        inv = invite.parse(uri)
        inv["relay"] = "http://evil.invalid"
        import base64
        from vclib.store import canonical
        bad = "veskchat://invite?d=" + base64.urlsafe_b64encode(canonical(inv)).decode().rstrip("=")
        res = a_dev.chat("accept", bad, me=a)
        self.assertEqual(res.returncode, 1)
        self.assertIn("signature does not verify", res.stderr)
        self.assertFalse((a_dev.data / "pinned" / a / f"{b}.json").exists())


class FileTransfer(StackTestCase):
    def test_help_names_the_file_commands(self):
        res = run_tool(VESKCHAT, ["--help"], self.stack.env(self.root / "none"))
        self.assertOk(res)
        self.assertIn("send-file", res.stdout)
        self.assertIn("recv-file", res.stdout)

    def test_file_arrives_whole_checked_anchored_and_indexed(self):
        a_dev, b_dev = self.device("alice"), self.device("bob")
        a, b = self.handle("alice"), self.handle("bob")
        a_dev.init(a)
        b_dev.init(b)
        payload = bytes(range(256)) * 2500  # 640,000 bytes: several chunks
        src = self.root / "photo.png"
        src.write_bytes(payload)
        res = a_dev.chat("send-file", b, src, me=a)
        self.assertOk(res)
        fid = re.search(FILE_ID_RE, res.stdout).group(0)
        self.assertOk(b_dev.chat("recv-files", me=b))
        out = run_tool(VESKCHAT, ["files", "--json", "--as", b], b_dev.env)
        self.assertOk(out)
        index = json.loads(out.stdout)
        entry = index[fid]
        self.assertEqual(entry["name"], "photo.png")
        self.assertEqual(entry["size"], len(payload))
        self.assertEqual(entry["sha256"], hashlib.sha256(payload).hexdigest())
        self.assertEqual(entry["from"], a)
        self.assertIsInstance(entry["received_at"], int)
        self.assertRegex(entry["anchor"]["tx"], r"^0x[0-9a-f]+$")
        self.assertIsNone(entry["anchor"]["error"])
        self.assertEqual((b_dev.data / "downloads" / b / "photo.png").read_bytes(), payload)
        # both threads show the file message with its id
        for dev, me, peer, direction in ((a_dev, a, b, "out"), (b_dev, b, a, "in")):
            msg = dev.history(me, peer)["msgs"][-1]
            self.assertEqual((msg["type"], msg["dir"]), ("file-manifest", direction))
            self.assertIn(fid, msg["text"])

    def test_missing_and_oversized_files_are_refused(self):
        a_dev = self.device("alice")
        a = self.handle("alice")
        a_dev.init(a)
        res = a_dev.chat("send-file", "bob", self.root / "nope.bin", me=a)
        self.assertEqual(res.returncode, 1)
        self.assertIn("no such file", res.stderr)
        big = self.root / "big.bin"
        with open(big, "wb") as f:
            f.truncate(8 * 1024 * 1024 + 1)
        res = a_dev.chat("send-file", "bob", big, me=a)
        self.assertEqual(res.returncode, 1)
        self.assertIn("too big", res.stderr)


class IdentityLifecycle(StackTestCase):
    def test_init_writes_the_identity_members_the_host_reads(self):
        dev = self.device("d")
        h = self.handle("ivy")
        dev.init(h)
        ident = dev.identity(h)
        for member in ("handle", "x25519_pub", "ed25519_pub", "x25519_priv", "ed25519_priv"):
            self.assertIsInstance(ident[member], str, member)
        self.assertEqual(ident["handle"], h)
        self.assertRegex(ident["tallyd"]["agent_id"], r"^ag_")
        self.assertTrue(ident["tallyd"]["api_secret"])
        self.assertEqual((dev.data / "identities" / f"{h}.json").stat().st_mode & 0o777, 0o600)
        from vclib import keys
        self.assertEqual(ident["fingerprint"], keys.fingerprint(h, ident["x25519_pub"], ident["ed25519_pub"]))

    def test_taken_handles_and_bad_phrases_are_refused(self):
        dev, other = self.device("d"), self.device("other")
        h = self.handle("kim")
        words = dev.init(h)
        res = dev.chat("init", h, "--mnemonic", *new_phrase())
        self.assertEqual(res.returncode, 1)
        self.assertIn("already exists", res.stderr)
        res = other.chat("init", h, "--mnemonic", *new_phrase())  # someone else's handle
        self.assertEqual(res.returncode, 1)
        self.assertIn("already exists", res.stderr)
        self.assertFalse((other.data / "identities" / f"{h}.json").exists())
        for bad in (words[:11], words + ["abandon"], words[:-1] + ["notaword"]):
            res = other.chat("init", self.handle("x"), "--mnemonic", *bad)
            self.assertEqual(res.returncode, 1, bad)

    def test_recover_force_archives_and_restores_the_same_keys_and_agent(self):
        dev, new_dev = self.device("old"), self.device("new")
        h = self.handle("liz")
        words = dev.init(h)
        old = dev.identity(h)
        self.assertOk(dev.chat("whoami", me=h))
        res = dev.chat("recover", h, *words)
        self.assertEqual(res.returncode, 1)
        self.assertIn("already exists", res.stderr)
        self.assertOk(dev.chat("recover", h, *words, "--force"))
        archived = list((dev.data / "archive").glob(f"{h}-*/{h}.json"))
        self.assertEqual(len(archived), 1)
        self.assertEqual(json.loads(archived[0].read_text())["ed25519_pub"], old["ed25519_pub"])
        # the same words on a fresh device give the same identity and a working ledger agent
        new_dev.init(h, words)
        fresh = new_dev.identity(h)
        self.assertEqual((fresh["x25519_pub"], fresh["ed25519_pub"], fresh["tallyd"]["agent_id"]),
                         (old["x25519_pub"], old["ed25519_pub"], old["tallyd"]["agent_id"]))
        new_dev.top_up(h, 50)
        peer_dev = self.device("peer")
        p = self.handle("pat")
        peer_dev.init(p)
        self.assertOk(new_dev.chat("pay", p, "5", "restored wallet pays", me=h))


if __name__ == "__main__":
    unittest.main()

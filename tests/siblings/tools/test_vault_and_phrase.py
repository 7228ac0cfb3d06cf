"""vault.py and phrasekit/derive.py on identity files of a temporary data tree (no services)."""
import json
import os
import tempfile
import time
import unittest
from pathlib import Path

from harness import DERIVE, VAULT, new_phrase, run_tool

PW = "correct horse battery"


class VaultCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="vesk-vault-")
        self.addCleanup(self._tmp.cleanup)
        self.data = Path(self._tmp.name) / "data"
        self.env = dict(os.environ, VESKCHAT_DATA=str(self.data))
        from vclib import keys
        self.idents = {}
        for h in ("alice", "bob"):
            d = keys.derive_from_phrase(" ".join(new_phrase()))
            ident = {"handle": h, "x25519_pub": d["x25519_pub"], "ed25519_pub": d["ed25519_pub"],
                     "x25519_priv": d["x25519_priv"], "ed25519_priv": d["ed25519_priv"],
                     "tallyd": {"agent_id": f"ag_{h}", "api_secret": f"sk_{h}"}, "pins": {}}
            self.write_ident(ident)
            self.idents[h] = ident

    def write_ident(self, ident):
        p = self.data / "identities" / f"{ident['handle']}.json"
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(json.dumps(ident))

    def ident(self, h):
        return json.loads((self.data / "identities" / f"{h}.json").read_text())

    def vault(self, *args, password=None):
        res = run_tool(VAULT, list(args), self.env, stdin=None if password is None else password + "\n")
        last = res.stdout.strip().splitlines()[-1]
        return json.loads(last), res

    def sealed_setup(self):
        verdict, _ = self.vault("setup", password=PW)
        self.assertTrue(verdict["ok"], verdict)
        verdict, _ = self.vault("lock")
        self.assertTrue(verdict["ok"], verdict)


class Vault(VaultCase):
    def test_status_before_and_after_setup(self):
        st, _ = self.vault("status")
        self.assertEqual((st["vault_exists"], st["vaulted"], st["iters"]), (False, [], 200000))
        self.vault("setup", password=PW)
        st, _ = self.vault("status")
        self.assertEqual((st["vault_exists"], st["vaulted"], st["unsealed"]), (True, ["alice", "bob"], ["alice", "bob"]))
        self.assertEqual(st["cooldown_remaining_s"], 0)
        self.assertEqual((self.data / "vault.bin").stat().st_mode & 0o777, 0o600)
        raw = (self.data / "vault.bin").read_text()
        self.assertNotIn(self.idents["alice"]["ed25519_priv"], raw)
        self.assertNotIn("sk_alice", raw)

    def test_lock_strips_and_unlock_restores_every_private_member(self):
        self.sealed_setup()
        for h in ("alice", "bob"):
            sealed = self.ident(h)
            self.assertNotIn("x25519_priv", sealed)
            self.assertNotIn("ed25519_priv", sealed)
            self.assertNotIn("api_secret", sealed["tallyd"])
            self.assertEqual((sealed["x25519_pub"], sealed["tallyd"]["agent_id"]),
                             (self.idents[h]["x25519_pub"], f"ag_{h}"))
        st, _ = self.vault("status")
        self.assertEqual(st["unsealed"], [])
        verdict, res = self.vault("unlock", password=PW)
        self.assertEqual(res.returncode, 0)
        self.assertTrue(verdict["ok"])
        for h in ("alice", "bob"):
            back = self.ident(h)
            for k in ("x25519_priv", "ed25519_priv"):
                self.assertEqual(back[k], self.idents[h][k])
            self.assertEqual(back["tallyd"]["api_secret"], f"sk_{h}")

    def test_wrong_passwords_count_down_to_a_cooldown_and_never_unseal(self):
        self.sealed_setup()
        remaining = []
        for _ in range(4):
            v, res = self.vault("unlock", password="wrong password!")
            self.assertEqual((v["ok"], v["bad_password"], v["locked_out"]), (False, True, False))
            self.assertNotEqual(res.returncode, 0)
            remaining.append(v["attempts_remaining"])
        self.assertEqual(remaining, [4, 3, 2, 1])
        v, _ = self.vault("unlock", password="wrong password!")
        self.assertEqual((v["locked_out"], v["attempts_remaining"], v["cooldown_remaining_s"]), (True, 0, 60))
        v, _ = self.vault("unlock", password=PW)  # the right password waits out the cooldown too
        self.assertFalse(v["ok"])
        self.assertTrue(v["locked_out"])
        self.assertGreater(v["cooldown_remaining_s"], 0)
        st, _ = self.vault("status")
        self.assertGreater(st["cooldown_remaining_s"], 0)
        self.assertNotIn("ed25519_priv", self.ident("alice"))
        # once the cooldown has passed the right password opens the vault and resets the count
        attempts = self.data / "vault_attempts.json"
        state = json.loads(attempts.read_text())
        state["cooldown_until"] = time.time() - 1
        attempts.write_text(json.dumps(state))
        v, _ = self.vault("unlock", password=PW)
        self.assertTrue(v["ok"])
        self.assertEqual(v["attempts_remaining"], 5)
        self.assertIn("ed25519_priv", self.ident("alice"))

    def test_password_rules_and_changes_never_lose_keys(self):
        v, _ = self.vault("setup", password="short7!")
        self.assertFalse(v["ok"])
        self.assertIn("too short", v["error"])
        self.assertFalse((self.data / "vault.bin").exists())
        self.sealed_setup()
        v, _ = self.vault("setup", password=PW)
        self.assertFalse(v["ok"])
        # a new password cannot re-seal while the keys are only inside the old vault
        v, _ = self.vault("lock", "--password-stdin", password="another password")
        self.assertFalse(v["ok"])
        v, _ = self.vault("unlock", password="another password")
        self.assertFalse(v["ok"])
        self.vault("unlock", password=PW)
        # unlocked, a new password re-seals everything and folds in a new identity
        from vclib import keys
        d = keys.derive_from_phrase(" ".join(new_phrase()))
        self.write_ident({"handle": "cara", "x25519_pub": d["x25519_pub"], "ed25519_pub": d["ed25519_pub"],
                          "x25519_priv": d["x25519_priv"], "ed25519_priv": d["ed25519_priv"]})
        v, _ = self.vault("lock", "--password-stdin", password="another password")
        self.assertTrue(v["ok"], v)
        self.assertEqual(sorted(v["sealed"]), ["alice", "bob", "cara"])
        v, _ = self.vault("unlock", password=PW)
        self.assertFalse(v["ok"])
        v, _ = self.vault("unlock", password="another password")
        self.assertTrue(v["ok"])
        self.assertEqual(self.ident("cara")["ed25519_priv"], d["ed25519_priv"])

    def test_lock_without_password_leaves_unvaulted_identities_in_plaintext(self):
        self.vault("setup", password=PW)
        from vclib import keys
        d = keys.derive_from_phrase(" ".join(new_phrase()))
        self.write_ident({"handle": "dan", "x25519_pub": d["x25519_pub"], "ed25519_pub": d["ed25519_pub"],
                          "x25519_priv": d["x25519_priv"], "ed25519_priv": d["ed25519_priv"]})
        v, _ = self.vault("lock")
        self.assertTrue(v["ok"])
        self.assertEqual(v["not_vaulted"], ["dan"])
        self.assertEqual(self.ident("dan")["ed25519_priv"], d["ed25519_priv"])  # stripping it would lose it

    def test_export_and_unwrap_round_trip(self):
        out = Path(self._tmp.name) / "vesk-identity-alice-1.enc.json"
        v, _ = self.vault("export", "--handle", "alice", "--out", out, "--password-stdin", password="export pass 1")
        self.assertTrue(v["ok"], v)
        self.assertNotIn(self.idents["alice"]["ed25519_priv"], out.read_text())
        other = Path(self._tmp.name) / "other"
        env = dict(self.env, VESKCHAT_DATA=str(other))
        res = run_tool(VAULT, ["unwrap", "--in", out, "--password-stdin"], env, stdin="bad password\n")
        self.assertFalse(json.loads(res.stdout.strip().splitlines()[-1])["ok"])
        res = run_tool(VAULT, ["unwrap", "--in", out, "--password-stdin"], env, stdin="export pass 1\n")
        verdict = json.loads(res.stdout.strip().splitlines()[-1])
        self.assertEqual((verdict["ok"], verdict["handle"]), (True, "alice"))
        restored = json.loads((other / "identities" / "alice.json").read_text())
        self.assertEqual(restored["ed25519_priv"], self.idents["alice"]["ed25519_priv"])
        self.assertEqual((other / "identities" / "alice.json").stat().st_mode & 0o777, 0o600)

    def test_password_never_on_the_command_line_or_in_output(self):
        v, res = self.vault("setup", password=PW)
        self.assertNotIn(PW, res.stdout + res.stderr)
        v, res = self.vault("unlock", password="wrong but secret")
        self.assertNotIn("wrong but secret", res.stdout + res.stderr)


class Phrase(unittest.TestCase):
    def test_mnemonic_gives_twelve_valid_distinct_words(self):
        import mnemonic
        seen = set()
        for _ in range(3):
            res = run_tool(DERIVE, ["mnemonic", "--bits", "128"], dict(os.environ))
            self.assertEqual(res.returncode, 0, res.stderr)
            words = res.stdout.split()
            self.assertEqual(len(words), 12)
            self.assertTrue(mnemonic.Mnemonic("english").check(" ".join(words)))
            seen.add(res.stdout)
        self.assertEqual(len(seen), 3)

    def test_a_missing_library_names_its_debian_package(self):
        from harness import VESKCHAT
        cases = ((DERIVE, ["mnemonic"], "mnemonic", "python3-mnemonic"),
                 (VESKCHAT, ["--help"], "cryptography", "python3-cryptography"),
                 (VAULT, ["status"], "cryptography", "python3-cryptography"))
        for script, args, module, package in cases:
            with self.subTest(script=script.name), tempfile.TemporaryDirectory() as blockers:
                (Path(blockers) / f"{module}.py").write_text("raise ImportError('blocked for the test')\n")
                res = run_tool(script, args, dict(os.environ, PYTHONPATH=blockers))
                self.assertEqual(res.returncode, 2)
                self.assertIn(package, res.stderr)

if __name__ == "__main__":
    unittest.main()

"""Relay and keyserver over real HTTP: envelopes reach only the key holder, keys cannot be swapped."""

import unittest

from stack_fixture import Identity, StackTest, call, compact


class RelayTest(StackTest):
    START_ARGS = ("--no-seed", "--with-relay2")

    def publish(self, who, relay="relay", key=None, **extra):
        body = who.signed({"handle": who.handle, "x25519_pub": who.x_pub, "ed25519_pub": who.ed_pub, **extra},
                          "publish", key=key)
        return call("POST", self.url[relay] + "/pubkeys", body)

    def fetch(self, who, key=None, relay="relay", handle=None):
        handle = handle or who.handle
        status, challenge = call("POST", self.url[relay] + "/challenge", {"handle": handle})
        self.assertEqual(status, 200, challenge)
        body = who.signed({"handle": handle, "challenge": challenge["challenge"]}, "fetch", key=key)
        return call("POST", f"{self.url[relay]}/envelopes/{handle}/fetch", body), body

    def test_published_keys_are_served_as_given(self):
        alice = Identity(self.unique("alice"))
        self.assertEqual(self.publish(alice)[0], 200)
        status, keys = call("GET", f"{self.url['relay']}/pubkeys/{alice.handle}")
        self.assertEqual(status, 200)
        self.assertEqual((keys["x25519_pub"], keys["ed25519_pub"]), (alice.x_pub, alice.ed_pub))
        self.assertEqual(call("GET", self.url["relay"] + "/pubkeys/nobody-at-all")[0], 404)

    def test_publication_needs_proof_and_keys_cannot_be_swapped_silently(self):
        alice = Identity(self.unique("alice"))
        status, reply = self.publish(alice, key=Identity("x").ed)
        self.assertEqual(status, 401, reply)  # signed by a key other than the one published
        self.assertEqual(self.publish(alice)[0], 200)
        attacker = Identity(alice.handle)
        status, reply = self.publish(attacker)
        self.assertEqual(status, 409, reply)
        self.assertEqual(call("GET", f"{self.url['relay']}/pubkeys/{alice.handle}")[1]["ed25519_pub"], alice.ed_pub)
        # A genuine re-key carries the old key's signature over the same message.
        new = Identity(alice.handle)
        body = new.signed({"handle": alice.handle, "x25519_pub": new.x_pub, "ed25519_pub": new.ed_pub}, "publish")
        body["rekey_sig"] = alice.ed.sign(compact({k: v for k, v in body.items() if k != "sig"})).hex()
        status, reply = call("POST", self.url["relay"] + "/pubkeys", body)
        self.assertEqual(status, 200, reply)
        self.assertTrue(reply["changed"])

    def test_envelopes_go_only_to_the_key_holder_and_only_once(self):
        alice, eve = Identity(self.unique("alice")), Identity(self.unique("eve"))
        self.publish(alice)
        self.publish(eve)
        status, dep = call("POST", self.url["relay"] + "/envelopes",
                           {"to": alice.handle, "from": "bob", "envelope": "c2VhbGVk-opaque"})
        self.assertEqual(status, 201, dep)
        # The public listing shows that mail waits, never what it says.
        status, pending = call("GET", f"{self.url['relay']}/envelopes/{alice.handle}")
        self.assertEqual((status, pending["count"]), (200, 1))
        self.assertNotIn("c2VhbGVk-opaque", str(pending))
        (status, reply), _ = self.fetch(eve, handle=alice.handle)  # eve signs with her own key
        self.assertEqual(status, 401, reply)
        (status, reply), _ = self.fetch(alice, key=eve.ed)
        self.assertEqual(status, 401, reply)
        (status, reply), used = self.fetch(alice)
        self.assertEqual(status, 200, reply)
        self.assertEqual([e["envelope"] for e in reply["envelopes"]], ["c2VhbGVk-opaque"])
        self.assertEqual(call("GET", f"{self.url['relay']}/envelopes/{alice.handle}")[1]["count"], 0)
        # The same signed challenge cannot be used again.
        status, reply = call("POST", f"{self.url['relay']}/envelopes/{alice.handle}/fetch", used)
        self.assertEqual(status, 401, reply)

    def test_deposit_refusals(self):
        alice = Identity(self.unique("alice"))
        self.publish(alice)
        cases = [
            ("unknown recipient", {"to": "nobody-here", "envelope": "x"}, 404),
            ("missing envelope", {"to": alice.handle}, 400),
            ("envelope not text", {"to": alice.handle, "envelope": 5}, 400),
            ("bad handle", {"to": "Not A Handle!", "envelope": "x"}, 400),
            ("oversized", {"to": alice.handle, "envelope": "x" * (1024 * 1024 + 1)}, 400),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                status, reply = call("POST", self.url["relay"] + "/envelopes", body)
                self.assertEqual(status, expected, reply)
                self.assertIsInstance(reply["error"], str)
        status, reply = call("POST", self.url["relay"] + "/envelopes", raw=b"not json")
        self.assertEqual(status, 400)

    def test_second_relay_keeps_its_own_state(self):
        alice = Identity(self.unique("alice"))
        self.publish(alice, relay="relay")
        self.assertEqual(call("GET", f"{self.url['relay2']}/pubkeys/{alice.handle}")[0], 404)
        self.assertEqual(self.publish(alice, relay="relay2")[0], 200)
        call("POST", self.url["relay2"] + "/envelopes", {"to": alice.handle, "envelope": "via-two"})
        (status, reply), _ = self.fetch(alice, relay="relay2")
        self.assertEqual([e["envelope"] for e in reply["envelopes"]], ["via-two"])
        self.assertEqual(call("GET", f"{self.url['relay']}/envelopes/{alice.handle}")[1]["count"], 0)


if __name__ == "__main__":
    unittest.main()

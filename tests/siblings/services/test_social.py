"""Social server over real HTTP: the members the page reads, signed posts, threads, reactions,
pins, presence expiry, slow mode, search, digests and paid unlocks."""

import time
import unittest

from stack_fixture import Identity, StackTest, call

TYPING_TTL_S = 0.4


class SocialTest(StackTest):
    START_ARGS = ("--typing-ttl", str(TYPING_TTL_S), "--presence-ttl", "30")

    def post(self, who, channel, body, key=None, **extra):
        signed = who.signed({"author": who.handle, "channel_id": channel, "body": body, **extra}, "post", key=key)
        return call("POST", f"{self.url['social']}/channels/{channel}/posts", signed)

    def new_channel(self, creator):
        status, reply = call("POST", self.url["social"] + "/channels",
                             {"name": self.unique("ch-"), "topic": "t", "creator_handle": creator.handle})
        self.assertEqual(status, 201, reply)
        return reply["channel_id"]

    def test_seeded_world_carries_the_members_the_page_reads(self):
        workspaces = call("GET", self.url["social"] + "/workspaces")[1]["workspaces"]
        ws = next(w for w in workspaces if w["name"] == "vesk-commons")
        self.assertLessEqual({"workspace_id", "name", "topic", "owner", "members", "channels"}, set(ws))
        detail = call("GET", f"{self.url['social']}/workspaces/{ws['workspace_id']}")[1]
        self.assertEqual(detail["roles"].get("moderator"), "mod")
        self.assertIn("general", [m["channel_id"] for m in detail["channels_meta"]])
        for meta in detail["channels_meta"]:
            self.assertLessEqual({"channel_id", "name", "topic", "posts_count", "last_digest"}, set(meta))
        self.assertEqual(call("GET", self.url["social"] + "/channels/announcements")[1]["slowmode_seconds"], 30)
        self.assertNotIn("workspace_id", call("GET", self.url["social"] + "/channels/support")[1])
        posts = call("GET", self.url["social"] + "/channels/general/posts")[1]["posts"]
        self.assertEqual([p["sig_ok"] for p in posts[:3]], [True, True, False])  # one deliberately bad signature

    def test_signed_posts_threads_and_forged_signatures(self):
        alice = self.register(self.unique("alice"))
        channel = self.new_channel(alice)
        status, parent = self.post(alice, channel, "root post")
        self.assertEqual(status, 201, parent)
        self.assertEqual(parent["post_id"], f"{channel}:{parent['seq']}")
        status, reply = self.post(alice, channel, "a reply", reply_to=parent["seq"])
        self.assertEqual(status, 201, reply)
        feed = call("GET", f"{self.url['social']}/channels/{channel}/posts")[1]["posts"]
        self.assertEqual([p["body"] for p in feed], ["root post"])  # replies stay in the thread
        self.assertEqual(feed[0]["reply_count"], 1)
        thread = call("GET", f"{self.url['social']}/channels/{channel}/thread/{parent['seq']}")[1]
        self.assertEqual((thread["parent"]["body"], [r["body"] for r in thread["replies"]]), ("root post", ["a reply"]))
        refusals = [
            ("signed by another key", lambda: self.post(alice, channel, "forged", key=Identity("x").ed), 401),
            ("author without published keys", lambda: self.post(Identity(self.unique("ghost")), channel, "x"), 401),
            ("text over 4000 bytes", lambda: self.post(alice, channel, "é" * 2001), 400),
            ("empty text", lambda: self.post(alice, channel, "  "), 400),
            ("reply to unknown post", lambda: self.post(alice, channel, "x", reply_to=999), 404),
            ("unknown channel", lambda: self.post(alice, "no-such-channel", "x"), 404),
        ]
        for name, attempt, expected in refusals:
            with self.subTest(name):
                status, answer = attempt()
                self.assertEqual(status, expected, answer)
                self.assertIsInstance(answer["error"], str)
        body = alice.signed({"author": alice.handle, "channel_id": channel, "body": "once"}, "post")
        self.assertEqual(call("POST", f"{self.url['social']}/channels/{channel}/posts", body)[0], 201)
        self.assertEqual(call("POST", f"{self.url['social']}/channels/{channel}/posts", body)[0], 409)  # replay

    def test_reactions_toggle_and_pins(self):
        alice = self.register(self.unique("alice"))
        channel = self.new_channel(alice)
        post_id = self.post(alice, channel, "react to me")[1]["post_id"]
        body = {"post_id": post_id, "emoji": "🔥", "by": alice.handle}
        for _ in range(2):  # adding twice is one reaction
            self.assertEqual(call("POST", self.url["social"] + "/reactions", body)[0], 200)
        reactions = call("GET", self.url["social"] + "/reactions?post_id=" + post_id.replace(":", "%3A"))[1]
        self.assertEqual(reactions["reactions"], {"🔥": {"by": [alice.handle], "count": 1}})
        self.assertEqual(call("DELETE", self.url["social"] + "/reactions", body)[0], 200)
        self.assertEqual(call("GET", self.url["social"] + "/reactions?post_id=" + post_id)[1]["reactions"], {})
        self.assertEqual(call("GET", self.url["social"] + f"/reactions?post_id={channel}:99")[0], 404)
        pins = f"{self.url['social']}/channels/{channel}/pins"
        self.assertEqual(call("POST", pins, {"post_id": post_id, "by": alice.handle})[0], 200)
        listed = call("GET", pins)[1]["pins"]
        self.assertEqual([(p["post_id"], p["body"], p["pinned_by"]) for p in listed],
                         [(post_id, "react to me", alice.handle)])
        self.assertEqual(call("DELETE", pins, {"post_id": post_id})[0], 200)
        self.assertEqual(call("DELETE", pins, {"post_id": post_id})[0], 404)
        self.assertEqual(call("POST", pins, {"post_id": "general:1", "by": alice.handle})[0], 400)

    def test_typing_marks_expire_and_presence_stays(self):
        me, peer = self.unique("me"), self.unique("peer")
        self.assertEqual(call("POST", self.url["social"] + "/presence",
                              {"handle": me, "status": "online", "typing_to": peer})[0], 200)
        presence = call("GET", self.url["social"] + "/presence")[1]
        self.assertEqual(presence["typing"][me]["to"], peer)
        self.assertLessEqual({"status", "seen_at", "expires_at"}, set(presence["handles"][me]))
        deadline = time.monotonic() + 10 * TYPING_TTL_S
        while me in presence["typing"] and time.monotonic() < deadline:
            time.sleep(0.05)
            presence = call("GET", self.url["social"] + "/presence")[1]
        self.assertNotIn(me, presence["typing"])
        self.assertEqual(presence["handles"][me]["status"], "online")

    def test_slow_mode_refuses_a_second_post_and_moderation_soft_deletes(self):
        alice, bob = self.register(self.unique("alice")), self.register(self.unique("bob"))
        channel = self.new_channel(alice)
        slow = f"{self.url['social']}/channels/{channel}/slowmode"
        self.assertEqual(call("POST", slow, {"seconds": 60, "by": bob.handle})[0], 403)
        self.assertEqual(call("POST", slow, {"seconds": 60, "by": alice.handle})[0], 200)
        first = self.post(bob, channel, "first")[1]
        status, reply = self.post(bob, channel, "second")
        self.assertEqual(status, 429)
        self.assertRegex(reply["error"], r"^slow mode: next post in \d+s$")
        delete = lambda who, seq: call(  # noqa: E731
            "DELETE", f"{self.url['social']}/channels/{channel}/posts/{seq}",
            who.signed({"by": who.handle, "channel_id": channel, "seq": seq}, "delete"))
        outsider = self.register(self.unique("eve"))
        self.assertEqual(delete(outsider, first["seq"])[0], 403)
        self.assertEqual(delete(alice, first["seq"])[0], 200)  # the channel's creator moderates
        post = call("GET", f"{self.url['social']}/channels/{channel}/posts")[1]["posts"][0]
        self.assertEqual((post["deleted"], post["deleted_by"], post["body"]), (True, alice.handle, None))

    def test_search_finds_public_posts_and_honours_the_workspace(self):
        alice = self.register(self.unique("alice"))
        word = self.unique("zebra")
        outside = self.new_channel(alice)
        self.post(alice, outside, f"a {word} outside")
        self.post(alice, "general", f"a {word.upper()} inside")
        found = call("GET", f"{self.url['social']}/search?q={word}")[1]
        self.assertEqual(found["count"], 2)
        self.assertLessEqual({"channel_id", "channel_name", "post_id", "author", "ts", "body", "name", "sig_ok"},
                             set(found["results"][0]))
        scoped = call("GET", f"{self.url['social']}/search?q={word}&workspace=ws_vesk_commons")[1]
        self.assertEqual([r["channel_id"] for r in scoped["results"]], ["general"])
        self.assertEqual(call("GET", self.url["social"] + "/search?q=z")[0], 400)
        self.assertEqual(call("GET", self.url["social"] + "/search?q=%25%25")[1]["count"], 0)  # % is literal

    def test_workspace_flow_and_digest(self):
        alice, bob = self.register(self.unique("alice")), self.register(self.unique("bob"))
        name = self.unique("ws-")
        status, ws = call("POST", self.url["social"] + "/workspaces", {"name": name, "topic": "", "owner": alice.handle})
        self.assertEqual(status, 201, ws)
        self.assertEqual(call("POST", self.url["social"] + "/workspaces", {"name": name, "topic": "",
                                                                           "owner": bob.handle})[0], 409)
        channels = f"{self.url['social']}/workspaces/{ws['workspace_id']}/channels"
        self.assertEqual(call("POST", channels, {"name": "x", "topic": "", "creator_handle": bob.handle})[0], 403)
        self.assertEqual(call("POST", f"{self.url['social']}/workspaces/{ws['workspace_id']}/join",
                              {"handle": bob.handle})[0], 200)
        status, ch = call("POST", channels, {"name": "#Plans", "topic": "", "creator_handle": bob.handle})
        self.assertEqual((status, ch["name"]), (201, "plans"))
        self.assertEqual(call("POST", channels, {"name": "x" * 33, "topic": "", "creator_handle": bob.handle})[0], 400)
        detail = call("GET", f"{self.url['social']}/workspaces/{ws['workspace_id']}")[1]
        self.assertEqual((detail["owner"], detail["members"]), (alice.handle, [alice.handle, bob.handle]))
        self.post(bob, ch["channel_id"], "hello plans")
        status, digest = call("POST", f"{self.url['social']}/channels/{ch['channel_id']}/digest", {})
        self.assertEqual(status, 200, digest)
        self.assertEqual(call("GET", f"{self.url['chain']}/anchors/{digest['tx']}")[1]["hash"], digest["sha256"])
        meta = call("GET", f"{self.url['social']}/workspaces/{ws['workspace_id']}")[1]["channels_meta"][0]
        self.assertEqual((meta["posts_count"], meta["last_digest"]["tx"]), (1, digest["tx"]))

    def test_locked_content_unlocks_once_per_paying_receipt(self):
        seller = self.register(self.unique("seller"))
        buyer = self.register(self.unique("buyer"), topup=1_000)
        listing = seller.signed({"seller_handle": seller.handle, "title": "notes.txt", "price_cents": 25,
                                 "preview_text": "teaser", "ciphertext": "c2VhbGVk", "content_key": "k1",
                                 "sha256": "ab" * 32, "size": 6}, "list")
        status, created = call("POST", self.url["social"] + "/listings", listing)
        self.assertEqual(status, 201, created)
        lid = created["listing_id"]
        public = call("GET", self.url["social"] + "/listings")[1]["listings"]
        mine = next(x for x in public if x["listing_id"] == lid)
        self.assertNotIn("content_key", mine)
        self.assertEqual((mine["seller_handle"], mine["price_cents"]), (seller.handle, 25))
        unlock = lambda receipt: call(  # noqa: E731
            "POST", f"{self.url['social']}/listings/{lid}/unlock",
            buyer.signed({"buyer_handle": buyer.handle, "listing_id": lid, "receipt_id": receipt}, "unlock"))
        underpaid = self.transfer(buyer, seller, 24, f"unlock:{lid}")[1]["receipt_id"]
        self.assertEqual(unlock(underpaid)[0], 402)
        wrong_memo = self.transfer(buyer, seller, 25, "gift")[1]["receipt_id"]
        self.assertEqual(unlock(wrong_memo)[0], 402)
        paid = self.transfer(buyer, seller, 25, f"unlock:{lid}")[1]["receipt_id"]
        status, content = unlock(paid)
        self.assertEqual(status, 200, content)
        self.assertEqual((content["ciphertext"], content["content_key"]), ("c2VhbGVk", "k1"))
        self.assertEqual(unlock(paid)[0], 200)  # the same buyer again: no second payment needed
        self.assertEqual(call("GET", self.url["social"] + "/listings")[1]["listings"][-1]["sales"], 1)
        thief = self.register(self.unique("thief"))
        status, reply = call("POST", f"{self.url['social']}/listings/{lid}/unlock",
                             thief.signed({"buyer_handle": thief.handle, "listing_id": lid, "receipt_id": paid},
                                          "unlock"))
        self.assertEqual(status, 402, reply)  # someone else's receipt unlocks nothing

    def test_bad_input_answers_4xx_with_error_text(self):
        social = self.url["social"]
        cases = [
            ("POST", "/workspaces", b"{oops", 400),
            ("POST", "/workspaces", b"[]", 400),
            ("POST", "/workspaces", b"[" * 100_000 + b"]" * 100_000, 400),
            ("POST", "/workspaces", b'{"name": "x"}', 400),
            ("GET", "/workspaces/ws_missing", None, 404),
            ("GET", "/channels/missing", None, 404),
            ("GET", "/channels/general/thread/999", None, 404),
            ("POST", "/presence", b'{"handle": "a"}', 400),
            ("POST", "/reactions", b'{"post_id": "nocolon", "emoji": "x", "by": "a"}', 400),
            ("PUT", "/presence", b"{}", 405),
            ("GET", "/nowhere", None, 404),
        ]
        for method, path, raw, expected in cases:
            with self.subTest(f"{method} {path}"):
                status, reply = call(method, social + path, raw=raw)
                self.assertEqual(status, expected, reply)
                self.assertIsInstance(reply["error"], str)


if __name__ == "__main__":
    unittest.main()

"""Groups through veskchat.py: pairwise fan-out, transcripts, notices, exit 3 on a bad envelope."""
import json
import re
import unittest

from harness import StackTestCase


def parse_group_lines(stdout: str) -> list:
    """The host's reading of the `groups` output."""
    out = []
    for line in stdout.splitlines():
        line = line.strip()
        if not line.startswith("grp_"):
            continue
        words = line.split()
        rec = {"group_id": words[0], "name": [], "creator": "", "members": []}
        for w in words[1:]:
            if w.startswith("creator="):
                rec["creator"] = w[len("creator="):]
            elif w.startswith("members="):
                rec["members"] = [m for m in w[len("members="):].split(",") if m]
            elif not rec["creator"]:
                rec["name"].append(w)
        rec["name"] = " ".join(rec["name"])
        out.append(rec)
    return out


class Groups(StackTestCase):
    def setUp(self):
        super().setUp()
        self.devs = {}
        self.h = {}
        for who in ("ann", "ben", "cat"):
            self.devs[who] = self.device(who)
            self.h[who] = self.handle(who)
            self.devs[who].init(self.h[who])
        ann = self.devs["ann"]
        res = ann.chat("group-create", "Plim", "Crew", "--members", f"{self.h['ben']},{self.h['cat']}", me=self.h["ann"])
        self.assertOk(res)
        self.gid = re.search(r"grp_[0-9a-f]+", res.stdout).group(0)
        self.assertRegex(self.gid, r"^grp_[0-9a-f]{12}$")

    def grecv(self, who):
        return self.devs[who].chat("grecv", self.gid, me=self.h[who])

    def transcript(self, who):
        path = self.devs[who].data / "history" / self.h[who] / f"group_{self.gid}.jsonl"
        return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]

    def test_group_list_messages_and_leave(self):
        res = self.devs["ben"].chat("groups", me=self.h["ben"])
        self.assertOk(res)
        [rec] = parse_group_lines(res.stdout)
        self.assertEqual(rec, {"group_id": self.gid, "name": "Plim Crew", "creator": self.h["ann"],
                               "members": [self.h["ann"], self.h["ben"], self.h["cat"]]})

        self.assertOk(self.devs["ann"].chat("gsend", self.gid, "hello crew", me=self.h["ann"]))
        res = self.grecv("ben")
        self.assertOk(res)
        notes = [line.strip() for line in res.stdout.splitlines() if line.strip().startswith("·")]
        self.assertTrue(any(self.h["ann"] in n and "Plim Crew" in n for n in notes), notes)
        self.assertOk(self.devs["ben"].chat("gsend", self.gid, "hi all", me=self.h["ben"]))
        self.assertOk(self.grecv("cat"))
        self.assertOk(self.grecv("ann"))
        self.assertOk(self.grecv("ben"))
        for who in ("ann", "ben", "cat"):
            self.assertEqual([(m["from"], m["text"]) for m in self.transcript(who)],
                             [(self.h["ann"], "hello crew"), (self.h["ben"], "hi all")], who)
            for m in self.transcript(who):
                self.assertIsInstance(m["ts"], int)
        self.assertOk(self.grecv("ben"))  # receiving again duplicates nothing
        self.assertEqual(len(self.transcript("ben")), 2)

        self.assertOk(self.devs["cat"].chat("group-leave", self.gid, me=self.h["cat"]))
        self.assertIn("no groups", self.devs["cat"].chat("groups", me=self.h["cat"]).stdout)
        res = self.grecv("ann")
        self.assertOk(res)
        self.assertTrue(any(line.strip().startswith("·") and self.h["cat"] in line and "left" in line
                            for line in res.stdout.splitlines()))
        [rec] = parse_group_lines(self.devs["ann"].chat("groups", me=self.h["ann"]).stdout)
        self.assertEqual(rec["members"], [self.h["ann"], self.h["ben"]])

    def test_an_envelope_from_a_non_member_gives_exit_3_and_keeps_the_transcript(self):
        self.assertOk(self.devs["ann"].chat("gsend", self.gid, "before", me=self.h["ann"]))
        mallory_dev = self.device("mallory")
        mal = self.handle("mal")
        mallory_dev.init(mal)
        import os
        os.environ["VESKCHAT_DATA"] = str(mallory_dev.data)
        try:
            from vclib.session import Session
            sess = Session(mal, [self.stack.url["relay"]], self.stack.url["ledger"])
            sess.send_envelope(self.h["ben"], "group-msg", {"group_id": self.gid, "id": "gm_forged",
                                                            "text": "forged", "ts": 1}, group=self.gid)
        finally:
            del os.environ["VESKCHAT_DATA"]
        res = self.grecv("ben")
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertEqual([m["text"] for m in self.transcript("ben")], ["before"])
        self.assertOk(self.grecv("ben"))  # reported once

    def test_group_text_rules(self):
        for text in ("   ", "x" * 4001, "€" * 1334):
            res = self.devs["ann"].chat("gsend", self.gid, text, me=self.h["ann"])
            self.assertEqual(res.returncode, 1, len(text))
            self.assertIn("message must be 1..4000 chars", res.stderr)
        self.assertOk(self.devs["ann"].chat("gsend", self.gid, "y" * 4000, me=self.h["ann"]))
        res = self.devs["ann"].chat("gsend", "grp-bad", "x", me=self.h["ann"])
        self.assertIn("bad group id", res.stderr)


if __name__ == "__main__":
    unittest.main()

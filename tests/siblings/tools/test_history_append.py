"""A received or sent message is added to a direct conversation's file without encoding the
messages already there again, and the file comes out exactly as a whole rewrite writes it; a file
laid out some other way (written compactly, keys reordered, a second "msgs" member) is written
whole, as before."""
import json
import os
import tempfile
import unittest
from unittest import mock

from harness import SIBLINGS  # noqa: F401  (puts the tool's library on the path)

from vclib import history, store


def message(i: int, **extra) -> dict:
    return dict({"id": f"m_{i}", "ts": 1767000000000 + i, "type": "msg", "dir": "in" if i % 2 else "out",
                 "from": "ben" if i % 2 else "ann", "text": f"message {i} · ünïcode ✓ \"quoted\" \\ back"}, **extra)


def canonical_text(h: dict) -> str:
    return json.dumps(h, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


class AppendToHistory(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        patcher = mock.patch.dict(os.environ, {"VESKCHAT_DATA": self.tmp.name})
        patcher.start()
        self.addCleanup(patcher.stop)
        self.path = history.convo_path("ann", "ben")

    def grow(self, n: int, **extra) -> None:
        for i in range(n):
            history.append("ann", "ben", message(i, **extra))

    def read(self) -> str:
        with open(self.path, encoding="utf-8") as f:
            return f.read()

    def test_an_appended_message_writes_what_a_whole_rewrite_writes_without_rewriting(self):
        # (what the messages carry, what the conversation holds besides them)
        cases = [
            ("plain messages", {}, None),
            ("a member holding a list and an object", {"parts": [1, {"b": [None, True]}], "cents": 5}, None),
            ("anchors recorded", {}, [{"count": 2, "root": "ab" * 32, "tx": "0x01"}]),
        ]
        for name, extra, anchors in cases:
            with self.subTest(name):
                if os.path.exists(self.path):
                    os.unlink(self.path)
                self.grow(3, **extra)
                if anchors is not None:
                    h = history.load("ann", "ben")
                    h["anchors"] = anchors
                    history.save("ann", h)
                with mock.patch.object(history, "write_json", wraps=history.write_json) as whole:
                    rec = history.append("ann", "ben", message(3, **extra))
                self.assertEqual(whole.call_count, 0, "the file was encoded whole again")
                h = json.loads(self.read())
                self.assertEqual(h["msgs"][-1], rec)
                self.assertEqual([m["ctr"] for m in h["msgs"]], [1, 2, 3, 4])
                self.assertEqual(history.verify_chain(h["msgs"]), 4)
                self.assertEqual(self.read(), canonical_text(h))

    def test_a_file_laid_out_otherwise_is_written_whole_with_the_message_added(self):
        self.grow(2)
        h = json.loads(self.read())
        # (how the file was left before the next message)
        layouts = [
            ("compact", json.dumps(h, sort_keys=True)),
            ("keys in another order", json.dumps(dict(reversed(list(h.items()))), indent=2)),
            # The frame's ends as written, but a second "msgs" member between them: readers take
            # the last one, and the file must not keep two.
            ("a repeated member inside the frame",
             canonical_text(h).replace('},\n    {', '}\n  ],\n  "msgs": [\n    {', 1)),
        ]
        for name, text in layouts:
            with self.subTest(name):
                with open(self.path, "w", encoding="utf-8") as f:
                    f.write(text)
                before = json.loads(text)
                with mock.patch.object(history, "write_json", wraps=history.write_json) as whole:
                    rec = history.append("ann", "ben", message(7))
                self.assertEqual(whole.call_count, 1)
                after = json.loads(self.read())
                self.assertEqual(after["msgs"], before["msgs"] + [rec])
                self.assertEqual(self.read(), canonical_text(after))

    def test_the_first_message_and_a_repeated_one(self):
        rec = history.append("ann", "ben", message(0))
        self.assertEqual(json.loads(self.read())["msgs"], [rec])
        self.grow(2)
        again = history.append("ann", "ben", message(1))
        h = json.loads(self.read())
        self.assertEqual(len(h["msgs"]), 2)
        self.assertEqual(again, h["msgs"][1])

    def test_a_file_that_is_not_json_starts_the_conversation_afresh(self):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "w", encoding="utf-8") as f:
            f.write('{"msgs": [')
        rec = history.append("ann", "ben", message(0))
        h = json.loads(self.read())
        self.assertEqual(h["msgs"], [rec])
        self.assertEqual(h["peer"], "ben")


if __name__ == "__main__":
    unittest.main()

"""The demo peer plimbot: it creates its identity, answers a message, thanks for a payment and
replies in a group, each in one bounded round."""
import re
import subprocess
import unittest

from harness import PLIMBOT, PYTHON, StackTestCase


class Plimbot(StackTestCase):
    def bot_round(self, bot_data, bot):
        res = subprocess.run([PYTHON, str(PLIMBOT), "--data", str(bot_data), "--handle", bot,
                              "--relay", self.stack.url["relay"], "--tallyd", self.stack.url["ledger"],
                              "--chain", self.stack.url["chain"], "--once"],
                             capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertOk(res, "plimbot round")
        return res

    def test_answers_messages_payments_and_groups(self):
        bot = self.handle("plimbot")
        bot_data = self.root / "plimbot-data"
        self.bot_round(bot_data, bot)  # first round creates the identity
        self.assertTrue((bot_data / "identities" / f"{bot}.json").exists())

        dev = self.device("user")
        me = self.handle("newbie")
        dev.init(me)
        dev.top_up(me, 300)
        self.assertOk(dev.chat("send", bot, "hello bot", me=me))
        self.assertOk(dev.chat("pay", bot, "150", "a coffee for the plim", me=me))
        res = dev.chat("group-create", "Bot", "Fans", "--members", bot, me=me)
        self.assertOk(res)
        gid = re.search(r"grp_[0-9a-f]+", res.stdout).group(0)
        self.bot_round(bot_data, bot)

        self.assertOk(dev.chat("recv", me=me))
        replies = [m["text"] for m in dev.history(me, bot)["msgs"] if m["dir"] == "in"]
        self.assertTrue(any("hello bot" in r for r in replies), replies)
        self.assertTrue(any("1.50" in r and "confirmed on the ledger" in r for r in replies), replies)
        res = dev.chat("grecv", gid, me=me)
        self.assertOk(res)
        transcript = (dev.data / "history" / me / f"group_{gid}.jsonl").read_text()
        self.assertIn(bot, transcript)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""phrasekit: BIP-39 phrases for new Vesk identities.

  derive.py mnemonic [--bits 128|160|192|224|256]   print a fresh phrase (12 words for 128 bits)
  derive.py check WORD...                           exit 0 when the words form a valid phrase
"""
import argparse
import sys


def _mnemonic():
    try:
        import mnemonic
    except ImportError:
        sys.stderr.write("error: Python module 'mnemonic' is missing — install the Debian package "
                         "python3-mnemonic (apt-get install python3-mnemonic) and run this tool "
                         "with /usr/bin/python3\n")
        sys.exit(2)
    return mnemonic.Mnemonic("english")


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(prog="derive.py", description="BIP-39 phrases (vesk-derivation v1)")
    sub = ap.add_subparsers(dest="cmd", required=True)
    gen = sub.add_parser("mnemonic", help="generate a new phrase from the system's secure random source")
    gen.add_argument("--bits", type=int, default=128, choices=[128, 160, 192, 224, 256])
    chk = sub.add_parser("check", help="check the words and checksum of a phrase")
    chk.add_argument("words", nargs="+")
    args = ap.parse_args(argv)
    m = _mnemonic()
    if args.cmd == "mnemonic":
        print(m.generate(strength=args.bits))
        return 0
    phrase = " ".join(w.lower() for w in args.words)
    if m.check(phrase):
        print("ok")
        return 0
    print("invalid phrase (unknown word, wrong length or checksum)", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

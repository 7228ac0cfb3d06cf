"""Imports of Debian's Python packages, with a clear message when one is missing."""
import sys

_DEBIAN_PACKAGE = {
    "cryptography": "python3-cryptography",
    "mnemonic": "python3-mnemonic",
    "qrcode": "python3-qrcode",
}


def need(module: str):
    """Import `module` or exit 2 naming the Debian package that provides it."""
    try:
        return __import__(module)
    except ImportError:
        pkg = _DEBIAN_PACKAGE.get(module.split(".")[0], module)
        sys.stderr.write(
            f"error: Python module '{module}' is missing — install the Debian package "
            f"{pkg} (apt-get install {pkg}) and run this tool with /usr/bin/python3\n")
        sys.exit(2)

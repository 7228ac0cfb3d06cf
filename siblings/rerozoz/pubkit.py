"""Shared start of the publishing tools: the veskchat library beside this folder, the
service URLs, and JSON answers (errors as {"error": …} with a non-zero exit)."""
import json
import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
VESKCHAT = HERE.parent / "veskchat"
if not (VESKCHAT / "vclib").is_dir():
    print(json.dumps({"error": f"veskchat library not found at {VESKCHAT} — the publishing tools "
                               "need the veskchat tool beside them"}))
    sys.exit(2)
sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, str(VESKCHAT))

from vclib import identity, keys, net, pins  # noqa: E402
from vclib.session import ToolError  # noqa: E402


def social_url() -> str:
    return (os.environ.get("REROZOZ_URL") or net.DEFAULT_SOCIAL).rstrip("/")


def emit(value) -> None:
    print(json.dumps(value, indent=2, ensure_ascii=False, sort_keys=True))


def fail(message: str, code: int = 1) -> int:
    print(json.dumps({"error": message}, ensure_ascii=False))
    return code


def load_identity(handle: str) -> dict:
    if not handle:
        raise ToolError("pick an identity with --as HANDLE")
    return identity.require_unsealed(identity.load(identity.check_handle(handle.lstrip("@"))))


def run(handler, args) -> int:
    try:
        return handler(args)
    except pins.KeySubstitution as exc:
        sys.stderr.write(f"{exc} — refused\n")
        return fail(str(exc), 4)
    except (ToolError, identity.IdentityError, keys.CryptoError) as exc:
        return fail(str(exc))
    except net.ServiceError as exc:
        return fail(str(exc))

"""Key derivation from a BIP-39 phrase (vesk-derivation v1), key texts and envelopes.

Keys travel as standard base64 of their 32 raw bytes. An envelope is sealed to the
recipient with an ephemeral X25519 exchange, HKDF-SHA256 and AES-256-GCM, and signed
by the sender's Ed25519 key over its canonical JSON form.
"""
import binascii  # not base64: that loads `re`, a few milliseconds of every run
import os

from . import ed25519
from .deps import need
from .store import canonical

DERIVATION = "vesk-derivation v1"

# The cryptography package takes longer to load than a receive with an empty inbox takes
# to run, so only its top level is loaded here (a missing package is still reported by every
# command); the rest on first use: by opening or sealing an envelope, a verification, a key
# derivation, or a name such as keys.AESGCM.
need("cryptography")
_CRYPTO_NAMES = ("InvalidSignature", "InvalidTag", "hashes", "serialization", "Ed25519PrivateKey",
                 "Ed25519PublicKey", "X25519PrivateKey", "X25519PublicKey", "AESGCM", "HKDF")
_crypto = None


def _c():
    """The cryptography names this module uses, loaded once."""
    global _crypto
    if _crypto is None:
        from types import SimpleNamespace

        from cryptography.exceptions import InvalidSignature, InvalidTag
        from cryptography.hazmat.primitives import hashes, serialization
        from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
        from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM
        from cryptography.hazmat.primitives.kdf.hkdf import HKDF
        _crypto = SimpleNamespace(InvalidSignature=InvalidSignature, InvalidTag=InvalidTag, hashes=hashes,
                                  serialization=serialization, Ed25519PrivateKey=Ed25519PrivateKey,
                                  Ed25519PublicKey=Ed25519PublicKey, X25519PrivateKey=X25519PrivateKey,
                                  X25519PublicKey=X25519PublicKey, AESGCM=AESGCM, HKDF=HKDF,
                                  RAW=serialization.Encoding.Raw)
    return _crypto


def __getattr__(name):
    if name in _CRYPTO_NAMES:
        return getattr(_c(), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


class CryptoError(Exception):
    pass


def b64(data: bytes) -> str:
    return binascii.b2a_base64(data, newline=False).decode()


def unb64(text: str) -> bytes:
    try:
        return binascii.a2b_base64(text.encode(), strict_mode=True)
    except Exception as exc:  # binascii.Error, AttributeError
        raise CryptoError(f"bad base64 key text: {exc}") from None


def hkdf(secret: bytes, info: str, salt: bytes = b"", length: int = 32) -> bytes:
    c = _c()
    return c.HKDF(algorithm=c.hashes.SHA256(), length=length, salt=salt or None,
                  info=info.encode()).derive(secret)


def check_phrase(words) -> str:
    """The phrase as one text; refuses a wrong length or a failed BIP-39 checksum."""
    mnemonic = need("mnemonic")
    if len(words) not in (12, 24):
        raise CryptoError("mnemonic must be 12 or 24 words")
    phrase = " ".join(w.strip().lower() for w in words)
    if not mnemonic.Mnemonic("english").check(phrase):
        raise CryptoError("mnemonic checksum failed — check the words and their order")
    return phrase


def derive_from_phrase(phrase: str) -> dict:
    """Every secret of an identity, derived from the BIP-39 seed of the phrase."""
    mnemonic = need("mnemonic")
    seed = mnemonic.Mnemonic.to_seed(phrase, passphrase="")
    salt = DERIVATION.encode()
    c = _c()
    ser = c.serialization
    x_priv = c.X25519PrivateKey.from_private_bytes(hkdf(seed, "x25519", salt))
    e_priv = c.Ed25519PrivateKey.from_private_bytes(hkdf(seed, "ed25519", salt))
    return {
        "x25519_priv": b64(x_priv.private_bytes(c.RAW, ser.PrivateFormat.Raw, ser.NoEncryption())),
        "x25519_pub": b64(x_priv.public_key().public_bytes(c.RAW, ser.PublicFormat.Raw)),
        "ed25519_priv": b64(e_priv.private_bytes(c.RAW, ser.PrivateFormat.Raw, ser.NoEncryption())),
        "ed25519_pub": b64(e_priv.public_key().public_bytes(c.RAW, ser.PublicFormat.Raw)),
        "api_secret": hkdf(seed, "tallyd-api-secret", salt).hex(),
    }


def fingerprint(handle: str, x_pub: str, e_pub: str) -> str:
    import base64
    import hashlib
    digest = hashlib.sha256(f"veskchat-fp-v1|{handle}|{x_pub}|{e_pub}".encode()).digest()
    b32 = base64.b32encode(digest[:10]).decode()
    return f"{b32[0:4]}-{b32[4:8]}-{b32[8:10]}"


def id_code(handle: str, x_pub: str, e_pub: str) -> str:
    fp = fingerprint(handle, x_pub, e_pub).replace("-", "").lower()
    return f"plim-{fp[0:4]}-{fp[4:6]}"


def sign(ed_priv_text: str, payload: bytes) -> str:
    if _crypto is None:  # the same signature, without loading the package for it
        return b64(ed25519.sign(unb64(ed_priv_text), payload))
    return b64(_crypto.Ed25519PrivateKey.from_private_bytes(unb64(ed_priv_text)).sign(payload))


def verify(ed_pub_text: str, payload: bytes, sig_text: str) -> bool:
    c = _c()
    try:
        c.Ed25519PublicKey.from_public_bytes(unb64(ed_pub_text)).verify(unb64(sig_text), payload)
        return True
    except (c.InvalidSignature, CryptoError, ValueError):
        return False


def signed(obj: dict, ed_priv_text: str) -> dict:
    """obj plus `sig`, an Ed25519 signature over the canonical form of obj."""
    body = {k: v for k, v in obj.items() if k != "sig"}
    return dict(body, sig=sign(ed_priv_text, canonical(body)))


def signature_ok(obj: dict, ed_pub_text: str) -> bool:
    sig = obj.get("sig")
    if not isinstance(sig, str):
        return False
    body = {k: v for k, v in obj.items() if k != "sig"}
    return verify(ed_pub_text, canonical(body), sig)


def seal(plain: bytes, recipient_x_pub: str, context: str) -> dict:
    """Encrypt for one recipient; `context` (sender, recipient, kind) is bound as AAD."""
    c = _c()
    eph = c.X25519PrivateKey.generate()
    shared = eph.exchange(c.X25519PublicKey.from_public_bytes(unb64(recipient_x_pub)))
    eph_pub = eph.public_key().public_bytes(c.RAW, c.serialization.PublicFormat.Raw)
    key = hkdf(shared, "veskchat-envelope-v1", salt=eph_pub)
    nonce = os.urandom(12)
    ct = c.AESGCM(key).encrypt(nonce, plain, context.encode())
    return {"eph": b64(eph_pub), "nonce": b64(nonce), "ct": b64(ct)}


def unseal(sealed: dict, my_x_priv: str, context: str) -> bytes:
    c = _c()
    try:
        eph_pub = unb64(sealed["eph"])
        priv = c.X25519PrivateKey.from_private_bytes(unb64(my_x_priv))
        shared = priv.exchange(c.X25519PublicKey.from_public_bytes(eph_pub))
        key = hkdf(shared, "veskchat-envelope-v1", salt=eph_pub)
        return c.AESGCM(key).decrypt(unb64(sealed["nonce"]), unb64(sealed["ct"]), context.encode())
    except (KeyError, TypeError, ValueError, c.InvalidTag, CryptoError) as exc:
        raise CryptoError(f"envelope does not open: {type(exc).__name__}") from None


def password_key(password: str, salt: bytes, iters: int) -> bytes:
    import hashlib
    return hashlib.pbkdf2_hmac("sha256", password.encode(), salt, iters, dklen=32)


def aead_encrypt(key: bytes, plain: bytes, aad: bytes = b"") -> dict:
    nonce = os.urandom(12)
    return {"nonce": b64(nonce), "ct": b64(_c().AESGCM(key).encrypt(nonce, plain, aad))}


def aead_decrypt(key: bytes, box: dict, aad: bytes = b"") -> bytes:
    c = _c()
    try:
        return c.AESGCM(key).decrypt(unb64(box["nonce"]), unb64(box["ct"]), aad)
    except (KeyError, TypeError, c.InvalidTag, CryptoError, ValueError):
        raise CryptoError("decryption failed") from None

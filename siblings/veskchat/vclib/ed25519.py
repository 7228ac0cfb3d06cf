"""Ed25519 signing through libsodium, for runs that need nothing else from cryptography.

A receive with nothing waiting signs one fetch request per relay and needs no other
cryptography; loading the cryptography package for that one signature would cost several
times the whole run. libsodium (already on the machine for the wallet itself) is bound
through ctypes, which loads in a few milliseconds. Ed25519 signatures are deterministic,
so these are the same bytes the cryptography package makes for the same key and message.
"""
import ctypes

_SODIUM_NAMES = ("libsodium.so.23", "libsodium.so")
_sodium = None


def _library():
    """libsodium, loaded and initialised once; OSError when it is not installed."""
    global _sodium
    if _sodium is None:
        last = None
        for name in _SODIUM_NAMES:  # by name: ctypes.util.find_library runs ldconfig, which is slow
            try:
                lib = ctypes.CDLL(name)
                break
            except OSError as err:
                last = err
        else:
            raise OSError(f"libsodium is not installed (Debian package libsodium23): {last}")
        if lib.sodium_init() < 0:
            raise OSError("libsodium could not be initialised")
        _sodium = lib
    return _sodium


def sign(seed: bytes, message: bytes) -> bytes:
    """The 64-byte signature of message by the private key whose 32-byte seed is given."""
    if len(seed) != 32:
        raise ValueError("An Ed25519 private key is 32 bytes long")
    lib = _library()
    public = ctypes.create_string_buffer(32)
    secret = ctypes.create_string_buffer(64)
    signature = ctypes.create_string_buffer(64)
    try:
        if lib.crypto_sign_ed25519_seed_keypair(public, secret, seed) != 0:
            raise ValueError("libsodium refused the Ed25519 seed")
        if lib.crypto_sign_ed25519_detached(signature, None, message, ctypes.c_ulonglong(len(message)),
                                            secret) != 0:
            raise ValueError("libsodium could not sign")
        return signature.raw
    finally:
        ctypes.memset(secret, 0, 64)

"""Ed25519 signing (RFC 8032) in plain Python.

A receive with nothing waiting signs one fetch request per relay and needs no other
cryptography; loading the cryptography package for that one signature would cost several
times the whole run. Ed25519 signatures are deterministic, so these are the same bytes the
cryptography package makes for the same key and message. The scalar multiplication does the
same group operations whatever the scalar (four doubles and one table add per four bits).
"""
try:
    from _sha512 import sha512  # the interpreter's own: importing hashlib loads OpenSSL
except ImportError:  # pragma: no cover - interpreters without the built-in module
    from hashlib import sha512

_P = 2**255 - 19
_L = 2**252 + 27742317777372353535851937790883648493
_D = -121665 * pow(121666, -1, _P) % _P
_IDENTITY = (0, 1, 1, 0)


def _x_of(y: int, sign: int) -> int:
    x2 = (y * y - 1) * pow(_D * y * y + 1, -1, _P) % _P
    x = pow(x2, (_P + 3) // 8, _P)
    if (x * x - x2) % _P:
        x = x * pow(2, (_P - 1) // 4, _P) % _P
    return _P - x if (x & 1) != sign else x


_BY = 4 * pow(5, -1, _P) % _P
_BX = _x_of(_BY, 0)
_BASE = (_BX, _BY, 1, _BX * _BY % _P)


# Points in extended coordinates (X, Y, Z, T) with x = X/Z, y = Y/Z, xy = T/Z.
def _add(p, q):
    x1, y1, z1, t1 = p
    x2, y2, z2, t2 = q
    a = (y1 - x1) * (y2 - x2) % _P
    b = (y1 + x1) * (y2 + x2) % _P
    c = 2 * t1 * t2 * _D % _P
    d = 2 * z1 * z2 % _P
    e, f, g, h = b - a, d - c, d + c, b + a
    return e * f % _P, g * h % _P, f * g % _P, e * h % _P


def _double(p):
    x1, y1, z1, _ = p
    a = x1 * x1 % _P
    b = y1 * y1 % _P
    c = 2 * z1 * z1 % _P
    h = a + b
    e = h - (x1 + y1) * (x1 + y1) % _P
    g = a - b
    f = c + g
    return e * f % _P, g * h % _P, f * g % _P, e * h % _P


# Multiples 0..15 of the base point, for a fixed window of four bits.
_BASE_TIMES = [_IDENTITY]
for _ in range(15):
    _BASE_TIMES.append(_add(_BASE_TIMES[-1], _BASE))


def _times_base(scalar: int):
    acc = _IDENTITY
    for shift in range(252, -1, -4):
        acc = _double(_double(_double(_double(acc))))
        acc = _add(acc, _BASE_TIMES[(scalar >> shift) & 15])
    return acc


def _encode(point) -> bytes:
    x, y, z, _ = point
    zi = pow(z, -1, _P)
    x, y = x * zi % _P, y * zi % _P
    return (y | ((x & 1) << 255)).to_bytes(32, "little")


def _number(data: bytes) -> int:
    return int.from_bytes(data, "little")


def sign(seed: bytes, message: bytes) -> bytes:
    """The 64-byte signature of message by the private key whose 32-byte seed is given."""
    if len(seed) != 32:
        raise ValueError("An Ed25519 private key is 32 bytes long")
    digest = sha512(seed).digest()
    a = (_number(digest[:32]) & ((1 << 254) - 8)) | (1 << 254)
    public = _encode(_times_base(a))
    r = _number(sha512(digest[32:] + message).digest()) % _L
    big_r = _encode(_times_base(r))
    k = _number(sha512(big_r + public + message).digest()) % _L
    return big_r + ((r + k * a) % _L).to_bytes(32, "little")


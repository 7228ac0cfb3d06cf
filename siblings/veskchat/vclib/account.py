"""Creating and recovering identities from a phrase: keys derived, published at the
keyserver, an agent claimed at the ledger, the identity file written owner-only."""
from . import identity, keys, ledger, net, relay
from .session import ToolError, now_ms
from .store import read_json


def _already(handle: str, where: str) -> ToolError:
    return ToolError(f"identity '{handle}' already exists {where}")


def create(handle: str, words: list, relay_url: str, tallyd: str, previous: dict = None) -> dict:
    """previous: the archived identity of the same handle (recover), whose ledger secret and
    old key may be reused."""
    handle = identity.check_handle(handle)
    try:
        phrase = keys.check_phrase(words)
    except keys.CryptoError as exc:
        raise ToolError(str(exc)) from None
    derived = keys.derive_from_phrase(phrase)
    ident = {"v": 1, "handle": handle, "derivation": keys.DERIVATION,
             "x25519_pub": derived["x25519_pub"], "ed25519_pub": derived["ed25519_pub"],
             "x25519_priv": derived["x25519_priv"], "ed25519_priv": derived["ed25519_priv"],
             "relays": [relay_url], "pins": dict((previous or {}).get("pins") or {}),
             "created_at": now_ms()}
    ident["fingerprint"] = keys.fingerprint(handle, ident["x25519_pub"], ident["ed25519_pub"])
    ident["id_code"] = keys.id_code(handle, ident["x25519_pub"], ident["ed25519_pub"])
    notes = []

    try:
        published = relay.pubkeys(relay_url, handle)
    except net.ServiceError as exc:
        raise ToolError(f"keyserver: {exc}") from None
    mine = {"x25519_pub": ident["x25519_pub"], "ed25519_pub": ident["ed25519_pub"]}
    if published is None:
        relay.publish(relay_url, ident)
    elif {k: published.get(k) for k in mine} != mine:
        old = previous if previous and "ed25519_priv" in previous and \
            previous.get("ed25519_pub") == published.get("ed25519_pub") else None
        if old is None:
            raise _already(handle, "at the keyserver with different keys — pick another handle")
        relay.publish(relay_url, ident, old_ident=old)
        notes.append("keyserver re-keyed with the old key's consent")

    try:
        agent = ledger.register(tallyd, handle)
        ident["tallyd"] = {"agent_id": agent["agent_id"], "api_secret": agent["api_secret"],
                           "name": agent.get("name"), "url": tallyd}
    except net.ServiceError as exc:
        if exc.status != 409:
            raise ToolError(f"ledger: {exc}") from None
        existing = ledger.agent_of(tallyd, handle)
        prev_t = (previous or {}).get("tallyd") or {}
        ident["tallyd"] = {"agent_id": existing["agent_id"], "name": existing.get("name"), "url": tallyd}
        if prev_t.get("agent_id") == existing["agent_id"] and prev_t.get("api_secret"):
            ident["tallyd"]["api_secret"] = prev_t["api_secret"]
        else:
            notes.append("ledger agent exists but its api secret is not on this device — "
                         "payments stay disabled until it is re-issued")
    identity.save(ident)
    ident["_notes"] = notes
    return ident


def init(handle: str, words: list, relay_url: str, tallyd: str) -> dict:
    handle = identity.check_handle(handle)
    if identity.path_of(handle).exists():
        raise _already(handle, "on this device — restore with: recover "
                       f"{handle} WORDS… --force (the old state is archived)")
    return create(handle, words, relay_url, tallyd)


def recover(handle: str, words: list, relay_url: str, tallyd: str, force: bool) -> dict:
    handle = identity.check_handle(handle)
    previous = read_json(identity.path_of(handle))
    archived = None
    if isinstance(previous, dict):
        if not force:
            raise _already(handle, "on this device — add --force to archive it and recover")
        archived = identity.archive(handle)
    ident = create(handle, words, relay_url, tallyd, previous if isinstance(previous, dict) else None)
    if archived:
        ident["_notes"].insert(0, f"old state archived in {archived}")
    return ident

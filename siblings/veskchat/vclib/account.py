"""Creating and recovering identities from a phrase: keys derived, published at the
keyserver, an agent claimed at the ledger, the identity file written owner-only."""
from . import identity, keys, ledger, net, relay
from .common import ToolError, now_ms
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
    rekey_with = None
    if published is not None and {k: published.get(k) for k in mine} != mine:
        rekey_with = previous if previous and "ed25519_priv" in previous and \
            previous.get("ed25519_pub") == published.get("ed25519_pub") else None
        if rekey_with is None:
            raise _already(handle, "at the keyserver with different keys — pick another handle")

    try:
        agent = ledger.register(tallyd, handle, ident["ed25519_pub"])
    except net.ServiceError as exc:
        if exc.status != 409:
            raise ToolError(f"ledger: {exc}") from None
        try:
            agent = ledger.reclaim(tallyd, ident)
            notes.append("ledger agent re-claimed with the identity's key (new api secret)")
        except net.ServiceError as exc2:
            agent = None
            prev_t = (previous or {}).get("tallyd") or {}
            existing = ledger.agent_of(tallyd, handle)
            if prev_t.get("agent_id") == existing.get("agent_id") and prev_t.get("api_secret"):
                agent = dict(existing, api_secret=prev_t["api_secret"])
            elif previous is None:
                raise _already(handle, f"at the ledger and this phrase does not own it ({exc2})")
            else:
                agent = existing
                notes.append(f"ledger agent exists but could not be re-claimed ({exc2}) — payments disabled")
    ident["tallyd"] = {"agent_id": agent["agent_id"], "name": agent.get("name"), "url": tallyd}
    if agent.get("api_secret"):
        ident["tallyd"]["api_secret"] = agent["api_secret"]
    try:
        if published is None:
            relay.publish(relay_url, ident)
        elif rekey_with is not None:
            relay.publish(relay_url, ident, old_ident=rekey_with)
            notes.append("keyserver re-keyed with the old key's consent")
    except net.ServiceError as exc:
        raise ToolError(f"keyserver: {exc}") from None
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

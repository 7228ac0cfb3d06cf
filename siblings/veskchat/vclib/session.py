"""One acting identity with its relays: key resolution against pins, sending sealed and
signed envelopes, and draining every relay's inbox into history, groups and files.

groups and files sit below this module: they are handed the session and never import it, so
the routing here may load them only when an envelope of theirs arrives."""
import os

from . import history, identity, jsontext, keys, net, pins, relay
from .common import ToolError, new_id, now_ms, warn
from .store import data_path, write_json

DM_KINDS = {"msg", "payment", "locked-manifest", "file-manifest"}


class Session:
    def __init__(self, handle: str, relays: list, tallyd: str = None, need_keys: bool = True):
        self.me = identity.check_handle(handle)
        self.ident = identity.load(self.me)
        if need_keys:
            identity.require_unsealed(self.ident)
        known = [r for r in (self.ident.get("relays") or []) if isinstance(r, str)]
        self.relays = []
        for r in list(relays) + known:
            if r and net.base(r) not in [net.base(x) for x in self.relays]:
                self.relays.append(r)
        if not self.relays:
            self.relays = [net.DEFAULT_RELAY]
        self.tallyd = (tallyd or (self.ident.get("tallyd") or {}).get("url")
                       or os.environ.get("VESKCHAT_TALLYD") or net.DEFAULT_TALLYD)
        self._ks = {}
        self.substituted = set()
        self.group_failures = {}
        self._remember_relays(relays)

    def _remember_relays(self, given: list) -> None:
        known = list(self.ident.get("relays") or [])
        added = [r for r in given if r and net.base(r) not in [net.base(x) for x in known]]
        if added and "x25519_priv" in self.ident:
            self.ident["relays"] = known + added
            identity.save(self.ident)

    # --- keys -----------------------------------------------------------------------------
    def keyserver_keys(self, peer: str):
        """The peer's keys from the first relay that has them; None when none has; raises
        when no relay could be asked at all."""
        if peer in self._ks:
            return self._ks[peer]
        reached = False
        found = None
        for r in self.relays:
            try:
                got = relay.pubkeys(r, peer)
                reached = True
            except net.ServiceError as exc:
                warn(f"warning: keyserver {net.base(r)}: {exc}")
                continue
            if got:
                found = pins.key_pair(got)
                break
        if not reached:
            self._ks[peer] = "unreachable"
            return "unreachable"
        self._ks[peer] = found
        return found

    def peer_keys(self, peer: str) -> dict:
        """Keys to use for peer: the pin, checked against the keyserver; refuses a changed key."""
        pin = pins.pinned(self.ident, peer)
        offered = self.keyserver_keys(peer)
        if pin is not None:
            if isinstance(offered, dict) and offered != pin[0]:
                raise pins.KeySubstitution(peer)
            return pin[0]
        if offered == "unreachable":
            raise ToolError(f"no relay reachable to look up keys of '@{peer}'")
        if offered is None:
            raise ToolError(f"no keys published for '@{peer}' at {', '.join(net.base(r) for r in self.relays)}")
        pins.pin_first_contact(self.ident, peer, offered)
        print(f"📌 first contact: pinned @{peer} · fingerprint "
              f"{keys.fingerprint(peer, offered['x25519_pub'], offered['ed25519_pub'])}")
        return offered

    # --- sending --------------------------------------------------------------------------
    def send_envelope(self, peer: str, kind: str, inner: dict, group: str = None, peer_keys: dict = None) -> str:
        if peer == self.me:
            raise ToolError("that's you — pick another peer")
        pk = peer_keys or self.peer_keys(peer)
        env_id = new_id("env_")
        context = f"{self.me}|{peer}|{kind}|{env_id}"
        outer = {"v": 1, "id": env_id, "kind": kind, "from": self.me, "to": peer, "ts": now_ms(),
                 "sealed": keys.seal(jsontext.dumps(inner, ensure_ascii=False).encode(), pk["x25519_pub"], context)}
        if group:
            outer["group"] = group
        text = jsontext.dumps(keys.signed(outer, self.ident["ed25519_priv"]), separators=(",", ":"))
        errors = []
        for r in self.relays:
            try:
                relay.ensure_published(r, self.ident)
                relay.deposit(r, peer, text, self.me, kind)
                return env_id
            except net.ServiceError as exc:
                errors.append(str(exc))
        raise ToolError(f"could not deliver to @{peer}: " + "; ".join(errors))

    # --- receiving ------------------------------------------------------------------------
    def drain(self) -> list:
        """Fetch from every relay and route each envelope; returns what was handled."""
        handled, reached = [], 0
        for r in self.relays:
            try:
                relay.ensure_published(r, self.ident)
                batch = relay.fetch(r, self.ident)
                reached += 1
            except net.ServiceError as exc:
                warn(f"warning: relay {net.base(r)}: {exc}")
                continue
            for item in batch:
                got = self._open(item)
                if got is None:
                    continue
                outer, inner = got
                kind = outer["kind"]
                # the modules of the routed kinds load only when such an envelope arrives
                if kind in ("group-msg", "group-ctl"):
                    from . import groups
                    groups.receive(self, outer, inner)
                elif kind == "file-chunk":
                    from . import files
                    files.receive_chunk(self, outer, inner)
                elif kind in DM_KINDS:
                    if kind == "file-manifest":
                        from . import files
                        files.receive_manifest(self, outer, inner)
                    if kind == "payment":
                        self._check_payment(outer["from"], inner)
                    self.record_dm(outer["from"], inner, "in", kind)
                else:
                    warn(f"warning: unknown envelope kind '{kind}' from @{outer['from']} — ignored")
                    continue
                handled.append((kind, outer["from"], inner))
        if reached == 0:
            raise ToolError("no relay reachable: " + ", ".join(net.base(r) for r in self.relays))
        return handled

    def _open(self, item: dict):
        try:
            outer = jsontext.loads(item.get("envelope") or "")
            sender = identity.check_handle(str(outer.get("from", "")))
            kind = str(outer.get("kind", ""))
        except (ValueError, identity.IdentityError, AttributeError):
            warn("warning: malformed envelope dropped")
            return None
        group = outer.get("group") if isinstance(outer.get("group"), str) else None
        if sender in self.substituted:
            self._quarantine(item, sender)
            return None
        try:
            pk = self.peer_keys(sender)
        except pins.KeySubstitution:
            self.substituted.add(sender)
            self._quarantine(item, sender)
            return None
        except ToolError as exc:
            warn(f"warning: envelope from @{sender} dropped: {exc}")
            self.flag_group(group)
            return None
        if outer.get("to") != self.me or not keys.signature_ok(outer, pk["ed25519_pub"]):
            warn(f"✘ envelope from @{sender} failed verification — dropped")
            self.flag_group(group)
            return None
        try:
            plain = keys.unseal(outer["sealed"], self.ident["x25519_priv"],
                                f"{sender}|{self.me}|{kind}|{outer.get('id')}")
            inner = jsontext.loads(plain)
            if not isinstance(inner, dict):
                raise ValueError("inner is not an object")
        except (keys.CryptoError, ValueError, KeyError) as exc:
            warn(f"✘ envelope from @{sender} does not open ({exc}) — dropped")
            self.flag_group(group)
            return None
        return outer, inner

    def _check_payment(self, payer: str, inner: dict) -> None:
        """A payment notice counts as verified only when the ledger shows the transfer."""
        from . import ledger
        agent = (self.ident.get("tallyd") or {}).get("agent_id")
        try:
            rc = ledger.receipt(self.tallyd, str(inner.get("receipt_id", "")))
            payer_agent = ledger.agent_of(self.tallyd, payer).get("agent_id")
            inner["verified"] = (bool(agent) and rc.get("to_agent_id") == agent
                                 and rc.get("agent_id") == payer_agent and rc.get("cents") == inner.get("cents"))
        except net.ServiceError:
            inner["verified"] = False
        if not inner["verified"]:
            warn(f"warning: payment notice from @{payer} not confirmed by the ledger")

    def flag_group(self, group) -> None:
        """Counts an envelope of `group` that was refused (groups calls it for a mislabelled one)."""
        if group:
            self.group_failures[group] = self.group_failures.get(group, 0) + 1
            from . import groups
            groups.note_failure(self, group)

    def _quarantine(self, item: dict, sender: str) -> None:
        """Refused envelopes are kept aside, never delivered and never lost."""
        path = data_path("quarantine", self.me, f"{now_ms()}-{os.urandom(3).hex()}.json")
        write_json(path, dict(item, refused_reason=f"key of pinned peer '{sender}' changed"))

    def record_dm(self, peer: str, inner: dict, direction: str, kind: str) -> dict:
        msg = {"id": str(inner.get("id") or new_id("m_")), "ts": int(inner.get("ts") or now_ms()),
               "text": str(inner.get("text", "")), "type": kind, "dir": direction,
               "from": self.me if direction == "out" else peer}
        for extra in ("cents", "receipt_id", "memo", "verified", "file_id", "name", "size", "sha256",
                      "listing_id", "price_cents"):
            if extra in inner:
                msg[extra] = inner[extra]
        return history.append(self.me, peer, msg)

    def finish(self) -> int:
        """Exit code after a command that talked to peers: 4 when a pinned key changed."""
        if self.substituted:
            for peer in sorted(self.substituted):
                warn(f"KEY SUBSTITUTION DETECTED for pinned peer '{peer}' — the keyserver now offers a "
                     "different key; nothing from this peer was delivered (kept in quarantine). "
                     "Verify out of band and re-pin with a signed invite (accept --force).")
            return 4
        return 0

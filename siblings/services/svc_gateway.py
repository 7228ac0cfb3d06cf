"""How the market and the exchange reach the ledger and the chain as trusted gateways."""

import hashlib
import json

from svc_auth import hmac_hex
from svc_http import ApiError, call_json, upstream_error


def compact(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


class Gateway:
    def __init__(self, ledger_url, chain_url, operator_secret):
        self.ledger_url = (ledger_url or "").rstrip("/")
        self.chain_url = (chain_url or "").rstrip("/")
        self.operator_secret = operator_secret

    def ledger(self, method, path, body=None, signed=False, timeout=10):
        headers = {}
        data = None
        if body is not None:
            data = compact(body)
            if signed:
                if not self.operator_secret:
                    raise ApiError(502, "no operator secret configured for the ledger")
                headers["X-Operator-Sig"] = hmac_hex(self.operator_secret, data)
        status, value = call_json(method, self.ledger_url + path, data, headers, timeout)
        if status >= 400 or (isinstance(value, dict) and "error" in value):
            raise upstream_error(status, value, f"ledger refused {path}")
        return value

    def agent_for_handle(self, handle):
        status, value = call_json("GET", f"{self.ledger_url}/agents/by-handle/{handle}", timeout=5)
        if status == 404:
            return None
        if status >= 400 or not isinstance(value, dict):
            raise upstream_error(status, value, "ledger lookup failed")
        return value.get("agent_id")

    def ensure_agent(self, handle, name):
        """The agent bound to a service-owned handle, registered on first use."""
        agent_id = self.agent_for_handle(handle)
        if agent_id:
            return agent_id
        try:
            return self.ledger("POST", "/agents", {"handle": handle, "name": name}, signed=True, timeout=5)["agent_id"]
        except ApiError as err:
            if err.status == 409:  # registered meanwhile by another request of this service
                return self.agent_for_handle(handle)
            raise

    def anchor(self, data_bytes, label, timeout=10):
        digest = hashlib.sha256(data_bytes).hexdigest()
        status, value = call_json("POST", self.chain_url + "/anchors", {"hash": digest, "label": label},
                                  timeout=timeout)
        if status >= 400 or not isinstance(value, dict) or "tx" not in value:
            raise ApiError(502, f"anchor chain refused: {value.get('error') if isinstance(value, dict) else status}")
        return value["tx"], digest

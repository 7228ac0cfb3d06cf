#!/usr/bin/python3
"""vmarket stand-in: a compute market with render and inference providers.

A purchase holds 115 % of the price on the buyer's ledger agent, runs a short simulated job,
anchors the output's SHA-256 on the chain and settles: the provider receives the price, the
market's fee agent the gateway fee, and the rest of the hold is released. Any failure after the
hold releases it, so a failed job costs nothing.
"""

import json
import math
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from svc_auth import new_id, read_secret_file  # noqa: E402
from svc_gateway import Gateway  # noqa: E402
from svc_http import ApiError, App, HANDLE_RE, bad_request, base_parser, integer, not_found, serve, text  # noqa: E402
from svc_store import Store  # noqa: E402

FEE_BPS = 200
FEE_HANDLE = "vmarket.fees"

SCHEMA = """
CREATE TABLE IF NOT EXISTS providers (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL, price_cents_per_unit INTEGER NOT NULL,
  reputation REAL NOT NULL, jobs_done INTEGER NOT NULL DEFAULT 0, earnings_cents INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL, stake_cents INTEGER NOT NULL DEFAULT 0, agent_id TEXT, seq INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS jobs (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT UNIQUE NOT NULL, provider_id TEXT NOT NULL,
  record TEXT NOT NULL)
"""

SEED_PROVIDERS = [
    ("render-plimworks", "Plimworks Render Farm", "render", 12, 4.8, 50_000,
     "GPU render nodes · turntables and product shots up to 1080p"),
    ("render-keelhold", "Keelhold Frames", "render", 9, 4.3, 20_000,
     "budget CPU render queue · slower, cheaper frames"),
    ("infer-murl", "Murl Inference Co-op", "inference", 1, 4.6, 30_000,
     "small open-weights language model · priced per token"),
    ("infer-tallow", "Tallow LLM Gateway", "inference", 2, 4.1, 0,
     "larger model, longer context · priced per token"),
]


def seed(store):
    with store.tx() as c:
        for seq, (pid, name, kind, price, rep, stake, desc) in enumerate(SEED_PROVIDERS):
            c.run("INSERT OR IGNORE INTO providers (id, name, kind, price_cents_per_unit, reputation, description,"
                  " stake_cents, seq) VALUES (?,?,?,?,?,?,?,?)", (pid, name, kind, price, rep, desc, stake, seq))


def buyer_handle(buyer):
    """"vesk-wallet:alice" and "@Alice" both name the ledger handle "alice"."""
    value = buyer.rsplit(":", 1)[-1].strip().lstrip("@").lower()
    if not HANDLE_RE.match(value):
        raise bad_request(f"buyer does not name a handle: {buyer}")
    return value


def simulate(kind, units, spec, provider):
    if kind == "render":
        fps = spec.get("fps") if isinstance(spec.get("fps"), int) and spec.get("fps") > 0 else 30
        scene = str(spec.get("scene", "untitled"))[:80]
        metrics = {"frames": units, "fps": fps, "seconds": round(units / fps, 2),
                   "resolution": str(spec.get("resolution", "1280x720"))[:20], "scene": scene}
        output = f"rendered {units} frames of '{scene}' at {fps} fps on {provider['name']} (simulated)"
    else:
        prompt = str(spec.get("prompt", ""))[:200]
        metrics = {"tokens": units, "tokens_per_s": 40 if provider["price_cents_per_unit"] < 2 else 25}
        output = f"[{provider['name']}, {units} tokens, simulated] answer to: {prompt or '(empty prompt)'}"
    return metrics, output


def build(args):
    store = Store(args.state, "market.sqlite", SCHEMA)
    if store.created and not args.no_seed:
        seed(store)
    gateway = Gateway(args.ledger, args.chain, read_secret_file(args.operator_secret_file))
    agent_lock = threading.Lock()
    app = App("vmarket")
    app.quiet = args.quiet

    def provider_view(row):
        out = {k: row[k] for k in ("id", "name", "kind", "price_cents_per_unit", "reputation", "jobs_done",
                                   "earnings_cents", "description", "stake_cents", "agent_id")}
        return out

    def provider_agent(provider):
        if provider["agent_id"]:
            return provider["agent_id"]
        with agent_lock:
            agent_id = gateway.ensure_agent(f"prov.{provider['id']}", f"provider:{provider['id']}")
            with store.tx() as c:
                c.run("UPDATE providers SET agent_id = ? WHERE id = ?", (agent_id, provider["id"]))
        return agent_id

    @app.route("GET", "/health")
    def health(_req):
        with store.read() as c:
            providers = c.scalar("SELECT COUNT(*) FROM providers")
            jobs = c.scalar("SELECT COUNT(*) FROM jobs")
        return {"ok": True, "service": "vmarket", "providers": providers, "jobs": jobs}

    @app.route("GET", "/providers")
    def providers(_req):
        with store.read() as c:
            return [provider_view(r) for r in c.all("SELECT * FROM providers ORDER BY seq, id")]

    @app.route("POST", "/jobs")
    def buy(req):
        body = req.json()
        buyer = text(body, "buyer", max_len=120)
        provider_id = text(body, "provider_id", max_len=64)
        kind = text(body, "kind", max_len=32).strip().lower()
        units = integer(body, "units", minimum=1, maximum=100_000)
        spec = body.get("spec", {})
        if not isinstance(spec, dict):
            raise bad_request("member 'spec' must be a JSON object")
        with store.read() as c:
            provider = c.one("SELECT * FROM providers WHERE id = ?", (provider_id,))
        if provider is None:
            raise not_found(f"unknown provider {provider_id}")
        if kind != provider["kind"]:
            raise bad_request(f"kind mismatch: provider {provider_id} sells {provider['kind']}")
        handle = buyer_handle(buyer)
        buyer_agent = gateway.agent_for_handle(handle)
        if not buyer_agent:
            raise not_found(f"buyer {handle} has no ledger agent")
        payee = provider_agent(provider)
        fee_agent = gateway.ensure_agent(FEE_HANDLE, "vmarket gateway fees")
        actual = units * provider["price_cents_per_unit"]
        fee = math.ceil(actual * FEE_BPS / 10_000)
        job_id = new_id("job_")
        hold = gateway.ledger("POST", "/holds", {"agent_id": buyer_agent, "to_agent_id": payee, "cents": actual + fee,
                                                 "memo": f"vmarket {job_id}", "ttl_seconds": 300}, signed=True)
        try:
            time.sleep(args.job_seconds)
            metrics, output = simulate(kind, units, spec, provider)
            try:
                tx, digest = gateway.anchor(output.encode("utf-8"), f"vmarket:{job_id}")
            except ApiError as err:
                raise ApiError(502, f"anchor chain unreachable: {err.message}")
            settled = gateway.ledger("POST", f"/holds/{hold['hold_id']}/settle",
                                     {"actual_cents": actual, "fee_cents": fee, "fee_to_agent_id": fee_agent},
                                     signed=True)
        except BaseException:
            try:
                gateway.ledger("POST", f"/holds/{hold['hold_id']}/release", {}, signed=True)
            except ApiError:
                pass  # the ledger's auto-release frees it within five minutes
            raise
        job = {"job_id": job_id, "provider": provider["name"], "provider_id": provider_id, "kind": kind,
               "units": units, "buyer": buyer, "spec": spec, "actual_cents": actual, "held_cents": hold["held_cents"],
               "fee_cents": fee, "metrics": metrics, "receipt": settled["receipt_id"], "hold_id": hold["hold_id"],
               "output": output, "ts": int(time.time()),
               "anchor": {"tx": tx, "object_id": "obj_" + digest[:16], "sha256": digest}}
        with store.tx() as c:
            c.run("INSERT INTO jobs (job_id, provider_id, record) VALUES (?,?,?)",
                  (job_id, provider_id, json.dumps(job, ensure_ascii=False)))
            c.run("UPDATE providers SET jobs_done = jobs_done + 1, earnings_cents = earnings_cents + ?,"
                  " reputation = MIN(5.0, ROUND(reputation + 0.01, 2)) WHERE id = ?", (actual, provider_id))
        return 201, job

    @app.route("GET", "/jobs")
    def jobs(_req):
        with store.read() as c:
            return [json.loads(r["record"]) for r in c.all("SELECT record FROM jobs ORDER BY seq")]

    @app.route("GET", "/jobs/(?P<job_id>[^/]+)")
    def job(req):
        with store.read() as c:
            row = c.one("SELECT record FROM jobs WHERE job_id = ?", (req.params["job_id"],))
        if row is None:
            raise not_found("unknown job")
        return json.loads(row["record"])

    @app.route("GET", "/earnings/(?P<provider_id>[^/]+)")
    def earnings(req):
        pid = req.params["provider_id"]
        with store.read() as c:
            row = c.one("SELECT * FROM providers WHERE id = ?", (pid,))
            if row is None:
                raise not_found(f"unknown provider {pid}")
            ids = [r["job_id"] for r in c.all("SELECT job_id FROM jobs WHERE provider_id = ? ORDER BY seq", (pid,))]
        return {"provider_id": pid, "name": row["name"], "earnings_cents": row["earnings_cents"],
                "jobs_done": row["jobs_done"], "jobs": ids}

    return app


def main():
    parser = base_parser("vmarket stand-in: the compute market", 8824)
    parser.add_argument("--ledger", default="http://127.0.0.1:8823")
    parser.add_argument("--chain", default="http://127.0.0.1:9000")
    parser.add_argument("--operator-secret-file")
    parser.add_argument("--job-seconds", type=float, default=0.5, help="simulated run time of a job")
    args = parser.parse_args()
    serve(build(args), args.port)


if __name__ == "__main__":
    main()

// Compute market, relay and health commands. None signs anything; each
// passes the service's JSON reply through.
#include "commands/market/market.hpp"

#include "core/json_text.hpp"
#include "net/http_json.hpp"
#include "net/json_parse.hpp"
#include "net/time_limits.hpp"
#include "net/url_parts.hpp"

namespace vesk {

namespace {

CmdResult get_json(const std::string& url, std::chrono::milliseconds limit = limits::kServiceRead) {
    return http_json("GET", url, std::nullopt, std::nullopt, limit);
}

// One status pill's data: never a failure, the failure is inside.
Json health_probe(const std::string& base) {
    // As relay_probe reads a URL: the page takes this answer for its first relay.
    CmdResult reply = get_json(without_trailing_slashes(base) + "/health", limits::kHealthProbe);
    if (!reply) return {{"ok", false}, {"error", reply.error()}, {"kind", failure_kind_name(reply.error_kind())}};
    return {{"ok", true}, {"info", std::move(reply).value()}};
}

}  // namespace

CmdResult cmd_svc_status(const Args& args) {
    // One after another, in this order: at most three probe limits in all.
    Json status = Json::object();
    status["tallyd"] = health_probe(args.text("tallyd"));
    status["relay"] = health_probe(args.text("relay"));
    status["market"] = health_probe(args.text("market"));
    return status;
}

CmdResult cmd_market_providers(const Args& args) { return get_json(args.text("market") + "/providers"); }

CmdResult cmd_market_jobs(const Args& args) { return get_json(args.text("market") + "/jobs"); }

CmdResult cmd_market_earnings(const Args& args) {
    return get_json(args.text("market") + "/earnings/" + path_segment(args.text("providerId")));
}

CmdResult cmd_market_buy(const Args& args) {
    const std::int64_t units = args.integer("units");
    if (units < 1) return fail(FailureKind::bad_input, "units must be positive");
    auto spec = parse_json_explained(args.text("specJson"));
    if (!spec) return fail(FailureKind::bad_input, "spec is not valid JSON: " + spec.error());
    if (!spec->is_object()) return fail(FailureKind::bad_input, "spec must be a JSON object");
    const Json body = {{"buyer", args.text("buyer")},
                       {"kind", args.text("kind")},
                       {"provider_id", args.text("providerId")},
                       {"spec", std::move(spec).value()},
                       {"units", units}};
    // The market runs the job before it answers, so this blocks until it
    // settles; an answer lost on the way may hide a job that ran and was paid.
    static const AtStake kPurchase{"the compute market", "the purchase",
                                   "check the market's jobs before buying again"};
    return http_json("POST", args.text("market") + "/jobs", compact(body), std::nullopt, limits::kMarketBuy, &kPurchase);
}

CmdResult cmd_relay_envelopes(const Args& args) {
    return get_json(args.text("relay") + "/envelopes/" + path_segment(lower_ascii(args.text("handle"))));
}

CmdResult cmd_relay_probe(const Args& args) {
    return get_json(without_trailing_slashes(args.text("url")) + "/health", limits::kRelayProbe);
}

}  // namespace vesk

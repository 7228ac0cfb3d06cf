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

CmdResult get_json(const HttpClient& http, const std::string& url,
                   std::chrono::milliseconds limit = limits::kServiceRead) {
    return http.request({"GET", url, std::nullopt, std::nullopt, limit});
}

// One status pill's data: never a failure, the failure is inside.
Json health_probe(const HttpClient& http, const std::string& base) {
    // As relay_probe reads a URL: the page takes this answer for its first relay.
    CmdResult reply = get_json(http, without_trailing_slashes(base) + "/health", limits::kHealthProbe);
    if (!reply) return {{"ok", false}, {"error", reply.error()}, {"kind", failure_kind_name(reply.error_kind())}};
    return {{"ok", true}, {"info", std::move(reply).value()}};
}

}  // namespace

CmdResult svc_status(const Args& args, const HttpClient& http) {
    // One after another, in this order: at most three probe limits in all.
    Json status = Json::object();
    status["tallyd"] = health_probe(http, args.text("tallyd"));
    status["relay"] = health_probe(http, args.text("relay"));
    status["market"] = health_probe(http, args.text("market"));
    return status;
}

CmdResult market_providers(const Args& args, const HttpClient& http) {
    return get_json(http, args.text("market") + "/providers");
}

CmdResult market_jobs(const Args& args, const HttpClient& http) { return get_json(http, args.text("market") + "/jobs"); }

CmdResult market_earnings(const Args& args, const HttpClient& http) {
    return get_json(http, args.text("market") + "/earnings/" + path_segment(args.text("providerId")));
}

CmdResult market_buy(const Args& args, const HttpClient& http) {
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
    return http.request(
        {"POST", args.text("market") + "/jobs", compact(body), std::nullopt, limits::kMarketBuy, &kPurchase});
}

CmdResult relay_envelopes(const Args& args, const HttpClient& http) {
    return get_json(http, args.text("relay") + "/envelopes/" + path_segment(lower_ascii(args.text("handle"))));
}

CmdResult relay_probe(const Args& args, const HttpClient& http) {
    return get_json(http, without_trailing_slashes(args.text("url")) + "/health", limits::kRelayProbe);
}

CmdResult cmd_svc_status(const Args& args) { return svc_status(args, system_http_client()); }
CmdResult cmd_market_providers(const Args& args) { return market_providers(args, system_http_client()); }
CmdResult cmd_market_jobs(const Args& args) { return market_jobs(args, system_http_client()); }
CmdResult cmd_market_earnings(const Args& args) { return market_earnings(args, system_http_client()); }
CmdResult cmd_market_buy(const Args& args) { return market_buy(args, system_http_client()); }
CmdResult cmd_relay_envelopes(const Args& args) { return relay_envelopes(args, system_http_client()); }
CmdResult cmd_relay_probe(const Args& args) { return relay_probe(args, system_http_client()); }

}  // namespace vesk

// Market, relay and health commands against loopback fake services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fixtures/net/fake_service.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/fault_proxy/fault_proxy.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/market/market.hpp"
#include "net/time_limits.hpp"

namespace vesk {
namespace {

// One fake answering for every service under its own prefix; "/maint" health
// answers 200 with an error member, the way a service under maintenance does.
class MarketTest : public ::testing::Test {
protected:
    fake::FakeService service{[](httplib::Server& s) {
        s.Get("/maint/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"error":"maintenance"})", "application/json");
        });
        s.Get(".*/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":true,"service":"x"})", "application/json");
        });
        s.Post("/jobs", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"job_id":"j1","actual_cents":120,"anchor":{"tx":"t"}})", "application/json");
        });
        // The catch-all lets a read succeed on whatever path it builds, even a malformed one like
        // "//providers", so the path checks rest on the recorded target and not on the reply.
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content(R"([{"id":"p1"}])", "application/json"); });
    }};
    std::string down = "http://127.0.0.1:" + std::to_string(fake::closed_port());

    // The provider id holds a slash on purpose: in the JSON body it must stay "prov/1", while the
    // earnings path has to escape such a slash as %2F.
    CmdResult buy(std::int64_t units, const std::string& spec_json) {
        const Json args = {{"market", service.base()}, {"buyer", "alice"}, {"providerId", "prov/1"},
                           {"kind", "render"}, {"units", units}, {"specJson", spec_json}};
        return cmd_market_buy(Args(args));
    }
};

TEST_F(MarketTest, SvcStatusProbesInOrderAndNeverFails) {
    // The three services cover three outcomes: healthy, answering 200 with an error member, and
    // not listening. The relay's doubled trailing slash must be trimmed, so "/maint//" is probed
    // as "/maint/health".
    const Json args = {{"tallyd", service.base() + "/t"}, {"relay", service.base() + "/maint//"}, {"market", down}};
    const CmdResult got = cmd_svc_status(Args(args));
    ASSERT_TRUE(got.ok()) << got.error();
    const Json& status = got.value();
    EXPECT_EQ(status["tallyd"], Json::parse(R"({"ok":true,"info":{"ok":true,"service":"x"}})"));
    // The HTTP status was 200, so it is the error member alone that turns this into ok false with
    // kind "refused".
    EXPECT_EQ(status["relay"], Json::parse(R"({"ok":false,"error":"maintenance","kind":"refused"})"));
    EXPECT_EQ(status["market"]["ok"], false);
    // rfind(prefix, 0) == 0 is a starts-with test. Only the prefix is fixed, because the rest of
    // the text is the network layer's own reason.
    EXPECT_EQ(status["market"]["error"].get<std::string>().rfind(down + "/health unreachable: ", 0), 0u);
    EXPECT_EQ(status["market"].value("kind", ""), "unreachable");  // beside the text, so the page decides by it
    EXPECT_EQ(status.size(), 3u);

    const auto seen = service.seen();
    // Two requests, not three: the market probe went to the closed port and never reached the
    // fake. The order of the entries shows tallyd was probed before relay.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/t/health");
    EXPECT_EQ(seen[1].target, "/maint/health");

    // "nonsense" has no scheme or host to connect to, yet it must be reported in the same shape as
    // a closed port, not rejected as bad input.
    const Json all_down = {{"tallyd", down}, {"relay", ""}, {"market", "nonsense"}};
    const CmdResult none = cmd_svc_status(Args(all_down));
    // The command itself succeeds even with every service down. Failures live inside each
    // service's entry, so a caller has to read the ok members as well as the result.
    ASSERT_TRUE(none.ok());
    for (const char* key : {"tallyd", "relay", "market"}) {
        EXPECT_EQ(none.value()[key]["ok"], false) << key;
        EXPECT_TRUE(none.value()[key]["error"].is_string()) << key;
        EXPECT_EQ(none.value()[key].value("kind", ""), "unreachable") << key;
    }
}

TEST_F(MarketTest, BuyChecksUnitsThenSpecBeforeSending) {
    struct Case {
        std::int64_t units;
        std::string spec;
        std::string error;  // a prefix when it ends with ": "
    };
    const std::vector<Case> cases = {
        {0, "{", "units must be positive"},  // units are checked first; specJson is not read
        {-3, "{}", "units must be positive"},
        {1, "[1,2]", "spec must be a JSON object"},
        {1, "\"frames\"", "spec must be a JSON object"},
        {1, "{", "spec is not valid JSON: "},
        {1, "", "spec is not valid JSON: "},
    };
    for (const Case& c : cases) {
        const CmdResult got = buy(c.units, c.spec);
        ASSERT_FALSE(got.ok()) << c.spec;
        // The ending of the expected text picks the comparison. "units must be positive" has to
        // match exactly, while "spec is not valid JSON: " is only a prefix, so an exact message
        // added to the table must not end in ": ".
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
            EXPECT_GT(got.error().size(), c.error.size()) << "the parser's message is missing";
        } else {
            EXPECT_EQ(got.error(), c.error);
        }
        EXPECT_EQ(got.error_kind(), FailureKind::bad_input) << c.spec;
    }
    // Checked once after the whole table: a rejected purchase must not send anything, since a
    // request that got out could start a paid job.
    EXPECT_TRUE(service.seen().empty());
}

// The market runs the job and charges for it before it answers: an answer
// lost after the request went out may hide a job that ran and was paid.
TEST_F(MarketTest, BuyWhoseAnswerIsLostMayHaveGoneThroughAndARefusedConnectionIsUnreachable) {
    // The proxy stands in front of the same fake and drops only the reply, so the order really
    // arrives at the service while the client sees the connection end with no answer.
    const fault::FaultProxy proxy(service.port(), fault::Fault::drop_reply);
    const Json args = {{"market", proxy.base()}, {"buyer", "alice"}, {"providerId", "p1"},
                       {"kind", "render"}, {"units", 2}, {"specJson", "{}"}};
    const CmdResult lost = cmd_market_buy(Args(args));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error_kind(), FailureKind::outcome_unknown);
    // The whole sentence is compared, including the HTTP library's own "Empty reply from server",
    // so a change of wording there fails this test too.
    EXPECT_EQ(lost.error(), "the compute market took the request but did not answer (Empty reply from server): the "
                            "purchase may have gone through \u2014 check the market's jobs before buying again");
    // Exactly one request also proves the purchase was not retried after the lost answer. A second
    // POST could buy the job twice.
    ASSERT_EQ(service.seen().size(), 1u);
    EXPECT_EQ(service.seen()[0].target, "/jobs");

    // Same order with only the address changed. Here the connection is refused before anything is
    // sent, so the kind is unreachable and the message carries no warning about a purchase.
    Json closed = args;
    closed["market"] = down;
    const CmdResult refused = cmd_market_buy(Args(closed));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind(down + "/jobs unreachable: ", 0), 0u) << refused.error();
    EXPECT_EQ(refused.error_kind(), FailureKind::unreachable);
}

TEST_F(MarketTest, BuyPostsTheCanonicalBodyAndPassesTheJobBack) {
    // Spaces and key order are deliberately untidy, so the body check below can tell a spec that
    // was parsed and written again from one pasted through as text.
    const CmdResult got = buy(3, R"({ "scene": "cube", "frames": 2, "a": {"z": 1, "b": 2} })");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), Json::parse(R"({"job_id":"j1","actual_cents":120,"anchor":{"tx":"t"}})"));
    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/jobs");
    // Compared as a string, not as parsed JSON, so spacing and key order count. Keys are sorted at
    // each level ("a" before "frames", "b" before "z"), specJson travels as a nested object named
    // spec, and the market address stays out of the body.
    EXPECT_EQ(seen[0].body,
              R"({"buyer":"alice","kind":"render","provider_id":"prov/1","spec":{"a":{"b":2,"z":1},"frames":2,"scene":"cube"},"units":3})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(seen[0].has_header("X-Sig"));
}

TEST_F(MarketTest, ReadsBuildTheirPaths) {
    const std::string base = service.base();
    struct Case {
        CmdResult (*command)(const Args&);
        Json args;
        std::string target;
    };
    // Trailing slashes are treated differently by command: the providers read appends to the base
    // as given, so "/" yields "//providers", while the probe trims them all. Handles are
    // lowercased, and slashes in ids and handles are escaped, so "a/../b" stays one path segment
    // and cannot climb out of /envelopes.
    const std::vector<Case> cases = {
        {cmd_market_providers, {{"market", base}}, "/providers"},
        {cmd_market_providers, {{"market", base + "/"}}, "//providers"},
        {cmd_market_jobs, {{"market", base}}, "/jobs"},
        {cmd_market_earnings, {{"market", base}, {"providerId", "prov 1/x"}}, "/earnings/prov%201%2Fx"},
        {cmd_relay_envelopes, {{"relay", base}, {"handle", "Alice.B"}}, "/envelopes/alice.b"},
        {cmd_relay_envelopes, {{"relay", base}, {"handle", "a/../b"}}, "/envelopes/a%2F..%2Fb"},
        {cmd_relay_probe, {{"url", base + "///"}}, "/health"},
        {cmd_relay_probe, {{"url", base}}, "/health"},
        {cmd_relay_probe, {{"url", base + "/r2/"}}, "/r2/health"},
    };
    for (const Case& c : cases) {
        const CmdResult got = c.command(Args(c.args));
        ASSERT_TRUE(got.ok()) << c.target << ": " << got.error();
        // The fake keeps its requests across the loop, so the last one recorded belongs to the
        // current case.
        EXPECT_EQ(service.seen().back().target, c.target);
    }
}

TEST_F(MarketTest, RelayProbeTurnsAnErrorMemberIntoAFailure) {
    // The same 200 answer that svc status folds into an entry must make this command fail, with
    // the member's text as the error.
    const Json args = {{"url", service.base() + "/maint/"}};
    const CmdResult got = cmd_relay_probe(Args(args));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "maintenance");
}

// ---- through a scripted client: no socket ---------------------------------

const Json kBuyArgs = {{"market", "http://market"}, {"buyer", "alice"}, {"providerId", "p1"},
                       {"kind", "render"}, {"units", 2}, {"specJson", "{}"}};

// Only the purchase says what is at stake; the client's failure comes back as
// it was given, its kind with it, whatever it is.
TEST(MarketSeams, OnlyThePurchaseCarriesWhatIsAtStakeAndEveryFailurePassesThrough) {
    const std::vector<Failure> faults{
        fail(FailureKind::outcome_unknown, "the compute market took the request but did not answer (reset)"),
        fail(FailureKind::timeout, "http://market/jobs unreachable: Timeout was reached"),
        fail(FailureKind::unreachable, "http://market/jobs unreachable: Connection refused"),
    };
    for (const Failure& fault : faults) {
        SCOPED_TRACE(fault.message);
        const testing::ScriptedHttpClient http{fault};
        const CmdResult got = market_buy(Args(kBuyArgs), http);
        ASSERT_FALSE(got.ok());
        // The message must come back unchanged, even the outcome_unknown one that lacks the
        // "purchase may have gone through" wording. The command hands over what is at stake and
        // adds no text of its own.
        EXPECT_EQ(got.error(), fault.message);
        EXPECT_EQ(got.error_kind(), fault.kind);
        ASSERT_EQ(http.requests.size(), 1u);
        const HttpRequest& sent = http.requests[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, "http://market/jobs");
        EXPECT_EQ(sent.limit, limits::kMarketBuy);
        EXPECT_FALSE(sent.signature);
        // An assertion and not an expectation, because the next lines dereference the pointer.
        ASSERT_NE(sent.at_stake, nullptr);
        EXPECT_EQ(sent.at_stake->service, "the compute market");
        EXPECT_EQ(sent.at_stake->value, "the purchase");
    }
    struct Read {
        CmdResult (*command)(const Args&, const HttpClient&);
        Json args;
    };
    const std::vector<Read> reads{
        {market_providers, {{"market", "http://market"}}},
        {market_jobs, {{"market", "http://market"}}},
        {market_earnings, {{"market", "http://market"}, {"providerId", "p1"}}},
        {relay_envelopes, {{"relay", "http://relay"}, {"handle", "alice"}}},
        {relay_probe, {{"url", "http://relay"}}},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.args.dump());
        const testing::ScriptedHttpClient http{fail(FailureKind::timeout, "lost")};
        const CmdResult got = read.command(Args(read.args), http);
        EXPECT_EQ(got.error_kind(), FailureKind::timeout);
        ASSERT_EQ(http.requests.size(), 1u);
        EXPECT_EQ(http.requests[0].method, "GET");
        // A read leaves nothing in doubt when its answer is lost, so it must not name a stake.
        EXPECT_EQ(http.requests[0].at_stake, nullptr);
    }
}

// Each probe's failure is drawn with its kind, and a probe that fails does not
// stop the next one.
TEST(MarketSeams, StatusProbesReportEachFailuresKind) {
    // Replies are scripted in probe order: tallyd times out, relay answers, market sends bad JSON.
    // The success in the middle shows that a failure before it leaves its result untouched.
    const testing::ScriptedHttpClient http{fail(FailureKind::timeout, "http://t/health unreachable: Timeout was reached"),
                                           Json{{"ok", true}},
                                           fail(FailureKind::bad_reply, "bad JSON from http://m/health: cut")};
    const CmdResult got = svc_status(Args(Json{{"tallyd", "http://t"}, {"relay", "http://r/"}, {"market", "http://m"}}), http);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), Json::parse(R"({
        "tallyd": {"ok": false, "error": "http://t/health unreachable: Timeout was reached", "kind": "timeout"},
        "relay": {"ok": true, "info": {"ok": true}},
        "market": {"ok": false, "error": "bad JSON from http://m/health: cut", "kind": "bad_reply"}})"));
    ASSERT_EQ(http.requests.size(), 3u);
    EXPECT_EQ(http.requests[1].url, "http://r/health");
    // Each probe must carry the health limit, not the purchase's, whatever the outcome of the one
    // before it.
    for (const HttpRequest& probe : http.requests) EXPECT_EQ(probe.limit, limits::kHealthProbe);
}

}  // namespace
}  // namespace vesk

// Ledger commands against a loopback fake ledger daemon and a temporary
// veskchat home holding identity files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../fixtures/net/fake_service.hpp"
#include "../fixtures/net/openssl_hmac.hpp"
#include "../fixtures/tools/tool_sandbox.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/fault_proxy/fault_proxy.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/ledger/ledger.hpp"
#include "commands/ledger/ledger_agents.hpp"
#include "net/time_limits.hpp"

namespace vesk {
namespace {

// Written into alice.json by SetUp and used again to work out the expected signatures, so both
// sides change together. Several tests also search requests and error texts for it, which needs a
// string that occurs nowhere else in them.
const std::string kAliceSecret = "s3cr3t-alice-7f";

// A ledger daemon with a fixed registry; writes echo what they were given.
class LedgerTest : public ::testing::Test {
protected:
    testing::ToolSandbox home{testing::kIdleChatTool};
    // What the daemon answers for each handle, keyed in lower case. The handlers read it through
    // the captured `this`, so it is declared before `tallyd`: members are destroyed in reverse
    // order, and the map outlives the service. The last two entries are successful replies with no
    // usable agent id, one lacking the member and one wrapped in an array.
    std::map<std::string, std::string> registry = {
        {"bob", R"({"agent_id":"ag_bob","handle":"bob"})"},
        {"nosecret", R"({"agent_id":"ag_registry_ns","handle":"nosecret"})"},
        {"noid", R"({"handle":"noid"})"},
        {"listy", R"([{"agent_id":"ag_x"}])"},
    };
    // Routes are tried in the order they are registered. The catch-all GET at the end must stay
    // last, or it would answer the by-handle lookups as well and every recipient would come back
    // as a receipt list.
    fake::FakeService tallyd{[this](httplib::Server& s) {
        s.Get("/agents/by-handle/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            const auto it = registry.find(req.matches[1]);
            res.status = it == registry.end() ? 404 : 200;
            res.set_content(it == registry.end() ? R"({"error":"no agent for handle"})" : it->second, "application/json");
        });
        // The request body is pasted in as it came, not quoted, so the reply parses only if the
        // body was valid JSON: {"cents":500} comes back as {"echo":{"cents":500}}.
        const auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(R"({"echo":)" + req.body + "}", "application/json");
        };
        s.Post("/transfer", echo);
        s.Post("/topup", echo);
        s.Post("/revoke", echo);
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content(R"([{"receipt_id":"r1"}])", "application/json"); });
    }};

    // One file for each state a local identity can be in: complete, without a secret, without an
    // agent id, with a numeric id, with a string where the tallyd object belongs, and unparsable.
    // The file names are in lower case because the commands lower-case a handle before they look
    // for its file.
    void SetUp() override {
        home.write_identity("alice.json", R"({"handle":"alice","tallyd":{"agent_id":"ag_alice","api_secret":")" + kAliceSecret + R"("}})");
        home.write_identity("nosecret.json", R"({"tallyd":{"agent_id":"ag_local_ns"}})");
        home.write_identity("noagent.json", R"({"handle":"noagent","tallyd":{"api_secret":"zz"}})");
        home.write_identity("numagent.json", R"({"tallyd":{"agent_id":17,"api_secret":"zz"}})");
        home.write_identity("flat.json", R"({"tallyd":"ag_flat"})");
        // A raw control byte is not allowed inside a JSON string, so parsing stops right behind
        // the secret text, the point where a parser message that quotes its input would give it
        // away.
        home.write_identity("broken.json", "{\"tallyd\":{\"api_secret\":\"TOPSECRET\x01\"}}");
        // Outside the identities directory: must never be read for a handle like "../outside".
        std::ofstream(home.home() / "data" / "outside.json") << R"({"tallyd":{"agent_id":"ag_out","api_secret":"out"}})";
    }

    // Goes through the command's public form with the argument names it expects, against the
    // fixture's own daemon. Tests that need another address build the arguments themselves.
    CmdResult transfer(const std::string& from, const std::string& to, std::int64_t cents, const std::string& memo = "") {
        const Json args = {{"tallyd", tallyd.base()}, {"fromHandle", from}, {"toHandle", to}, {"cents", cents}, {"memo", memo}};
        return cmd_tallyd_transfer(Args(args));
    }
    CmdResult topup(const std::string& handle, std::int64_t cents) {
        const Json args = {{"tallyd", tallyd.base()}, {"handle", handle}, {"cents", cents}};
        return cmd_tallyd_topup(Args(args));
    }
    CmdResult revoke(const std::string& agent_id, bool revoked) {
        const Json args = {{"tallyd", tallyd.base()}, {"agentId", agent_id}, {"revoked", revoked}};
        return cmd_tallyd_revoke(Args(args));
    }
    // Joins without normalising, so "../outside.json" keeps its dots, just as the error messages
    // show the path.
    std::string path_of(const std::string& file_name) const { return (home.identities() / file_name).string(); }
};

TEST_F(LedgerTest, TransferSendsTheSignedBytesItSigned) {
    // Non-ASCII text and quotes can be escaped in more than one way, so signing one serialisation
    // and sending another would show up here as a wrong signature.
    const std::string memo = "coffee \xE2\x98\x95 \"two\"";
    const CmdResult got = transfer("Alice", "BOB", 250, memo);
    ASSERT_TRUE(got.ok()) << got.error();

    const auto seen = tallyd.seen();
    // The lookup and the post, in that order. A mismatch ends the test here, before the indexing
    // below could run past the end.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/agents/by-handle/bob");  // recipient always from the registry, lower-cased
    const fake::SeenRequest& post = seen[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/transfer");
    // The exact bytes matter, not just the JSON value: no spaces, members in alphabetical order,
    // the coffee sign as plain UTF-8 and only the quotes escaped. The signature covers this very
    // string.
    const std::string expected_body =
        "{\"agent_id\":\"ag_alice\",\"cents\":250,\"memo\":\"coffee \xE2\x98\x95 \\\"two\\\"\",\"to_agent_id\":\"ag_bob\"}";
    EXPECT_EQ(post.body, expected_body);
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    // Worked out from the body the daemon received, not from the expected one, so it holds only if
    // the bytes signed and the bytes sent are the same.
    EXPECT_EQ(post.header("X-Sig"), fake::openssl_hmac(kAliceSecret, post.body));
    EXPECT_EQ(got.value(), Json::parse("{\"echo\":" + expected_body + "}"));

    // Covers the lookup as well as the post: the secret is used to sign but must not travel in a
    // body or a header.
    for (const auto& request : seen) {
        EXPECT_EQ(request.body.find(kAliceSecret), std::string::npos);
        for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(kAliceSecret), std::string::npos) << name;
    }
}

TEST_F(LedgerTest, CentsBelowOneFailBeforeAnythingIsReadOrSent) {
    const testing::ScopedEnv elsewhere("VESKCHAT_HOME", "/nonexistent/vesk");  // a file read would now fail differently
    // Zero is the boundary, as 1 is the smallest amount accepted; -5 stands for the negative side.
    for (const std::int64_t cents : {0, -5}) {
        const CmdResult t = transfer("alice", "bob", cents);
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error(), "cents must be positive");
        EXPECT_EQ(t.error_kind(), FailureKind::bad_input);
        const CmdResult u = topup("alice", cents);
        ASSERT_FALSE(u.ok());
        EXPECT_EQ(u.error(), "cents must be positive");
        EXPECT_EQ(u.error_kind(), FailureKind::bad_input);
    }
    // Not even a lookup went out, so the amount is checked before the recipient is resolved.
    EXPECT_TRUE(tallyd.seen().empty());
}

TEST_F(LedgerTest, SenderMustBeALocalIdentityWithAgentAndSecret) {
    struct Case {
        std::string from;
        std::string error;
    };
    // Messages repeat the handle as it was given, while the path holds the lower-cased name:
    // "Carol" is looked for in carol.json. A quote is escaped in the handle but not in the path.
    // "../outside" is reported as missing although SetUp wrote that file. "flat" has neither agent
    // id nor secret and gets the agent message, so that check comes first.
    const std::vector<Case> cases = {
        {"Carol", "no local identity \"Carol\" (looked at " + path_of("carol.json") + ")"},
        {"we\"ird", "no local identity \"we\\\"ird\" (looked at " + path_of("we\"ird.json") + ")"},
        {"../outside", "no local identity \"../outside\" (looked at " + path_of("../outside.json") + ")"},
        {"NoAgent", "identity \"NoAgent\" has no claimed tallyd agent"},
        {"numagent", "identity \"numagent\" has no claimed tallyd agent"},
        {"flat", "identity \"flat\" has no claimed tallyd agent"},
        {"NOSECRET", "identity \"NOSECRET\" has no api_secret"},
    };
    for (const Case& c : cases) {
        const CmdResult got = transfer(c.from, "bob", 10);
        ASSERT_FALSE(got.ok()) << c.from;
        EXPECT_EQ(got.error(), c.error);
    }
    // No fallback to the registry for the sender, and nothing posted.
    EXPECT_TRUE(tallyd.seen().empty());
}

TEST_F(LedgerTest, BrokenIdentityFileIsReportedWithoutQuotingIt) {
    const CmdResult got = transfer("broken", "bob", 10);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().rfind("identity JSON: ", 0), 0u) << got.error();
    // The prefix alone would not help anyone find the fault, so some detail has to follow it, as
    // long as it does not quote the file.
    EXPECT_GT(got.error().size(), std::string("identity JSON: ").size());
    EXPECT_EQ(got.error().find("TOPSECRET"), std::string::npos) << got.error();
}

TEST_F(LedgerTest, RecipientLookupFailures) {
    // A complete local identity that the registry does not know. If the recipient were resolved
    // locally, this transfer would succeed.
    home.write_identity("localonly.json", R"({"tallyd":{"agent_id":"ag_lo","api_secret":"x"}})");
    struct Case {
        std::string to;
        std::string error;
        FailureKind kind;
    };
    // A 404 is an answer the daemon chose to give, hence refused. The other two are successful
    // replies that cannot be used, hence bad_reply; for "listy" the agent_id inside the array is
    // not picked out.
    const Case cases[] = {
        {"localonly", "404: no agent for handle", FailureKind::refused},  // local identity, never registered
        {"noid", "by-handle lookup returned no agent_id", FailureKind::bad_reply},
        {"listy", "by-handle lookup returned no agent_id", FailureKind::bad_reply},
    };
    for (const Case& c : cases) {
        const CmdResult got = transfer("alice", c.to, 10);
        ASSERT_FALSE(got.ok()) << c.to;
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(got.error_kind(), c.kind) << c.to;  // the lookup's kind, passed through
    }
    // Only lookups were made: a recipient that cannot be resolved stops the transfer before its
    // POST.
    for (const auto& request : tallyd.seen()) EXPECT_EQ(request.method, "GET");
}

TEST_F(LedgerTest, TopupUsesTheLocalAgentFirstAndTheRegistryOtherwiseUnsigned) {
    struct Case {
        std::string handle;
        std::string agent_id;
        std::size_t lookups;
    };
    const Case cases[] = {
        {"ALICE", "ag_alice", 0},        // local identity with agent and secret
        {"nosecret", "ag_registry_ns", 1},  // local agent id but no secret: registry
        {"bob", "ag_bob", 1},            // not local at all
    };
    for (const Case& c : cases) {
        const auto before = tallyd.seen().size();
        const CmdResult got = topup(c.handle, 500);
        ASSERT_TRUE(got.ok()) << c.handle << ": " << got.error();
        const auto seen = tallyd.seen();
        ASSERT_EQ(seen.size(), before + c.lookups + 1) << c.handle;
        const fake::SeenRequest& post = seen.back();
        EXPECT_EQ(post.target, "/topup");
        EXPECT_EQ(post.body, R"({"agent_id":")" + c.agent_id + R"(","cents":500})");
        // Holds for alice too: her secret decides that the local agent id is used, yet the top-up
        // is not signed with it.
        EXPECT_FALSE(post.has_header("X-Sig"));
    }
    // Neither a local file nor a registry entry exists, so both sources fail, and the one tried
    // last gives the message.
    const CmdResult unknown = topup("nobody", 5);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "404: no agent for handle");  // the local failure is not shown
}

TEST_F(LedgerTest, RevokeSignsWithTheLastLocalIdentityClaimingTheAgent) {
    // Four files claim the same agent, each with its own secret, so the signature tells which one
    // was used. Only dup1 and dup2 have names that count; the .txt file and the bare ".json" must
    // be passed over even if they come last in the folder.
    home.write_identity("dup1.json", R"({"tallyd":{"agent_id":"ag_dup","api_secret":"secret-one"}})");
    home.write_identity("dup2.json", R"({"tallyd":{"agent_id":"ag_dup","api_secret":"secret-two"}})");
    home.write_identity("dup3.txt", R"({"tallyd":{"agent_id":"ag_dup","api_secret":"not-json-name"}})");
    home.write_identity(".json", R"({"tallyd":{"agent_id":"ag_dup","api_secret":"bare-suffix"}})");
    // Directory order decides which claim is last.
    std::string last_secret;
    // The order of a directory_iterator is unspecified, so the test cannot name the winner in
    // advance. It walks the folder itself and keeps the last match, which relies on the command
    // meeting the files in the same order; nothing is written to the folder between the two walks.
    for (const auto& entry : std::filesystem::directory_iterator(home.identities())) {
        const std::string name = entry.path().filename().string();
        if (name == "dup1.json") last_secret = "secret-one";
        if (name == "dup2.json") last_secret = "secret-two";
    }
    const CmdResult got = revoke("ag_dup", true);
    ASSERT_TRUE(got.ok()) << got.error();
    const auto seen = tallyd.seen();
    // A single request: the agent id is given directly, so a revoke needs no lookup.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/revoke");
    EXPECT_EQ(seen[0].body, R"({"agent_id":"ag_dup","revoked":true})");
    EXPECT_EQ(seen[0].header("X-Sig"), fake::openssl_hmac(last_secret, seen[0].body));

    // The other value of the flag, with an agent that only one file claims. It is signed like the
    // first, so lifting a revocation needs the local secret as well.
    ASSERT_TRUE(revoke("ag_alice", false).ok());
    EXPECT_EQ(tallyd.seen().back().body, R"({"agent_id":"ag_alice","revoked":false})");
    EXPECT_EQ(tallyd.seen().back().header("X-Sig"), fake::openssl_hmac(kAliceSecret, R"({"agent_id":"ag_alice","revoked":false})"));
}

TEST_F(LedgerTest, RevokeRefusesAgentsWithoutALocalSecret) {
    const std::string refusal = "no local secret for this agent \xE2\x80\x94 phase 0: the app only signs for identities it holds";
    // In turn: wrong case, since agent ids are compared exactly, unlike handles; an agent known
    // only to the registry; a local agent without a secret; one whose file lies outside the
    // identities folder; and an empty id.
    for (const char* agent : {"AG_ALICE", "ag_bob", "ag_local_ns", "ag_out", ""}) {
        const CmdResult got = revoke(agent, true);
        ASSERT_FALSE(got.ok()) << agent;
        EXPECT_EQ(got.error(), refusal) << agent;
    }
    // With the whole folder gone the answer is the same refusal, not a file error: no folder
    // counts as no identities.
    std::filesystem::remove_all(home.identities());
    const CmdResult none = revoke("ag_alice", true);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), refusal);
    EXPECT_TRUE(tallyd.seen().empty());
}

TEST_F(LedgerTest, ReadsAppendPathsUnchangedAndEncodeTheAgentId) {
    struct Case {
        CmdResult (*command)(const Args&);
        Json args;
        std::string target;
    };
    // The base is joined as it stands, so a trailing slash gives "//report" and is not trimmed.
    // The agent id is encoded as one path segment: left raw, the slash in "a/b c?#" would start a
    // new segment, the question mark a query and the hash a fragment.
    const std::vector<Case> cases = {
        {cmd_tallyd_report, {{"tallyd", tallyd.base()}}, "/report"},
        {cmd_tallyd_report, {{"tallyd", tallyd.base() + "/"}}, "//report"},
        {cmd_tallyd_receipts, {{"tallyd", tallyd.base()}}, "/receipts"},
        {cmd_tallyd_account, {{"tallyd", tallyd.base()}, {"agentId", "ag_alice"}}, "/account/ag_alice"},
        {cmd_tallyd_account, {{"tallyd", tallyd.base()}, {"agentId", "a/b c?#"}}, "/account/a%2Fb%20c%3F%23"},
    };
    for (const Case& c : cases) {
        const CmdResult got = c.command(Args(c.args));
        ASSERT_TRUE(got.ok()) << c.target << ": " << got.error();
        EXPECT_EQ(got.value(), Json::parse(R"([{"receipt_id":"r1"}])"));  // replies pass through unchanged
        // The target as it arrived at the daemon, still encoded, which is why %2F can be told from
        // a real slash here.
        EXPECT_EQ(tallyd.seen().back().target, c.target);
    }
}

TEST_F(LedgerTest, SignedWriteErrorsNeverCarryTheSecret) {
    // A service of its own, because the fixture's daemon accepts every transfer. This one resolves
    // bob and then repeats the sender's key in its 401, the case in which passing a daemon's
    // message on would expose it.
    fake::FakeService leaky([](httplib::Server& s) {
        s.Get("/agents/by-handle/bob", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"agent_id":"ag_bob"})", "application/json");
        });
        s.Post("/transfer", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"error":"bad signature; expected key )" + kAliceSecret + R"("})", "application/json");
        });
    });
    const Json args = {{"tallyd", leaky.base()}, {"fromHandle", "alice"}, {"toHandle", "bob"}, {"cents", 1}, {"memo", ""}};
    const CmdResult got = cmd_tallyd_transfer(Args(args));
    ASSERT_FALSE(got.ok());
    // Only the secret is replaced; the status and the rest of the daemon's words stay readable.
    EXPECT_EQ(got.error(), "401: bad signature; expected key [secret]");
    EXPECT_EQ(got.error_kind(), FailureKind::refused);
}

TEST_F(LedgerTest, UnreachableDaemonAndEmptyUrlUseTheUnreachableForm) {
    const std::string down = "http://127.0.0.1:" + std::to_string(fake::closed_port());
    // An empty base is not rejected up front: the URL becomes just "/report", the request fails,
    // and the message starts with that.
    for (const std::string& base : {down, std::string()}) {
        const Json args = {{"tallyd", base}};
        const CmdResult got = cmd_tallyd_report(Args(args));
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().rfind(base + "/report unreachable: ", 0), 0u) << got.error();
        EXPECT_EQ(got.error_kind(), FailureKind::unreachable);
    }
    // The writes too: a refused connection moved nothing. (A transfer stops at
    // its recipient lookup; a local top-up needs none and posts at once.)
    const Json pay = {{"tallyd", down}, {"fromHandle", "alice"}, {"toHandle", "bob"}, {"cents", 125}, {"memo", ""}};
    const Json mint = {{"tallyd", down}, {"handle", "alice"}, {"cents", 125}};
    // Both commands run while this array is being filled, so the loop only looks at finished
    // results. The prefixes show how far each got: the transfer to its lookup, the top-up straight
    // to its post.
    const std::pair<CmdResult, std::string> writes[] = {
        {cmd_tallyd_transfer(Args(pay)), down + "/agents/by-handle/bob unreachable: "},
        {cmd_tallyd_topup(Args(mint)), down + "/topup unreachable: "},
    };
    for (const auto& [got, prefix] : writes) {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().rfind(prefix, 0), 0u) << got.error();
        EXPECT_EQ(got.error_kind(), FailureKind::unreachable) << got.error();
    }
}

// A ledger that takes a transfer and loses the answer (behind a proxy that
// breaks it after passing the request on): the money moved, and the wallet
// says it may have, never "unreachable".
TEST_F(LedgerTest, TransferWhoseAnswerIsLostMayHaveGoneThrough) {
    const std::string tail =
        "): the payment may have gone through \u2014 check the wallet's activity before sending again";
    // hang waits out the transfer's own time limit (10 s).
    for (const fault::Fault mode : {fault::Fault::drop_reply, fault::Fault::reset, fault::Fault::half_body,
                                    fault::Fault::html_error, fault::Fault::hang}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The fault is tied to the transfer path so that the recipient lookup gets through. Were
        // the lookup broken too, no payment would be posted and the failure would be of another
        // kind.
        const fault::FaultProxy proxy(tallyd.port(), mode, "/transfer");
        const Json args = {{"tallyd", proxy.base()}, {"fromHandle", "alice"}, {"toHandle", "bob"}, {"cents", 125}, {"memo", "tea"}};
        const CmdResult got = cmd_tallyd_transfer(Args(args));
        ASSERT_FALSE(got.ok()) << got.value().dump();
        EXPECT_EQ(got.error_kind(), FailureKind::outcome_unknown) << got.error();
        EXPECT_EQ(got.error().rfind("the ledger took the request but did not answer (", 0), 0u) << got.error();
        EXPECT_TRUE(got.error().ends_with(tail)) << got.error();
        EXPECT_EQ(got.error().find("unreachable"), std::string::npos) << got.error();
        // Exactly one broken request also means that the transfer was not sent again: a repeat
        // after a lost answer could pay twice.
        EXPECT_EQ(proxy.faulted(), 1);
        ASSERT_FALSE(tallyd.seen().empty());
        EXPECT_EQ(tallyd.seen().back().target, "/transfer");  // it reached the ledger
    }
}

TEST_F(LedgerTest, TopupWhoseAnswerIsLostMayHaveGoneThroughAndRevokeKeepsItsWords) {
    // No path is given here, so whichever request comes is broken. Alice's agent and secret are
    // local, so neither command makes a lookup and each sends a single request, which gives the
    // count of 2 at the end.
    const fault::FaultProxy proxy(tallyd.port(), fault::Fault::drop_reply);
    const Json mint = {{"tallyd", proxy.base()}, {"handle", "alice"}, {"cents", 500}};
    const CmdResult topped = cmd_tallyd_topup(Args(mint));
    ASSERT_FALSE(topped.ok());
    EXPECT_EQ(topped.error_kind(), FailureKind::outcome_unknown);
    EXPECT_EQ(topped.error(), "the ledger took the request but did not answer (Empty reply from server): the top-up "
                              "may have gone through \u2014 check the wallet's balance before minting again");

    // A revoke moves no money: a lost answer keeps the usual words, as a time-out.
    const Json off = {{"tallyd", proxy.base()}, {"agentId", "ag_alice"}, {"revoked", true}};
    const CmdResult revoked = cmd_tallyd_revoke(Args(off));
    ASSERT_FALSE(revoked.ok());
    EXPECT_EQ(revoked.error().rfind(proxy.base() + "/revoke unreachable: ", 0), 0u) << revoked.error();
    EXPECT_EQ(revoked.error_kind(), FailureKind::timeout);
    EXPECT_EQ(proxy.faulted(), 2);
}

// Reads move nothing: their words stay those the page's offline rules know,
// and the kind says what happened.
TEST_F(LedgerTest, ReadsWhoseAnswerIsLostKeepTheirWords) {
    struct Case {
        fault::Fault mode;
        std::string prefix;  // after the URL, or the whole start for bad JSON
        FailureKind kind;
    };
    // A lost reply counts as a time-out, although the text still says unreachable. In the last two
    // cases something did arrive, so the kind describes the reply: a cut-off body is bad JSON, an
    // error page keeps its HTTP status.
    const std::vector<Case> cases = {
        {fault::Fault::drop_reply, " unreachable: ", FailureKind::timeout},
        {fault::Fault::reset, " unreachable: ", FailureKind::timeout},
        {fault::Fault::half_body, "bad JSON from ", FailureKind::bad_reply},
        {fault::Fault::html_error, "HTTP 502 from ", FailureKind::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const fault::FaultProxy proxy(tallyd.port(), c.mode);
        const std::string url = proxy.base() + "/account/ag_alice";
        const Json args = {{"tallyd", proxy.base()}, {"agentId", "ag_alice"}};
        const CmdResult got = cmd_tallyd_account(Args(args));
        ASSERT_FALSE(got.ok());
        // The messages come in two shapes, told apart by the leading space: " unreachable: "
        // follows the URL, while "bad JSON from " stands before it and is closed with a colon.
        const std::string start = c.prefix.starts_with(" ") ? url + c.prefix : c.prefix + url + ": ";
        EXPECT_EQ(got.error().rfind(start, 0), 0u) << got.error();
        EXPECT_EQ(got.error_kind(), c.kind) << got.error();
    }
}

// ---- through a scripted client: no socket ---------------------------------

// A signed write's failure never carries the secret, whatever its kind, and
// keeps that kind.
TEST_F(LedgerTest, SignedWriteFailureIsMaskedAndKeepsItsKind) {
    // Results are handed out in order: the first answers the recipient lookup, the second the
    // POST. The failure has the secret planted in its text, so the masking has to happen in the
    // command, after the client has returned.
    const testing::ScriptedHttpClient http{
        Json{{"agent_id", "ag_bob"}},
        fail(FailureKind::outcome_unknown, "the ledger took the request but did not answer (" + kAliceSecret + ")")};
    const Json pay{{"tallyd", "http://l"}, {"fromHandle", "alice"}, {"toHandle", "bob"}, {"cents", 1}, {"memo", ""}};
    const CmdResult got = tallyd_transfer(Args(pay), http);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "the ledger took the request but did not answer ([secret])");
    EXPECT_EQ(got.error_kind(), FailureKind::outcome_unknown);
}

struct SentRequest {
    std::string method;
    std::string url;
    const char* at_stake;  // what the request says may have happened, or nullptr
    bool signed_request;
};

// A command run against prepared results. `outcomes` holds one result for each request in `sent`,
// in the same order, and ends with the failure the command is expected to hand back.
struct SeamCase {
    const char* name;
    CmdResult (*command)(const Args&, const HttpClient&);
    Json args;
    std::vector<CmdResult> outcomes;
    std::vector<SentRequest> sent;
};

// Each write says what rides on it, reads and lookups say nothing, and the
// client's failure (outcome_unknown for a lost payment) comes back with its
// kind; a lookup that fails stops the transfer before anything is posted.
TEST_F(LedgerTest, WritesCarryWhatIsAtStakeAndTheClientsFailureComesBack) {
    // The same failure serves the top-up, the revoke and the report, though its words speak of a
    // payment. That shows the commands pass the client's text on and do not compose it.
    const Failure lost = fail(FailureKind::outcome_unknown,
                              "the ledger took the request but did not answer (Connection reset by peer): the payment "
                              "may have gone through \u2014 check the wallet's activity before sending again");
    const Failure refused = fail(FailureKind::unreachable, "http://l/agents/by-handle/bob unreachable: refused");
    const Json pay{{"tallyd", "http://l"}, {"fromHandle", "alice"}, {"toHandle", "Bob"}, {"cents", 125}, {"memo", ""}};
    const std::vector<SeamCase> cases{
        {"transfer lost",
         tallyd_transfer,
         pay,
         {Json{{"agent_id", "ag_bob"}}, lost},
         {{"GET", "http://l/agents/by-handle/bob", nullptr, false}, {"POST", "http://l/transfer", "the payment", true}}},
        {"transfer lookup refused", tallyd_transfer, pay, {refused}, {{"GET", "http://l/agents/by-handle/bob", nullptr, false}}},
        {"top-up lost",
         tallyd_topup,
         {{"tallyd", "http://l"}, {"handle", "alice"}, {"cents", 500}},
         {lost},
         {{"POST", "http://l/topup", "the top-up", false}}},
        {"revoke lost",
         tallyd_revoke,
         {{"tallyd", "http://l"}, {"agentId", "ag_alice"}, {"revoked", true}},
         {lost},
         {{"POST", "http://l/revoke", nullptr, true}}},
        {"report lost", tallyd_report, {{"tallyd", "http://l"}}, {lost}, {{"GET", "http://l/report", nullptr, false}}},
    };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, so its recorded requests start empty and line up with `sent`
        // from index 0.
        const testing::ScriptedHttpClient http(c.outcomes);
        const CmdResult got = c.command(Args(c.args), http);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.outcomes.back().error());
        EXPECT_EQ(got.error_kind(), c.outcomes.back().error_kind());
        // Ends the test before the loop could index past the recorded requests. For the refused
        // lookup the count is 1, which proves that no POST followed.
        ASSERT_EQ(http.requests.size(), c.sent.size());
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            const HttpRequest& request = http.requests[i];
            EXPECT_EQ(request.method, c.sent[i].method);
            EXPECT_EQ(request.url, c.sent[i].url);
            // A null pointer means that nothing is at stake, so it is checked as such before the
            // value is read. Revoke is the one write here without it, as it moves no money.
            if (c.sent[i].at_stake == nullptr) {
                EXPECT_EQ(request.at_stake, nullptr) << request.url;
            } else {
                ASSERT_NE(request.at_stake, nullptr) << request.url;
                EXPECT_EQ(request.at_stake->value, c.sent[i].at_stake);
            }
            // The limit follows the method, not the command: the lookup inside a transfer gets the
            // read limit and only its POST the ledger write limit.
            EXPECT_EQ(request.limit, request.method == "GET" ? limits::kServiceRead : limits::kLedgerWrite);
            ASSERT_EQ(request.signature.has_value(), c.sent[i].signed_request) << request.url;
            // The body is read only for signed requests, since a GET need not have one. Each
            // signed case here acts for alice, so her secret fits them all.
            if (request.signature) {
                EXPECT_EQ(*request.signature, fake::openssl_hmac(kAliceSecret, *request.body));
            }
        }
    }
}

}  // namespace
}  // namespace vesk

// The social-server bridge: the path lock, the origin from REROZOZ_URL, and
// the re-serialised bodies, against a loopback fake server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "../fixtures/net/fake_service.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/social/social.hpp"
#include "commands/social/social_path.hpp"
#include "net/time_limits.hpp"

namespace vesk {
namespace {

// Sets (or clears) REROZOZ_URL for one test and puts the old value back.
class ScopedRerozozUrl {
public:
    // previous_ is filled before the variable changes. It stays empty if the variable was unset,
    // so the destructor can tell "unset" from "set to an empty string" and restore either one.
    explicit ScopedRerozozUrl(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("REROZOZ_URL")) previous_ = old;
        set(value);
    }
    ~ScopedRerozozUrl() { set(previous_); }
    // A copy would put the old value back when it died, while the first guard is still meant to be
    // in force.
    ScopedRerozozUrl(const ScopedRerozozUrl&) = delete;
    ScopedRerozozUrl& operator=(const ScopedRerozozUrl&) = delete;
    // Static, so a test can switch the origin midway while the guard that is alive keeps the value
    // to restore. nullopt removes the variable; an empty string would set it to empty.
    static void set(const std::optional<std::string>& value) {
        if (value) ::setenv("REROZOZ_URL", value->c_str(), 1);
        else ::unsetenv("REROZOZ_URL");
    }

private:
    std::optional<std::string> previous_;
};

TEST(VeskpubPath, AcceptsOnlyLockedPaths) {
    // One slash and 511 letters make 512 bytes, the longest path accepted. The refused list adds
    // one more letter for 513.
    const std::string at_limit = "/" + std::string(511, 'a');
    const std::vector<std::string> accepted = {
        "/presence",
        "/reactions?post_id=ch_1%3A7",
        "/reactions?post_id=ch_1:7",
        "/search?q=caf%C3%A9%20bar&workspace=ws_1",
        "/channels/c1/thread/12",
        "/a-b_c.d~e",
        "/",
        "//double",
        at_limit,
    };
    const std::vector<std::string> refused = {
        "",
        "presence",
        "?q=1",
        "/a/../b",
        "/..",
        "/a..b",
        "/x?u=http://evil.example",
        "/a b",
        "/a#b",
        "/a+b",
        "/a@b",
        "/a\"b",
        "/a'b",
        "/a\\b",
        "/a\nb",
        "/caf\xC3\xA9",
        std::string("/a\0b", 4),
        at_limit + "a",
    };
    // The path is streamed into the message because the loop would otherwise not say which row
    // failed.
    for (const auto& path : accepted) EXPECT_TRUE(veskpub_path_ok(path)) << path;
    for (const auto& path : refused) EXPECT_FALSE(veskpub_path_ok(path)) << path;
}

TEST(RerozozBaseUrl, UsesTheVariableAsItIsOrTheDefault) {
    {
        // Clears any value exported by the shell that runs the tests, so the default is really
        // what is read.
        const ScopedRerozozUrl env(std::nullopt);
        EXPECT_EQ(rerozoz_base_url(), "http://127.0.0.1:8832");
    }
    {
        const ScopedRerozozUrl env(std::string(" http://social.local:9/ "));
        EXPECT_EQ(rerozoz_base_url(), " http://social.local:9/ ");  // no trimming
    }
    {
        // The byte 0xFF never occurs in valid UTF-8, so this value is dropped whole and the
        // default is used, rather than being repaired.
        const ScopedRerozozUrl env(std::string("http://bad\xFF/"));
        EXPECT_EQ(rerozoz_base_url(), "http://127.0.0.1:8832");
    }
}

// Each test gets its own server and has REROZOZ_URL pointing at it, so the cmd_ functions need no
// origin passed in.
class SocialBridgeTest : public ::testing::Test {
protected:
    fake::FakeService social{[](httplib::Server& s) {
        const auto reply = [](const httplib::Request& req, httplib::Response& res) {
            // The one target that fails. Its JSON "error" text is what the error test expects to
            // find again after the status number.
            if (req.target == "/slow") {
                res.status = 429;
                res.set_content(R"({"error":"slow mode"})", "application/json");
                return;
            }
            // No status is set on this path, so httplib answers 200.
            res.set_content(R"({"ok":true,"handles":{}})", "application/json");
        };
        s.Get(".*", reply);
        s.Post(".*", reply);
        s.Delete(".*", reply);
    }};
    // Must stay below social: its initialiser asks the server for its address, and since members
    // are destroyed in reverse order the variable is restored before the server goes.
    ScopedRerozozUrl env{social.base()};
};

TEST_F(SocialBridgeTest, ForwardsToTheOriginWithCompactBodies) {
    const Json get = {{"path", "/presence"}};
    const CmdResult got = cmd_rerozoz_get(Args(get));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), Json::parse(R"({"ok":true,"handles":{}})"));

    const Json post = {{"path", "/reactions"},
                       {"body", Json::parse("{ \"post_id\": \"c1:3\", \"emoji\": \"\xF0\x9F\x91\x8D\", \"by\": \"alice\" }")}};
    ASSERT_TRUE(cmd_rerozoz_post(Args(post)).ok());
    // An empty object is still a body and goes out as the two characters {}.
    const Json empty = {{"path", "/workspaces/w1/join"}, {"body", Json::object()}};
    ASSERT_TRUE(cmd_rerozoz_post(Args(empty)).ok());
    const Json del = {{"path", "/channels/c1/pins"}, {"body", {{"post_id", "c1:3"}}}};
    ASSERT_TRUE(cmd_rerozoz_delete(Args(del)).ok());
    // A body that is present but null is sent as the text null, and is not treated as left out.
    const Json scalar = {{"path", "/x"}, {"body", nullptr}};
    ASSERT_TRUE(cmd_rerozoz_post(Args(scalar)).ok());

    const auto seen = social.seen();
    // An ASSERT, because the checks below index up to seen[4]. The order is that of the calls:
    // GET, POST, POST, DELETE, POST.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/presence");
    EXPECT_FALSE(seen[0].has_header("Content-Type"));
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, "{\"by\":\"alice\",\"emoji\":\"\xF0\x9F\x91\x8D\",\"post_id\":\"c1:3\"}");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[2].body, "{}");
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[3].target, "/channels/c1/pins");
    EXPECT_EQ(seen[3].body, R"({"post_id":"c1:3"})");
    EXPECT_EQ(seen[4].body, "null");
    for (const auto& request : seen) EXPECT_FALSE(request.has_header("X-Sig"));
}

TEST_F(SocialBridgeTest, RefusedPathsSendNothing) {
    for (const char* path : {"/a/../b", "presence", "/x?to=http://evil", "/a b", "/\xC3\xA9"}) {
        const Json get = {{"path", path}};
        const Json post = {{"path", path}, {"body", Json::object()}};
        // The list is built before the loop body runs, so all three commands have been called by
        // the first check. DELETE shares the arguments of POST, as both take a body.
        for (const CmdResult& got : {cmd_rerozoz_get(Args(get)), cmd_rerozoz_post(Args(post)), cmd_rerozoz_delete(Args(post))}) {
            ASSERT_FALSE(got.ok()) << path;
            EXPECT_EQ(got.error(), "bad veskpub path");
        }
    }
    // The error text alone would not show that the request stayed at home; the server's empty
    // record does.
    EXPECT_TRUE(social.seen().empty());
}

TEST_F(SocialBridgeTest, BaseUrlIsReadOnEveryCallAndConcatenatedAsItIs) {
    // The base now ends in a slash and the path begins with one. Nothing merges them, so the
    // target is "//presence".
    ScopedRerozozUrl::set(social.base() + "/");
    const Json get = {{"path", "/presence"}};
    ASSERT_TRUE(cmd_rerozoz_get(Args(get)).ok());
    EXPECT_EQ(social.seen().back().target, "//presence");

    fake::FakeService other([](httplib::Server& s) {
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "application/json"); });
    });
    // Switches origin between two calls of the same command. A base kept from the first call would
    // send this GET to social, and other would have seen nothing.
    ScopedRerozozUrl::set(other.base());
    const CmdResult got = cmd_rerozoz_get(Args(get));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), Json::array());
    EXPECT_EQ(other.seen().size(), 1u);
}

TEST_F(SocialBridgeTest, ServerErrorsComeBackInTheClientsWords) {
    const Json slow = {{"path", "/slow"}, {"body", Json::object()}};
    const CmdResult got = cmd_rerozoz_post(Args(slow));
    ASSERT_FALSE(got.ok());
    // Status, colon, then the "error" field of the reply; the JSON around it does not reach the
    // caller.
    EXPECT_EQ(got.error(), "429: slow mode");

    const std::string down = "http://127.0.0.1:" + std::to_string(fake::closed_port());
    ScopedRerozozUrl::set(down);
    const Json get = {{"path", "/presence"}};
    const CmdResult unreachable = cmd_rerozoz_get(Args(get));
    ASSERT_FALSE(unreachable.ok());
    // rfind with position 0 tests for a prefix. The reason after "unreachable: " is left open,
    // since only the URL and the wording before it are pinned here.
    EXPECT_EQ(unreachable.error().rfind(down + "/presence unreachable: ", 0), 0u) << unreachable.error();
}

// ---- the client passed in: a request's fault without a socket ----

// Whatever became of a request (never sent, its answer lost, refused, a reply
// that is not JSON), the page hears the client's text and kind, after one
// request: a social post moves no value, so nothing says it "may have gone
// through" and nothing is sent again.
TEST(SocialClient, AFailedRequestKeepsItsTextAndKindAndIsSentOnce) {
    struct Case {
        const char* method;
        // The overload that takes its client as an argument, so that faults can be scripted and
        // the request inspected.
        CmdResult (*command)(const Args&, const HttpClient&);
        Json args;
        std::optional<std::string> body;  // what goes out
    };
    const Case cases[] = {
        {"GET", rerozoz_get, {{"path", "/presence"}}, std::nullopt},
        {"POST", rerozoz_post, {{"path", "/reactions"}, {"body", {{"emoji", "+1"}, {"by", "alice"}}}},
         R"({"by":"alice","emoji":"+1"})"},
        {"DELETE", rerozoz_delete, {{"path", "/channels/c1/pins"}, {"body", {{"post_id", "c1:3"}}}},
         R"({"post_id":"c1:3"})"},
    };
    for (const auto& c : cases) {
        // Built from rerozoz_base_url() itself, so the test holds whatever REROZOZ_URL is set to
        // when it runs.
        const std::string url = rerozoz_base_url() + c.args["path"].get<std::string>();
        const CmdResult faults[] = {
            fail(FailureKind::unreachable, url + " unreachable: Couldn't connect to server"),
            fail(FailureKind::timeout, url + " unreachable: Timeout was reached"),
            fail(FailureKind::refused, "429: slow mode"),
            fail(FailureKind::bad_reply, "bad JSON from " + url + ": Failed to read JSON: unexpected end"),
        };
        for (const CmdResult& fault : faults) {
            SCOPED_TRACE(std::string(c.method) + ": " + fault.error());
            // A new client for each fault, so the count of one below covers this command alone and
            // a second attempt would show as 2.
            const testing::ScriptedHttpClient http{fault};
            const CmdResult got = c.command(Args(c.args), http);
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error(), fault.error());
            EXPECT_EQ(got.error_kind(), fault.error_kind());
            ASSERT_EQ(http.requests.size(), 1U);
            const HttpRequest& sent = http.requests[0];
            EXPECT_EQ(sent.method, c.method);
            EXPECT_EQ(sent.url, url);
            // Compares optionals: for GET the body must be absent, which is not the same as empty.
            EXPECT_EQ(sent.body, c.body);
            EXPECT_FALSE(sent.signature.has_value());
            EXPECT_EQ(sent.limit, limits::kSocialServer);
            EXPECT_EQ(sent.at_stake, nullptr);
        }
    }
}

TEST(SocialClient, ARefusedPathReachesNoClientAndAReplyPassesAsItIs) {
    // One client serves the whole test. Its request list must still be empty after three refused
    // commands, and its reply must then come back unchanged from the accepted GET.
    const testing::ScriptedHttpClient http{Json{{"ok", true}, {"handles", Json::object()}}};
    const Json bad{{"path", "/a/../b"}, {"body", Json::object()}};
    for (const CmdResult& got : {rerozoz_get(Args(bad), http), rerozoz_post(Args(bad), http), rerozoz_delete(Args(bad), http)}) {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "bad veskpub path");
    }
    EXPECT_TRUE(http.requests.empty());
    const CmdResult got = rerozoz_get(Args(Json{{"path", "/presence"}}), http);
    ASSERT_TRUE(got.ok()) << got.error();
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(*got, (Json{{"ok", true}, {"handles", Json::object()}}));
}

}  // namespace
}  // namespace vesk

// The social-server bridge: the path lock, the origin from REROZOZ_URL, and
// the re-serialised bodies, against a loopback fake server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "../fixtures/net/fake_service.hpp"
#include "commands/social/social.hpp"
#include "commands/social/social_path.hpp"

namespace vesk {
namespace {

// Sets (or clears) REROZOZ_URL for one test and puts the old value back.
class ScopedRerozozUrl {
public:
    // The old value is copied into previous_ before set() runs, since the pointer from getenv may
    // no longer be valid once the environment changes.
    explicit ScopedRerozozUrl(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("REROZOZ_URL")) previous_ = old;
        set(value);
    }
    ~ScopedRerozozUrl() { set(previous_); }
    ScopedRerozozUrl(const ScopedRerozozUrl&) = delete;
    ScopedRerozozUrl& operator=(const ScopedRerozozUrl&) = delete;
    // Static, so a test can change the variable halfway through while the fixture's own object
    // still restores the original value at the end.
    static void set(const std::optional<std::string>& value) {
        if (value) ::setenv("REROZOZ_URL", value->c_str(), 1);
        else ::unsetenv("REROZOZ_URL");
    }

private:
    // Empty when the variable was not set, so the destructor unsets it again instead of leaving an
    // empty string behind.
    std::optional<std::string> previous_;
};

TEST(VeskpubPath, AcceptsOnlyLockedPaths) {
    // One slash plus 511 letters makes 512 bytes, the longest path accepted; the refused list adds
    // one letter for 513.
    const std::string at_limit = "/" + std::string(511, 'a');
    // A colon, a doubled slash and percent escapes all pass, so an accented letter is accepted
    // once it is written as %C3%A9.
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
    // Two dots are refused even inside a name, as in "/a..b". The characters of "://" each occur
    // in accepted paths, so it is their sequence that is refused. The NUL case passes its length
    // of 4, because a plain literal would end at the NUL and test "/a" instead.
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
    for (const auto& path : accepted) EXPECT_TRUE(veskpub_path_ok(path)) << path;
    for (const auto& path : refused) EXPECT_FALSE(veskpub_path_ok(path)) << path;
}

TEST(RerozozBaseUrl, UsesTheVariableAsItIsOrTheDefault) {
    {
        const ScopedRerozozUrl env(std::nullopt);
        EXPECT_EQ(rerozoz_base_url(), "http://127.0.0.1:8832");
    }
    {
        const ScopedRerozozUrl env(std::string(" http://social.local:9/ "));
        EXPECT_EQ(rerozoz_base_url(), " http://social.local:9/ ");  // no trimming
    }
    {
        // The byte 0xFF can't occur in UTF-8, so the value is ignored as if the variable were
        // unset.
        const ScopedRerozozUrl env(std::string("http://bad\xFF/"));
        EXPECT_EQ(rerozoz_base_url(), "http://127.0.0.1:8832");
    }
}

class SocialBridgeTest : public ::testing::Test {
protected:
    // Declared before env, whose initialiser needs the server's address. Members are destroyed in
    // reverse, so the variable is restored before the server goes away.
    fake::FakeService social{[](httplib::Server& s) {
        const auto reply = [](const httplib::Request& req, httplib::Response& res) {
            if (req.target == "/slow") {
                res.status = 429;
                res.set_content(R"({"error":"slow mode"})", "application/json");
                return;
            }
            res.set_content(R"({"ok":true,"handles":{}})", "application/json");
        };
        // The pattern matches every path, so a refusal seen in a test comes from the bridge and
        // not from a missing route.
        s.Get(".*", reply);
        s.Post(".*", reply);
        s.Delete(".*", reply);
    }};
    ScopedRerozozUrl env{social.base()};
};

TEST_F(SocialBridgeTest, ForwardsToTheOriginWithCompactBodies) {
    const Json get = {{"path", "/presence"}};
    const CmdResult got = cmd_rerozoz_get(Args(get));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), Json::parse(R"({"ok":true,"handles":{}})"));

    // The keys are out of order and padded with blanks. The server must see them sorted and
    // compact, with the emoji as raw UTF-8 bytes.
    const Json post = {{"path", "/reactions"},
                       {"body", Json::parse("{ \"post_id\": \"c1:3\", \"emoji\": \"\xF0\x9F\x91\x8D\", \"by\": \"alice\" }")}};
    ASSERT_TRUE(cmd_rerozoz_post(Args(post)).ok());
    const Json empty = {{"path", "/workspaces/w1/join"}, {"body", Json::object()}};
    ASSERT_TRUE(cmd_rerozoz_post(Args(empty)).ok());
    const Json del = {{"path", "/channels/c1/pins"}, {"body", {{"post_id", "c1:3"}}}};
    ASSERT_TRUE(cmd_rerozoz_delete(Args(del)).ok());
    // A null body is still a body: it goes out as the four letters null.
    const Json scalar = {{"path", "/x"}, {"body", nullptr}};
    ASSERT_TRUE(cmd_rerozoz_post(Args(scalar)).ok());

    const auto seen = social.seen();
    // One GET, three POSTs and one DELETE. The assertion stops the test before the indexing below
    // could run past the end.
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
        // Also used for the delete call, so each path is tried with all three methods.
        const Json post = {{"path", path}, {"body", Json::object()}};
        for (const CmdResult& got : {cmd_rerozoz_get(Args(get)), cmd_rerozoz_post(Args(post)), cmd_rerozoz_delete(Args(post))}) {
            ASSERT_FALSE(got.ok()) << path;
            EXPECT_EQ(got.error(), "bad veskpub path");
        }
    }
    // The error text alone would not show that no request went out first.
    EXPECT_TRUE(social.seen().empty());
}

TEST_F(SocialBridgeTest, BaseUrlIsReadOnEveryCallAndConcatenatedAsItIs) {
    // The base now ends in a slash and the path begins with one, so the server sees "//presence".
    ScopedRerozozUrl::set(social.base() + "/");
    const Json get = {{"path", "/presence"}};
    ASSERT_TRUE(cmd_rerozoz_get(Args(get)).ok());
    EXPECT_EQ(social.seen().back().target, "//presence");

    // This server answers with an array and the fixture's with an object, so the result tells
    // which one was asked.
    fake::FakeService other([](httplib::Server& s) {
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "application/json"); });
    });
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
    // The status and the "error" member of the reply are joined into one text.
    EXPECT_EQ(got.error(), "429: slow mode");

    const std::string down = "http://127.0.0.1:" + std::to_string(fake::closed_port());
    ScopedRerozozUrl::set(down);
    const Json get = {{"path", "/presence"}};
    const CmdResult unreachable = cmd_rerozoz_get(Args(get));
    ASSERT_FALSE(unreachable.ok());
    // rfind with position 0 tests for a prefix. What follows it is the connection error's own
    // wording and is left open.
    EXPECT_EQ(unreachable.error().rfind(down + "/presence unreachable: ", 0), 0u) << unreachable.error();
}

}  // namespace
}  // namespace vesk

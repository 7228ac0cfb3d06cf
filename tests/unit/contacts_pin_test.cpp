/*
 * Tests pinning a peer's keys by code, from the handle check through the key lookup to the JSON
 * file left in the pinned folder. One group of tests runs the command inside a fresh sandbox
 * folder against a loopback HTTP server, then reads the result and the bytes on disk. The other
 * hands the lookup and the pin function a scripted client, so faults such as a timeout need no
 * socket and the requests sent can be inspected. In both, a keyserver's answers must be set before
 * the command is called, since the lookup happens during that call.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "../support/scripted_seams.hpp"
#include "commands/contacts/contacts.hpp"
#include "commands/contacts/contacts_keyserver.hpp"
#include "commands/identity/identity_codes.hpp"
#include "core/json_text.hpp"
#include "net/time_limits.hpp"

namespace vesk {
namespace {

using testing::call;
using testing::ToolSandbox;

// A loopback keyserver answering GET /pubkeys/<handle> from a table.
class FakeKeyserver {
public:
    // When the constructor returns, the port is known and the listener has normally started, so a
    // test can use url() at once.
    FakeKeyserver() {
        // The handler runs on the server's own threads, hence the lock around the table and the
        // path list. The path is recorded before the lookup, so requests for unknown handles are
        // counted too.
        server_.Get(R"(/pubkeys/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            paths_.push_back(req.path);
            const auto it = answers_.find(req.matches[1]);
            if (it == answers_.end()) {
                // The status and the error member both reach the caller: the refusal table expects
                // them joined as "404: unknown handle".
                res.status = 404;
                res.set_content(R"({"error": "unknown handle"})", "application/json");
                return;
            }
            res.set_content(it->second, "application/json");
        });
        // Binding comes before the thread starts, so port_ is final before another thread exists
        // and the system picks a free port for each instance.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Bounded wait for the listener thread to start accepting.
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
            // 5000 rounds of 1 ms give the listener about five seconds. Running out of rounds is
            // not reported here; the test's first request would fail instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The route handler and the thread both hold this object's address, so a copy could not work
    // on its own.
    FakeKeyserver(const FakeKeyserver&) = delete;
    FakeKeyserver& operator=(const FakeKeyserver&) = delete;
    // Stopping must come first: join() waits for listen_after_bind() to return, and destroying a
    // thread that is still joinable would terminate the program.
    ~FakeKeyserver() {
        server_.stop();
        thread_.join();
    }

    // Sets the body sent for a handle, replacing an earlier one. The body goes out as given with
    // status 200, so it may be malformed or carry an error member.
    void answer(const std::string& handle, const std::string& body) {
        std::lock_guard lock(mutex_);
        answers_[handle] = body;
    }
    // Returns a copy taken under the lock, so the caller can compare it while the server is still
    // running.
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    // Written once before the thread starts and only read afterwards, which is why url() takes no
    // lock.
    int port_ = 0;
    std::thread thread_;
    // Guards answers_ and paths_, which the test thread and the server's threads both touch.
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::vector<std::string> paths_;
};

// Binary mode keeps the bytes as they are, which the exact comparisons rely on. A file that can't
// be opened reads as an empty string.
std::string testing_read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists names one level deep, with folders and links included. It throws when the folder is
// missing, so callers check that it exists first.
std::set<std::string> entries_of(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The expected codes follow from these values: fingerprint USOD-IB4R-5S gives code plim-usod-ib,
// whose tail is the fingerprint's first six letters in lower case.
constexpr const char* kBobKeys = R"({"handle": "bob", "x25519_pub": "bx", "ed25519_pub": "be"})";

// The inputs are deliberately untidy: "Alice" must end up as folder alice, and "  @Bob " as
// bob.json and /pubkeys/bob.
TEST(ContactsPin, NewPinIsWrittenInTheChatToolSchema) {
    ToolSandbox vc{testing::kIdleChatTool};
    FakeKeyserver keyserver;
    keyserver.answer("bob", kBobKeys);
    const std::string relay = keyserver.url() + "//";
    const auto result = call(cmd_contact_pin_code, {{"me", "Alice"}, {"peer", "  @Bob "}, {"relay", relay}});
    ASSERT_TRUE(result.ok()) << result.error();
    // Comparing the whole object also rules out extra members. "tofu" belongs to a new pin only;
    // the repeat call in the next test must not return it.
    EXPECT_EQ(*result, (Json{{"ok", true}, {"already", false}, {"code", "plim-usod-ib"},
                             {"fingerprint", "USOD-IB4R-5S"}, {"tofu", true}}));
    // Trailing slashes trimmed for the request only.
    EXPECT_EQ(keyserver.paths(), std::vector<std::string>{"/pubkeys/bob"});

    const auto pin_path = vc.home() / "data/pinned/alice/bob.json";
    const auto text = testing_read(pin_path);
    const Json pin = Json::parse(text);
    EXPECT_EQ(pin["v"], 1);
    EXPECT_EQ(pin["handle"], "bob");
    EXPECT_EQ(pin["x25519_pub"], "bx");
    EXPECT_EQ(pin["ed25519_pub"], "be");
    EXPECT_EQ(pin["fingerprint"], "USOD-IB4R-5S");
    EXPECT_EQ(pin["source"], "code");
    // The stored relay keeps both trailing slashes, exactly as the argument gave them.
    EXPECT_EQ(pin["relay"], relay);
    EXPECT_EQ(pin["invite_created_ts"], nullptr);
    EXPECT_TRUE(pin["accepted_at"].is_number_integer());
    // The bound tells milliseconds from seconds: 1.6e12 ms lies in 2020, while a present-day time
    // in seconds is near 1.7e9 and would fail.
    EXPECT_GT(pin["accepted_at"].get<std::int64_t>(), 1'600'000'000'000);
    EXPECT_EQ(pin["accepted_by"], "alice");
    // The ten members are those checked above, so an added one fails here.
    EXPECT_EQ(pin.size(), 10U);
    // Pretty-printed, two-space indent, keys ascending, exactly as the chat tool writes it.
    EXPECT_EQ(text, pretty(pin, 2));
    // rfind with start position 0 can match only at the beginning, making this a prefix test.
    // "accepted_at" sorts before "accepted_by" and all the other keys.
    EXPECT_EQ(text.rfind("{\n  \"accepted_at\": ", 0), 0U) << text;

    struct stat info {};
    ASSERT_EQ(::stat(pin_path.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_FALSE(std::filesystem::exists(vc.home() / "data/pinned/alice/bob.tmp"));

    // The new pin shows up in the contact list with source "code".
    const auto contacts = call(cmd_list_contacts, {{"me", "alice"}});
    ASSERT_TRUE(contacts.ok());
    ASSERT_EQ(contacts->size(), 1U);
    EXPECT_EQ((*contacts)[0]["source"], "code");
    EXPECT_EQ((*contacts)[0]["id_code"], "plim-usod-ib");
}

// The first call creates the pin, the second finds equal keys and reports "already" as true. A
// rewrite would normally carry a new accepted_at, so unchanged bytes show that nothing was
// written.
TEST(ContactsPin, SameKeysTwiceLeavesTheFileUntouched) {
    ToolSandbox vc{testing::kIdleChatTool};
    FakeKeyserver keyserver;
    keyserver.answer("bob", kBobKeys);
    const Json args{{"me", "alice"}, {"peer", "bob"}, {"relay", keyserver.url()}};
    ASSERT_TRUE(call(cmd_contact_pin_code, args).ok());
    const auto pin_path = vc.home() / "data/pinned/alice/bob.json";
    const std::string before = testing_read(pin_path);
    const auto again = call(cmd_contact_pin_code, args);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, (Json{{"ok", true}, {"already", true}, {"code", "plim-usod-ib"}, {"fingerprint", "USOD-IB4R-5S"}}));
    EXPECT_EQ(testing_read(pin_path), before);
}

// Only ed25519_pub differs, "OLD" against "be", while x25519_pub matches: one changed key is
// enough to refuse.
TEST(ContactsPin, DifferentKeyIsRefusedAndPinKept) {
    ToolSandbox vc{testing::kIdleChatTool};
    FakeKeyserver keyserver;
    // This text is compact, so even a rewrite with the same members would change the bytes in the
    // usual indented layout.
    const std::string pinned = R"({"handle": "bob", "x25519_pub": "bx", "ed25519_pub": "OLD", "source": "invite"})";
    vc.write("data/pinned/alice/bob.json", pinned);
    keyserver.answer("bob", kBobKeys);
    const auto result = call(cmd_contact_pin_code, {{"me", "alice"}, {"peer", "bob"}, {"relay", keyserver.url()}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "a DIFFERENT key is already pinned for this handle — use a signed invite (or accept --force after "
              "verifying out-of-band) to re-key");
    EXPECT_EQ(testing_read(vc.home() / "data/pinned/alice/bob.json"), pinned);
}

// The stored text breaks off after the first key. It counts as no pin at all, so the call reports
// "already" as false instead of a key conflict.
TEST(ContactsPin, UnparsablePinFileIsReplaced) {
    ToolSandbox vc{testing::kIdleChatTool};
    FakeKeyserver keyserver;
    vc.write("data/pinned/alice/bob.json", "{\"handle\": ");
    keyserver.answer("bob", kBobKeys);
    const auto result = call(cmd_contact_pin_code, {{"me", "alice"}, {"peer", "bob"}, {"relay", keyserver.url()}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["already"], false);
    EXPECT_EQ(Json::parse(testing_read(vc.home() / "data/pinned/alice/bob.json"))["ed25519_pub"], "be");
}

struct RefusalCase {
    const char* name;
    const char* me;
    const char* peer;
    const char* answer;  // keyserver body for "bob"; nullptr: unknown handle (404)
    const char* expected;
};

TEST(ContactsPin, RefusalsAndKeyserverFailures) {
    // The first six rows fail on the handles although the server could answer for bob, so those
    // errors don't come from the lookup. The non-ASCII literal is split because a hex escape would
    // otherwise take in the following "b".
    const RefusalCase cases[] = {
        {"inner blank", "alice", "b ob", kBobKeys, "invalid handle"},
        {"non-ASCII", "alice", "b\xc3\xb6" "b", kBobKeys, "invalid handle"},
        {"slash", "alice", "../bob", kBobKeys, "invalid handle"},
        {"only at signs", "alice", " @@ ", kBobKeys, "invalid handle"},
        {"self in other case", "Alice", "@ALICE", kBobKeys, "that's you"},
        {"me leaves the pinned folder", "..", "bob", kBobKeys, "invalid handle"},
        {"missing key", "alice", "bob", R"({"x25519_pub": "bx"})", "keyserver has no keys for \"bob\""},
        {"empty key", "alice", "bob", R"({"x25519_pub": "bx", "ed25519_pub": ""})", "keyserver has no keys for \"bob\""},
        {"not an object", "alice", "bob", R"(["bx", "be"])", "keyserver has no keys for \"bob\""},
        {"error member", "alice", "bob", R"({"error": "rate limited"})", "rate limited"},
        {"404 with error", "alice", "bob", nullptr, "404: unknown handle"},
    };
    for (const auto& c : cases) {
        // A fresh sandbox per row keeps the folder check below from seeing what an earlier row
        // left.
        ToolSandbox vc{testing::kIdleChatTool};
        FakeKeyserver keyserver;
        if (c.answer != nullptr) keyserver.answer("bob", c.answer);
        const auto result = call(cmd_contact_pin_code, {{"me", c.me}, {"peer", c.peer}, {"relay", keyserver.url()}});
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        // Even the parent folder must be absent: a refusal or failed lookup leaves no trace on
        // disk.
        EXPECT_FALSE(std::filesystem::exists(vc.home() / "data/pinned")) << c.name;
    }
}

// The long name takes 245 + 5 = 250 bytes with ".json", under the usual limit of 255 for one
// folder entry.
TEST(ContactsPin, WriteFailuresNameTheirStepAndLeaveNoTemporaryFile) {
    // A peer whose pin file name fits in a folder entry but the temporary file's beside it does not.
    const std::string long_peer(245, 'b');
    struct Case {
        const char* name;
        std::string peer;
        // A plain function pointer, so the lambdas in the table can't capture and get the sandbox
        // as their argument.
        void (*prepare)(const ToolSandbox&);
        const char* expected_prefix;  // nullptr: the pin is written
    };
    const Case cases[] = {
        {"pinned is a file", "bob", [](const ToolSandbox& vc) { vc.write("data/pinned", "not a folder"); },
         "mkdir: "},
        {"temporary file name too long", long_peer, [](const ToolSandbox&) {}, "create: "},
        // Whatever lies at the name an older version used for its temporary file
        // neither blocks the pin nor is written through.
        {"old temporary name is a folder", "bob",
         [](const ToolSandbox& vc) { std::filesystem::create_directories(vc.home() / "data/pinned/alice/bob.tmp"); },
         nullptr},
        {"old temporary name is a link", "bob",
         [](const ToolSandbox& vc) {
             // If the pin were written through the link, this text would be overwritten; the end
             // of the loop checks that it survives.
             vc.write("data/pinned/alice/keep.txt", "untouched");
             std::filesystem::create_symlink(vc.home() / "data/pinned/alice/keep.txt",
                                             vc.home() / "data/pinned/alice/bob.tmp");
         },
         nullptr},
        {"pin name is a folder", "bob", [](const ToolSandbox& vc) { vc.write("data/pinned/alice/bob.json/x", "x"); },
         "rename: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolSandbox vc{testing::kIdleChatTool};
        FakeKeyserver keyserver;
        keyserver.answer(c.peer, R"({"x25519_pub": "bx", "ed25519_pub": "be"})");
        c.prepare(vc);
        // Taken after prepare, so planted entries count as already there. With "data/pinned" being
        // a file, the path doesn't exist and the set stays empty.
        const auto before = std::filesystem::exists(vc.home() / "data/pinned/alice")
                                ? entries_of(vc.home() / "data/pinned/alice")
                                : std::set<std::string>{};
        const auto result = call(cmd_contact_pin_code, {{"me", "alice"}, {"peer", c.peer}, {"relay", keyserver.url()}});
        if (c.expected_prefix == nullptr) {
            ASSERT_TRUE(result.ok()) << result.error();
            // The fixed name works because both rows that expect success use the peer bob.
            EXPECT_EQ(Json::parse(testing_read(vc.home() / "data/pinned/alice/bob.json"))["ed25519_pub"], "be");
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().rfind(c.expected_prefix, 0), 0U) << result.error();
        }
        // Nothing but the pin is added: no temporary file stays behind.
        if (std::filesystem::exists(vc.home() / "data/pinned/alice")) {
            auto after = entries_of(vc.home() / "data/pinned/alice");
            // Removed only on success. In the rename row bob.json is a folder planted beforehand,
            // so it has to be in both sets.
            if (c.expected_prefix == nullptr) after.erase("bob.json");
            EXPECT_EQ(after, before);
        }
        if (std::filesystem::exists(vc.home() / "data/pinned/alice/keep.txt")) {
            EXPECT_EQ(testing_read(vc.home() / "data/pinned/alice/keep.txt"), "untouched");
        }
    }
}

TEST(ContactsPin, UnreachableKeyserverPassesClientError) {
    ToolSandbox vc{testing::kIdleChatTool};
    // Declared outside the block because the address must outlive the server that held the port.
    std::string url;
    {
        FakeKeyserver closed;  // take a free port, then let it close
        url = closed.url();
    }
    const auto result = call(cmd_contact_pin_code, {{"me", "alice"}, {"peer", "bob"}, {"relay", url}});
    ASSERT_FALSE(result.ok());
    // Only the prefix is compared, since the reason after it comes from the HTTP client.
    EXPECT_EQ(result.error().rfind(url + "/pubkeys/bob unreachable: ", 0), 0U) << result.error();
}

// ---- the client passed in: a lookup's fault without a socket ----

// A lookup refused, never sent, unanswered or answered with no JSON fails
// with the client's text and kind after one GET of the peer's keys, and pinning by
// code fails with that same text and kind.
TEST(ContactsKeyserverClient, AFailedLookupGivesTheClientsTextAndStopsThePin) {
    // Both relay spellings below, with one and with two trailing slashes, must lead to this one
    // address.
    const std::string url = "http://relay.test/pubkeys/bob";
    const CmdResult faults[] = {
        fail(FailureKind::refused, "404: unknown handle"),
        fail(FailureKind::refused, "rate limited"),
        fail(FailureKind::unreachable, url + " unreachable: Couldn't resolve host name"),
        fail(FailureKind::timeout, url + " unreachable: Timeout was reached"),
        fail(FailureKind::bad_reply, "bad JSON from " + url + ": Failed to read JSON: unexpected end"),
    };
    for (const CmdResult& fault : faults) {
        SCOPED_TRACE(fault.error());
        // The single scripted fault has to serve both the direct lookup and the pin call.
        const testing::ScriptedHttpClient http{fault};
        const auto keys = keyserver_keys("http://relay.test//", "bob", http);
        ASSERT_FALSE(keys.ok());
        EXPECT_EQ(keys.error(), fault.error());
        // The kind is checked apart from the text because a timeout and an unresolved host both
        // read "unreachable: ".
        EXPECT_EQ(keys.error_kind(), fault.error_kind());
        const auto pinned =
            contact_pin_code(Args(Json{{"me", "alice"}, {"peer", "@Bob"}, {"relay", "http://relay.test/"}}), http);
        ASSERT_FALSE(pinned.ok());
        EXPECT_EQ(pinned.error(), fault.error());
        EXPECT_EQ(pinned.error_kind(), fault.error_kind());
        // Two calls, two requests: neither a refusal nor a timeout is retried.
        ASSERT_EQ(http.requests.size(), 2U);
        for (const HttpRequest& sent : http.requests) {
            EXPECT_EQ(sent.method, "GET");
            EXPECT_EQ(sent.url, url);
            EXPECT_FALSE(sent.body.has_value());
            EXPECT_FALSE(sent.signature.has_value());
            EXPECT_EQ(sent.limit, limits::kContactKeyLookup);
            EXPECT_EQ(sent.at_stake, nullptr);
        }
    }
}

// An answer without both keys is no answer, whichever client gave it; a
// handle that is refused is refused before anything is sent.
TEST(ContactsKeyserverClient, KeysAreTakenOnlyWhenBothAreThereAndHandlesAreCheckedFirst) {
    // The answers are used in order: the first lookup gets both keys, the second an empty
    // ed25519_pub, which counts as missing.
    const testing::ScriptedHttpClient http{Json{{"x25519_pub", "bx"}, {"ed25519_pub", "be"}},
                                           Json{{"x25519_pub", "bx"}, {"ed25519_pub", ""}}};
    const auto keys = keyserver_keys("http://r", "bob", http);
    ASSERT_TRUE(keys.ok()) << keys.error();
    EXPECT_EQ(keys->x25519_pub, "bx");
    EXPECT_EQ(keys->ed25519_pub, "be");
    const auto half = keyserver_keys("http://r", "bob", http);
    ASSERT_FALSE(half.ok());
    EXPECT_EQ(half.error(), "keyserver has no keys for \"bob\"");

    // The scripted answer is valid, so a handle that slipped past its check would show up as a
    // sent request instead of failing in the lookup.
    const testing::ScriptedHttpClient unused{Json{{"x25519_pub", "bx"}, {"ed25519_pub", "be"}}};
    for (const auto& [me, peer, expected] : {std::tuple{"alice", "b ob", "invalid handle"},
                                             std::tuple{"Alice", "@ALICE", "that's you"},
                                             std::tuple{"..", "bob", "invalid handle"}}) {
        const auto got = contact_pin_code(Args(Json{{"me", me}, {"peer", peer}, {"relay", "http://r"}}), unused);
        ASSERT_FALSE(got.ok()) << peer;
        EXPECT_EQ(got.error(), expected) << peer;
    }
    EXPECT_TRUE(unused.requests.empty());
}

}  // namespace
}  // namespace vesk

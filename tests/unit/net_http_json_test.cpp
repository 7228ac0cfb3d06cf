// http_json against loopback fake services: every outcome of the reply
// mapping, the shape of what goes on the wire, transport failures, redirects,
// the overall time limit and the error-body cap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/net/fake_service.hpp"
#include "../support/failure_kind_print.hpp"
#include "../support/fault_proxy/fault_proxy.hpp"
#include "net/http_json.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Used where a request is expected to fail or to run into its time limit. It has to stay well
// below the 2 s that trickle() takes for a body, or the time-out cases would see the whole reply
// instead.
constexpr auto kShortLimit = 400ms;
// For replies expected to arrive whole, so that a slow machine does not turn them into time-outs.
// Nothing waits this long unless a test is failing.
constexpr auto kLimit = 5s;

// One canned reply and the outcome http_json must make of it. `expected` is read in two ways:
// parsed as JSON when `ok` is true, compared as literal error text when it is false.
struct ReplyCase {
    const char* what;
    int status;
    const char* content_type;
    std::string body;
    bool ok;
    std::string expected;  // JSON text when ok, else the error with {URL} for the request URL
};

// Fills in a URL that is known only once the fake service is running, so tables can be written
// before it starts. Just the first {URL} is replaced (5 is the length of that marker), and text
// without one comes back unchanged.
std::string with_url(std::string text, const std::string& url) {
    if (const auto at = text.find("{URL}"); at != std::string::npos) text.replace(at, 5, url);
    return text;
}

TEST(HttpJson, MapsEveryReplyToItsOutcome) {
    // Declared before the service because the handler reads this vector by reference: locals are
    // destroyed in reverse order, so the table outlives the server. A row's position is also its
    // address, since row 3 is served at /case/3.
    const std::vector<ReplyCase> cases = {
        {"object passes", 200, "application/json", R"({"balance_cents":1200})", true, R"({"balance_cents":1200})"},
        {"array passes even with error members", 200, "application/json", R"([{"error":"x"}])", true, R"([{"error":"x"}])"},
        {"scalar passes", 201, "application/json", "42", true, "42"},
        {"200 with string error", 200, "application/json", R"({"error":"maintenance"})", false, "maintenance"},
        {"200 with numeric error", 200, "application/json", R"({"error":7,"x":1})", false, "unknown error"},
        {"404 with string error", 404, "application/json", R"({"error":"no such agent"})", false, "404: no such agent"},
        {"409 with object error quotes whole body", 409, "application/json", R"({"error":{"code":3}})", false,
         R"(409: {"error":{"code":3}})"},
        {"500 plain text", 500, "text/plain", "boom", false, "HTTP 500 from {URL}: boom"},
        {"400 JSON array is not an error object", 400, "application/json", "[1,2]", false, "HTTP 400 from {URL}: [1,2]"},
        {"403 object without error", 403, "application/json", R"({"msg":"no"})", false, R"(HTTP 403 from {URL}: {"msg":"no"})"},
        {"502 invalid UTF-8 becomes U+FFFD", 502, "text/plain", "bad \xFF byte", false,
         "HTTP 502 from {URL}: bad \xEF\xBF\xBD byte"},
        {"500 empty body", 500, "text/plain", "", false, "HTTP 500 from {URL}: "},
    };
    fake::FakeService service([&](httplib::Server& s) {
        // One route serves the whole table: the digits captured from the path pick the row, so a
        // new case needs a new row and no new handler.
        s.Get(R"(/case/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
            const ReplyCase& c = cases.at(std::stoul(req.matches[1]));
            res.status = c.status;
            res.set_content(c.body, c.content_type);
        });
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ReplyCase& c = cases[i];
        const std::string url = service.base() + "/case/" + std::to_string(i);
        const CmdResult got = http_json("GET", url, std::nullopt, std::nullopt, kLimit);
        SCOPED_TRACE(c.what);
        // value() is read only on success and error() only on failure, so the message asks ok()
        // first. The assertion ends the whole test, which keeps the branches below from reading
        // the side that is not there.
        ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? got.value().dump() : got.error());
        if (c.ok) {
            // Compares parsed values, not text, so spacing in the reply has no influence on the
            // result.
            EXPECT_EQ(got.value(), Json::parse(c.expected));
        } else {
            EXPECT_EQ(got.error(), with_url(c.expected, url));
            // The kind is the same for a 200 carrying an error member as for a 4xx or 5xx status;
            // only the wording differs, as in "maintenance" against "404: no such agent".
            EXPECT_EQ(got.error_kind(), FailureKind::refused);  // the service answered, and said no
        }
    }
}

// Three ways for a 200 to fail as JSON: a wrong first byte, no bytes at all, and text that stops
// inside an object. The text/html type of the first plays no part in the wording, which is the
// parser's complaint in all three.
TEST(HttpJson, SuccessBodyThatIsNotJsonNamesTheParserFault) {
    fake::FakeService service([](httplib::Server& s) {
        s.Get("/html", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/json"); });
        s.Get("/cut", [](const httplib::Request&, httplib::Response& res) { res.set_content("{\"a\":", "application/json"); });
    });
    for (const char* path : {"/html", "/empty", "/cut"}) {
        const std::string url = service.base() + path;
        const CmdResult got = http_json("GET", url, std::nullopt, std::nullopt, kLimit);
        ASSERT_FALSE(got.ok()) << path;
        const std::string prefix = "bad JSON from " + url + ": Failed to read JSON: ";
        // rfind with start position 0 can match only at the very beginning, so this is a
        // starts-with test: 0 when the prefix is there, npos otherwise. The tests below use the
        // same idiom.
        EXPECT_EQ(got.error().rfind(prefix, 0), 0u) << got.error();
        // Only the presence of further text is checked, not its wording, so the test does not
        // depend on how the parser phrases its faults.
        EXPECT_GT(got.error().size(), prefix.size()) << "the parser's description is missing";
        EXPECT_EQ(got.error_kind(), FailureKind::bad_reply) << path;
    }
}

// Five requests go out one after the other and are then checked by position in the service's
// record. Adding or reordering a call means renumbering the seen[] checks below.
TEST(HttpJson, SendsBodiesByteForByteAndHeadersOnlyWhenGiven) {
    fake::FakeService service([](httplib::Server& s) {
        const auto reply = [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); };
        s.Get("/x", reply);
        s.Post("/x", reply);
        s.Delete("/x", reply);
    });
    const std::string url = service.base() + "/x";
    // The bytes C3 A9 are a UTF-8 "é". A client that parsed this body and wrote it out again would
    // drop the double blank, and the comparison with seen[1].body would show it.
    const std::string body = "{\"b\":1,  \"a\":\"caf\xC3\xA9\"}";  // blanks and key order must survive

    ASSERT_TRUE(http_json("GET", url, std::nullopt, std::nullopt, kLimit).ok());
    // The fourth argument is the signature; it must turn up unchanged as the X-Sig header, and
    // without it that header must be absent, not empty.
    ASSERT_TRUE(http_json("POST", url, body, std::string("ab12"), kLimit).ok());
    ASSERT_TRUE(http_json("DELETE", url, std::string("{}"), std::nullopt, kLimit).ok());
    ASSERT_TRUE(http_json("POST", url, std::nullopt, std::nullopt, kLimit).ok());
    ASSERT_TRUE(http_json("DELETE", url, std::nullopt, std::nullopt, kLimit).ok());

    const auto seen = service.seen();
    // Has to be an ASSERT: with fewer than five records the indexing below would run past the end.
    ASSERT_EQ(seen.size(), 5u);

    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_FALSE(seen[0].has_header("Content-Type"));
    EXPECT_FALSE(seen[0].has_header("X-Sig"));

    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, body);
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[1].header("X-Sig"), "ab12");

    EXPECT_EQ(seen[2].method, "DELETE");
    EXPECT_EQ(seen[2].body, "{}");
    EXPECT_EQ(seen[2].header("Content-Type"), "application/json");
    EXPECT_FALSE(seen[2].has_header("X-Sig"));

    // A POST without a body is still sent, but without a Content-Type. The header follows the
    // presence of a body and not the method, as the DELETE with "{}" and the DELETE without one
    // also show.
    EXPECT_EQ(seen[3].method, "POST");
    EXPECT_EQ(seen[3].body, "");
    EXPECT_FALSE(seen[3].has_header("Content-Type"));

    EXPECT_EQ(seen[4].method, "DELETE");
    EXPECT_FALSE(seen[4].has_header("Content-Type"));
}

TEST(HttpJson, RefusesOtherMethodsWithoutSendingAnything) {
    fake::FakeService service([](httplib::Server& s) {
        // A working PUT route, so that a PUT which slipped through would succeed with {} and fail
        // the assertion below, instead of being masked by a 404.
        s.Put("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    });
    // Method names are matched exactly: lower-case "get" is refused although "GET" is accepted.
    // The empty name gives the message "unsupported method " with nothing after the blank.
    for (const char* method : {"PUT", "get", "PATCH", ""}) {
        const CmdResult got = http_json(method, service.base() + "/x", std::nullopt, std::nullopt, kLimit);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), std::string("unsupported method ") + method);
        EXPECT_EQ(got.error_kind(), FailureKind::bad_input);
    }
    // Checked once after the loop, which covers all four names: the refusal comes before any
    // request reaches the service.
    EXPECT_TRUE(service.seen().empty());
}

// Whatever keeps an answer from coming back shares one wording, "<url> unreachable: <reason>",
// while the kind separates a time-out from the rest. Only the silent listener is a time-out here;
// the other rows fail without waiting for an answer.
TEST(HttpJson, TransportFailuresUseTheUnreachableForm) {
    const fake::SilentListener silent;
    struct Case {
        std::string url;
        FailureKind kind;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(fake::closed_port()) + "/health", FailureKind::unreachable},  // refused
        {silent.base() + "/health", FailureKind::timeout},  // accepts and takes the request, never answers
        {"", FailureKind::unreachable},                      // empty service URL
        {"not a url at all", FailureKind::unreachable},
        {"http://wallet-test.invalid/health", FailureKind::unreachable},  // a name that never resolves
        {"file:///etc/hostname", FailureKind::unreachable},                // not HTTP
        {std::string("http://127.0.0.1:1/a\0b", 23), FailureKind::unreachable},  // NUL inside
    };
    for (const Case& c : cases) {
        const CmdResult got = http_json("GET", c.url, std::nullopt, std::nullopt, kShortLimit);
        ASSERT_FALSE(got.ok()) << c.url;
        // The URL is quoted as it was given, even when it is not a valid one. For the empty URL
        // the message therefore starts with the blank before "unreachable".
        const std::string prefix = c.url + " unreachable: ";
        EXPECT_EQ(got.error().rfind(prefix, 0), 0u) << got.error();
        EXPECT_GT(got.error().size(), prefix.size()) << "the client's description is missing";
        EXPECT_EQ(got.error_kind(), c.kind) << got.error();
    }
}

// In libcurl a timeout of 0 means no timeout at all, so a limit of 0 ms handed on as it stands
// would wait for ever on a listener that never answers. This test returning at all is half of what
// it checks.
TEST(HttpJson, AZeroLimitStillEndsTheRequest) {
    const fake::SilentListener silent;
    const std::string url = silent.base() + "/health";
    const CmdResult got = http_json("GET", url, std::nullopt, std::nullopt, 0ms);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().rfind(url + " unreachable: ", 0), 0u) << got.error();
}

TEST(HttpJson, FollowsAtMostFiveRedirectsAndOnlyToHttp) {
    fake::FakeService service([](httplib::Server& s) {
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // The number in the path is the count of redirects still to come: /hop/5 leads through
            // 4, 3, 2 and 1 to /hop/0, which is five redirects and six requests.
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content(R"({"arrived":true})", "application/json");
            } else {
                res.set_redirect("/hop/" + std::to_string(left - 1));
                // The redirect carries a body that would itself map to an error. If a hop's body
                // were taken for the reply, the /hop/5 request would fail with this text instead
                // of arriving.
                res.set_content(R"({"error":"redirect bodies are not the reply"})", "application/json");
            }
        });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
    });
    const CmdResult five = http_json("GET", service.base() + "/hop/5", std::nullopt, std::nullopt, kLimit);
    ASSERT_TRUE(five.ok()) << five.error();
    EXPECT_EQ(five.value(), Json::parse(R"({"arrived":true})"));

    // One redirect more than /hop/5. The error names the URL the caller asked for, not the hop at
    // which following stopped; the redirect to a file: URL below is reported in the same way.
    const std::string six_url = service.base() + "/hop/6";
    const CmdResult six = http_json("GET", six_url, std::nullopt, std::nullopt, kLimit);
    ASSERT_FALSE(six.ok());
    EXPECT_EQ(six.error().rfind(six_url + " unreachable: ", 0), 0u) << six.error();

    const std::string file_url = service.base() + "/to-file";
    const CmdResult file = http_json("GET", file_url, std::nullopt, std::nullopt, kLimit);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().rfind(file_url + " unreachable: ", 0), 0u) << file.error();
}

// A reply whose headers arrive at once and whose body trickles in, a blank
// every 50 ms for 2 s: a per-read timeout would never fire, an overall one does.
void trickle(httplib::Server& s, const std::string& path, int status) {
    s.Get(path, [status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        // The length is announced as 40 and each call supplies one byte after 50 ms, hence the 2
        // s. Blanks are legal before a JSON value, so the parser finds no fault in them and only
        // the time limit can end the read.
        res.set_content_provider(40, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(50ms);
            return sink.write(" ", 1);
        });
    });
}

TEST(HttpJson, BodyStillArrivingAtTheLimitIsBadJsonWithTheTimeoutAlone) {
    fake::FakeService service([](httplib::Server& s) {
        trickle(s, "/ok", 200);
        trickle(s, "/err", 500);
    });
    const std::string ok_url = service.base() + "/ok";
    // At 400 ms about 8 of the 40 blanks have arrived. The status and headers came in time, so the
    // failure counts as a bad body and not as an unreachable service.
    const CmdResult ok = http_json("GET", ok_url, std::nullopt, std::nullopt, kShortLimit);
    ASSERT_FALSE(ok.ok());
    const std::string prefix = "bad JSON from " + ok_url + ": ";
    EXPECT_EQ(ok.error().rfind(prefix, 0), 0u) << ok.error();
    // The parser's wording must be missing: what it was given so far is not wrong, merely
    // unfinished, and the reason to report is the time-out.
    EXPECT_EQ(ok.error().find("Failed to read JSON"), std::string::npos) << ok.error();
    EXPECT_GT(ok.error().size(), prefix.size());

    // An error status whose body cannot be read whole counts as an empty body.
    const std::string err_url = service.base() + "/err";
    const CmdResult err = http_json("GET", err_url, std::nullopt, std::nullopt, kShortLimit);
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error(), "HTTP 500 from " + err_url + ": ");
}

// A 200 whose chunked body goes out in `pieces`, 20 ms apart. With `stall` the
// reply then never finishes: the connection stays open until `released` is set
// or about 10 s have passed, whichever comes first.
void in_pieces(httplib::Server& s, const std::string& path, std::vector<std::string> pieces, bool stall,
               const std::atomic<bool>& released) {
    // `pieces` and `stall` are copied because the handler runs long after in_pieces() has
    // returned. `released` is held by reference, so the caller's flag must outlive the service.
    s.Get(path, [pieces, stall, &released](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [pieces, stall, &released](std::size_t, httplib::DataSink& sink) {
            for (const std::string& piece : pieces) {
                // A failed write means the client has gone; returning false ends the reply instead
                // of pushing the remaining pieces into a closed connection.
                if (!sink.write(piece.data(), piece.size())) return false;
                std::this_thread::sleep_for(20ms);
            }
            if (!stall) {
                // done() sends the closing chunk that marks the body as complete. Without it the
                // client would go on waiting for more data.
                sink.done();
                return true;
            }
            // 200 rounds of 50 ms make the 10 s. Polling in short steps lets the handler notice
            // the flag within about 50 ms.
            for (int i = 0; i < 200 && !released; ++i) std::this_thread::sleep_for(50ms);
            return false;  // drops the connection without ending the body
        });
    });
}

// Lets a stalled reply go when the test is over, also after a failed assertion.
struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
};

TEST(HttpJson, SuccessBodyIsParsedWhileItArrives) {
    // The order of these three locals matters. They are destroyed in reverse: `release` sets the
    // flag first, the service is then taken down with its stalled handler already let go, and the
    // flag itself goes last, when no handler can read it any more.
    std::atomic<bool> released{false};
    fake::FakeService service([&](httplib::Server& s) {
        in_pieces(s, "/stalled-bad", {"[1, 2, x"}, true, released);
        // The pieces join to {"a":[1,2]}. The cut after "2" is the delicate one: a number has no
        // end mark, so the parser cannot close it before the next chunk brings the bracket.
        in_pieces(s, "/split", {"{\"a\":", "[1,", "2", "]}"}, false, released);
    });
    const Release release{released};

    // The fault is in the bytes already sent: it is reported at once, not as
    // the time-out that waiting for the whole body would end in.
    const std::string bad_url = service.base() + "/stalled-bad";
    // 3 s is far less than the 10 s the stalled reply may last, so a client that waited for the
    // whole body would end in a time-out and miss the parser wording expected below.
    const CmdResult bad = http_json("GET", bad_url, std::nullopt, std::nullopt, 3s);
    ASSERT_FALSE(bad.ok());
    const std::string prefix = "bad JSON from " + bad_url + ": Failed to read JSON: ";
    EXPECT_EQ(bad.error().rfind(prefix, 0), 0u) << bad.error();
    // In "[1, 2, x" the x is the eighth character, counted from 1. The search starts behind the
    // prefix so that nothing in the URL can match by accident.
    EXPECT_NE(bad.error().find("column 8", prefix.size()), std::string::npos) << "not located at the x: " << bad.error();

    // Tokens split across chunks still make one value.
    const CmdResult split = http_json("GET", service.base() + "/split", std::nullopt, std::nullopt, kLimit);
    ASSERT_TRUE(split.ok()) << split.error();
    EXPECT_EQ(split.value(), Json::parse(R"({"a":[1,2]})"));
}

TEST(HttpJson, ErrorBodiesAreCappedAndQuotedInPartSuccessBodiesUpTo16MiB) {
    // One byte over the cap against exactly at it: the pair pins down that the cap itself is still
    // allowed. All four bodies are declared before the service, whose handlers read them by
    // reference.
    const std::string big(kErrorBodyCap + 1, 'x');
    const std::string at_cap(kErrorBodyCap, 'y');
    // 12 MiB of text plus four bytes of brackets and quotes, which stays below the success cap.
    // The next body puts the same four bytes on top of a full cap and so exceeds it by exactly 4.
    const std::string big_json = "[\"" + std::string(12u * 1024u * 1024u, 'z') + "\"]";
    const std::string too_big_json = "[\"" + std::string(kSuccessBodyCap, 'z') + "\"]";
    fake::FakeService service([&](httplib::Server& s) {
        s.Get("/big-error", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(big, "text/plain");
        });
        s.Get("/cap-error", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(at_cap, "text/plain");
        });
        s.Get("/big-ok", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big_json, "application/json"); });
        s.Get("/too-big-ok", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(too_big_json, "application/json");
        });
    });
    const std::string big_url = service.base() + "/big-error";
    const CmdResult over = http_json("GET", big_url, std::nullopt, std::nullopt, kLimit);
    ASSERT_FALSE(over.ok());
    // An error body over the cap is not quoted in part; it counts as empty, and the message ends
    // after the colon and blank.
    EXPECT_EQ(over.error(), "HTTP 500 from " + big_url + ": ");

    // A body at the cap is read, but the error text quotes only its first KiB.
    const std::string cap_url = service.base() + "/cap-error";
    const CmdResult at = http_json("GET", cap_url, std::nullopt, std::nullopt, kLimit);
    ASSERT_FALSE(at.ok());
    // The cut is marked with an ellipsis (U+2026) after 1024 characters, so a reader can tell a
    // shortened quote from a complete one.
    EXPECT_EQ(at.error(), "HTTP 500 from " + cap_url + ": " + std::string(1024, 'y') + "\u2026");

    const CmdResult ok = http_json("GET", service.base() + "/big-ok", std::nullopt, std::nullopt, kLimit);
    // On failure the error might quote a very long text, so just its first 200 characters go into
    // the test output.
    ASSERT_TRUE(ok.ok()) << ok.error().substr(0, 200);
    // get_ref reads the string in place; get would copy 12 MiB merely to ask for its length.
    EXPECT_EQ(ok.value().at(0).get_ref<const std::string&>().size(), 12u * 1024u * 1024u);

    const std::string too_big_url = service.base() + "/too-big-ok";
    const CmdResult refused = http_json("GET", too_big_url, std::nullopt, std::nullopt, kLimit);
    ASSERT_FALSE(refused.ok());
    // Size has its own wording, without "Failed to read JSON": the text is well-formed, there is
    // just too much of it.
    EXPECT_EQ(refused.error(), "bad JSON from " + too_big_url + ": reply larger than 16 MiB");
}

// What rides on a value-moving call in these tests, and the words its doubt
// must end with.
const AtStake kPayment{"the ledger", "the payment", "check the wallet's activity before sending again"};
// Head and tail repeat the three strings of kPayment inside the fixed sentence, with the client's
// reason between the brackets. A change to kPayment has to be made here too.
const std::string kDoubtHead = "the ledger took the request but did not answer (";
const std::string kDoubtTail = "): the payment may have gone through \u2014 check the wallet's activity before sending again";

// Checks that a call ended with its outcome open. A failed ASSERT leaves only this helper, not the
// calling test, so callers go on to their next check.
void expect_doubt(const CmdResult& got) {
    ASSERT_FALSE(got.ok()) << got.value().dump();
    EXPECT_EQ(got.error_kind(), FailureKind::outcome_unknown) << got.error();
    EXPECT_EQ(got.error().rfind(kDoubtHead, 0), 0u) << got.error();
    EXPECT_TRUE(got.error().ends_with(kDoubtTail)) << got.error();
    // Strictly longer than head and tail together means at least one character stands between
    // them. It also rules out that the two matches overlap.
    EXPECT_GT(got.error().size(), kDoubtHead.size() + kDoubtTail.size()) << "the client's reason is missing";
}

// A service that records what reaches it, behind a proxy that breaks the
// answer after passing the request on. The read keeps the words it always
// had; the payment is never called unreachable, and it did reach the service.
TEST(HttpJson, AnAnswerLostAfterSendingIsNeverUnreachable) {
    fake::FakeService service([](httplib::Server& s) {
        s.Get("/read", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"balance_cents":4875,"open_holds_cents":0})", "application/json");
        });
        s.Post("/pay", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"cents":125,"receipt_id":"r-77"})", "application/json");
        });
    });
    // The expectations here are for the read alone. The payment needs no column, because it must
    // end in doubt under each of the faults.
    struct Case {
        fault::Fault fault;
        const char* what;
        std::string read_prefix;  // {URL} for the request URL
        FailureKind read_kind;
    };
    const std::vector<Case> cases = {
        {fault::Fault::drop_reply, "drop", "{URL} unreachable: ", FailureKind::timeout},
        {fault::Fault::reset, "reset", "{URL} unreachable: ", FailureKind::timeout},
        {fault::Fault::hang, "hang", "{URL} unreachable: ", FailureKind::timeout},
        {fault::Fault::half_body, "half", "bad JSON from {URL}: ", FailureKind::bad_reply},
        {fault::Fault::html_error, "html", "HTTP 502 from {URL}: <html>", FailureKind::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new proxy for each fault, so its count of broken answers starts afresh and can be
        // compared with a fixed number below.
        const fault::FaultProxy proxy(service.port(), c.fault);
        const std::string read_url = proxy.base() + "/read";
        const CmdResult read = http_json("GET", read_url, std::nullopt, std::nullopt, kShortLimit);
        ASSERT_FALSE(read.ok()) << read.value().dump();
        EXPECT_EQ(read.error().rfind(with_url(c.read_prefix, read_url), 0), 0u) << read.error();
        EXPECT_EQ(read.error_kind(), c.read_kind) << read.error();

        // The service's record grows across all cases, so the payments are counted from here.
        // Taking the size after the read keeps the read out of the difference.
        const auto before = service.seen().size();
        // Sent once without and once with a signature: the doubt must not depend on which kind of
        // request it was.
        for (const bool signed_request : {false, true}) {
            const std::optional<std::string> signature = signed_request ? std::optional<std::string>("ab12") : std::nullopt;
            expect_doubt(http_json("POST", proxy.base() + "/pay", std::string(R"({"cents":125})"), signature, kShortLimit, &kPayment));
        }
        const auto seen = service.seen();
        // Exactly two more, one per payment: a lost answer must not make the client send the
        // payment again.
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(seen.back().target, "/pay");  // the payment reached the service
        // One read and two payments went through this proxy, and the answer to each was broken.
        EXPECT_EQ(proxy.faulted(), 3);
    }

    // Through the same proxy untouched, both pass.
    const fault::FaultProxy pass(service.port(), fault::Fault::pass);
    // The control run: with the fault taken away the same routes succeed, so the failures above
    // come from the broken answers and not from the proxy or the service.
    EXPECT_TRUE(http_json("GET", pass.base() + "/read", std::nullopt, std::nullopt, kLimit).ok());
    const CmdResult paid = http_json("POST", pass.base() + "/pay", std::string("{}"), std::nullopt, kLimit, &kPayment);
    ASSERT_TRUE(paid.ok()) << paid.error();
    EXPECT_EQ(paid.value(), Json::parse(R"({"cents":125,"receipt_id":"r-77"})"));
}

// Whatever fails before a byte of the request is handed to a connection is
// "unreachable", value or not: nothing can have moved.
TEST(HttpJson, ARequestThatNeverLeftIsUnreachableEvenWithValueAtStake) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(fake::closed_port());
    fake::FakeService service([&closed](httplib::Server& s) {
        // The first hop is answered with a redirect (so not taken); the second never connects.
        s.Post("/moved", [&closed](const httplib::Request&, httplib::Response& res) { res.set_redirect(closed + "/pay", 307); });
        // A 307 obliges the client to repeat the method and body at the new address, whereas after
        // a 302 it may switch to GET. The redirect therefore asks for the payment itself to be
        // sent again.
        s.Post("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://localhost:1/pay", 307);
        });
    });
    struct Case {
        std::string url;
        bool signed_request;
    };
    const std::vector<Case> cases = {
        {closed + "/pay", false},
        {closed + "/pay", true},
        {"", false},
        {"http://wallet-test.invalid/pay", true},
        {service.base() + "/moved", false},     // libcurl follows the redirect itself
        {service.base() + "/elsewhere", true},  // a signed request is not sent on to another host
    };
    for (const Case& c : cases) {
        const std::optional<std::string> signature = c.signed_request ? std::optional<std::string>("ab12") : std::nullopt;
        // kPayment is passed on each of these calls, yet the expected words are those of a plain
        // read: stating what is at stake changes nothing until a request may have been taken.
        const CmdResult got = http_json("POST", c.url, std::string("{}"), signature, kShortLimit, &kPayment);
        ASSERT_FALSE(got.ok()) << c.url;
        EXPECT_EQ(got.error().rfind(c.url + " unreachable: ", 0), 0u) << got.error();
        EXPECT_EQ(got.error_kind(), FailureKind::unreachable) << got.error();
    }

    // A listener that never answers still takes the request into its queue.
    const fake::SilentListener silent;
    // The counterpart to the table: here the connection is made and the request sent, so the same
    // silence that a read reports as a time-out leaves a payment in doubt.
    expect_doubt(http_json("POST", silent.base() + "/pay", std::string("{}"), std::nullopt, kShortLimit, &kPayment));
}

// With value at stake, the service's own refusal stays a refusal in its usual
// words; an answer that is not the service's verdict leaves the outcome open.
TEST(HttpJson, WithValueAtStakeOnlyTheServicesOwnVerdictDecides) {
    struct Case {
        const char* path;
        int status;
        const char* content_type;
        const char* body;
        const char* refusal;  // the error with {URL}, or nullptr for a doubtful outcome
        FailureKind read_kind;
    };
    // The status alone does not decide. A 502 with a JSON error object is a refusal, a 502 with an
    // HTML page is doubtful; a plain-text 500 is a refusal, an empty 504 is not. A 200 can fall on
    // either side, as /cap and /portal show.
    const std::vector<Case> cases = {
        {"/funds", 400, "application/json", R"({"error":"insufficient funds"})", "400: insufficient funds", FailureKind::refused},
        {"/crash", 500, "text/plain", "boom", "HTTP 500 from {URL}: boom", FailureKind::refused},
        {"/paused", 502, "application/json", R"({"error":"ledger paused"})", "502: ledger paused", FailureKind::refused},
        {"/cap", 200, "application/json", R"({"error":"cap reached"})", "cap reached", FailureKind::refused},
        {"/gateway", 502, "text/html", "<html><h1>Bad Gateway</h1></html>", nullptr, FailureKind::refused},
        {"/gateway-timeout", 504, "text/plain", "", nullptr, FailureKind::refused},
        {"/portal", 200, "text/html", "<html>sign in to the network</html>", nullptr, FailureKind::bad_reply},
    };
    fake::FakeService service([&cases](httplib::Server& s) {
        for (const Case& c : cases) {
            // Capturing `c` by reference refers to the element of `cases`, not to the loop
            // variable, so it stays valid for as long as the vector does. The same handler serves
            // POST and GET, which gives the read and the payment identical replies.
            const auto answer = [&c](const httplib::Request&, httplib::Response& res) {
                res.status = c.status;
                res.set_content(c.body, c.content_type);
            };
            s.Post(c.path, answer);
            s.Get(c.path, answer);
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = service.base() + c.path;
        const CmdResult read = http_json("GET", url, std::nullopt, std::nullopt, kLimit);
        ASSERT_FALSE(read.ok());
        // A read of the /gateway page is an ordinary refusal, though the payment below must treat
        // the same reply as open.
        EXPECT_EQ(read.error_kind(), c.read_kind) << read.error();

        const CmdResult paid = http_json("POST", url, std::string("{}"), std::nullopt, kLimit, &kPayment);
        if (c.refusal == nullptr) {
            expect_doubt(paid);
        } else {
            ASSERT_FALSE(paid.ok());
            EXPECT_EQ(paid.error(), with_url(c.refusal, url));
            // Compared with the read as well as with the table, so that passing kPayment cannot
            // alter a refusal by a single character.
            EXPECT_EQ(paid.error(), read.error());
            EXPECT_EQ(paid.error_kind(), FailureKind::refused);
        }
    }
}

TEST(OkOrApiError, TurnsOnlyObjectErrorMembersIntoFailures) {
    struct Case {
        const char* value;
        bool ok;
        const char* error;
    };
    // The presence of the member decides, not its content: null, an object and even an empty
    // string are failures. Only a string supplies the message, so "" yields an empty one and the
    // others "unknown error". "errors", arrays, the bare string "error" and null pass.
    const Case cases[] = {
        {R"({"error":"down"})", false, "down"},
        {R"({"error":null})", false, "unknown error"},
        {R"({"error":{"why":"x"}})", false, "unknown error"},
        {R"({"error":""})", false, ""},
        {R"({"errors":"x"})", true, ""},
        {R"([{"error":"x"}])", true, ""},
        {R"("error")", true, ""},
        {"null", true, ""},
    };
    for (const Case& c : cases) {
        const CmdResult got = ok_or_api_error(Json::parse(c.value));
        ASSERT_EQ(got.ok(), c.ok) << c.value;
        if (c.ok) {
            // A value that passes comes back unchanged. The `error` column of such rows is not
            // looked at.
            EXPECT_EQ(got.value(), Json::parse(c.value));
        } else {
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

}  // namespace
}  // namespace vesk

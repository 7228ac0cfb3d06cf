// The window's credentials script talks to the host in JSON text; whatever
// that text holds, reading it gives a request or a DOMException name and
// never an exception (it is read inside a GLib callback).
#include <gtest/gtest.h>

#include <string>

#include "app/passkey_messages.hpp"

namespace vesk::app {
namespace {

const std::string kOrigin = "vesk://app";

// A create request as the credentials script sends it, with `extra` members
// (a JSON object's inner text) replacing or adding to the usual ones.
std::string create_with(const std::string& extra) {
    // The text stays open here, without its closing brace, so that extra can follow. A member
    // named in extra then occurs twice in the object, and the tests rely on the later one winning:
    // with "timeout":1 appended, the 60000 above is overridden and the outcome shows 10000.
    std::string base = R"({"op":"create","challenge":"AAECAw","rp":{"id":null,"name":"Vesk Wallet"},)"
                       R"("user":{"id":"AQID","name":"n","displayName":"d"},"algorithms":[-7,-8],)"
                       R"("userVerification":"required","residentKey":"preferred","excludeCredentials":[],"timeout":60000)";
    // The comma is added only when something follows it, since a trailing comma is not valid JSON
    // and would turn the plain request into a malformed one.
    return base + (extra.empty() ? "" : "," + extra) + "}";
}

// Works like create_with, with the same last-one-wins rule. Its single allowed credential is the
// "1" in "get app 1 60000".
std::string get_with(const std::string& extra) {
    std::string base = R"({"op":"get","challenge":"AAECAw","rpId":null,"allowCredentials":["AQID"],)"
                       R"("userVerification":"required","timeout":60000)";
    return base + (extra.empty() ? "" : "," + extra) + "}";
}

// Flattens the nested variants into one line of text that a table can compare. The error must be
// tested first, because std::get throws when the variant holds the other alternative. Only the
// fields printed here are checked: a user name of the wrong type, for instance, is shown to be
// accepted, not what it was read as.
std::string outcome_of(const std::string& text) {
    const auto parsed = parse_passkey_message(text, kOrigin);
    if (const auto* error = std::get_if<webauthn::DomError>(&parsed)) return error->name + ": " + error->message;
    const auto& message = std::get<PasskeyMessage>(parsed);
    if (const auto* create = std::get_if<webauthn::CreateRequest>(&message)) {
        std::string algs;
        // Each number brings its own trailing space, so -7 and -8 followed by the timeout give "-7
        // -8 60000".
        for (int alg : create->algorithms) algs += std::to_string(alg) + " ";
        return "create " + create->rp_id + " " + algs + std::to_string(create->timeout_ms);
    }
    if (const auto* get = std::get_if<webauthn::GetRequest>(&message)) {
        return "get " + get->rp_id + " " + std::to_string(get->allow_ids.size()) + " " + std::to_string(get->timeout_ms);
    }
    // Cancel is what remains after the other three, so a new kind of message needs its own branch
    // or it will be reported as "cancel".
    return std::holds_alternative<AvailableMessage>(message) ? "available" : "cancel";
}

TEST(PasskeyMessages, WellFormedRequestsAreRead) {
    EXPECT_EQ(outcome_of(create_with("")), "create app -7 -8 60000");
    // An empty list with anyAlgorithm true yields -7 alone, not both supported types. The next
    // test shows that anything but a real boolean leaves the list empty and the request refused.
    EXPECT_EQ(outcome_of(create_with(R"("algorithms":[],"anyAlgorithm":true)")), "create app -7 60000");
    EXPECT_EQ(outcome_of(get_with("")), "get app 1 60000");
    EXPECT_EQ(outcome_of(R"({"op":"available"})"), "available");
    EXPECT_EQ(outcome_of(R"({"op":"cancel"})"), "cancel");
}

// Each member given a type the script never sends: a refusal or a default,
// never a throw out of the reader.
TEST(PasskeyMessages, IllTypedMembersNeverThrow) {
    const std::string no_algorithm = "NotSupportedError: none of the requested key types (ES256, EdDSA) is offered";
    const std::string bad_text = "NotSupportedError: the request's text is malformed";
    struct Case {
        const char* what;
        std::string text;
        std::string outcome;
    };
    // Numbers are the delicate rows. In the algorithms list only -8 survives: -7.5 must not be cut
    // to -7, nor the largest unsigned 64-bit value wrap to -1. A timeout of 1 is raised to 10000
    // and 1e300 lowered to 600000, while text in its place gives 60000.
    const Case cases[] = {
        {"anyAlgorithm as text", create_with(R"("algorithms":[],"anyAlgorithm":"yes")"), no_algorithm},
        {"anyAlgorithm as number", create_with(R"("algorithms":[],"anyAlgorithm":1)"), no_algorithm},
        {"anyAlgorithm as null", create_with(R"("algorithms":[],"anyAlgorithm":null)"), no_algorithm},
        {"anyAlgorithm as object", create_with(R"("algorithms":null,"anyAlgorithm":{"a":true})"), no_algorithm},
        {"algorithms of odd kinds", create_with(R"("algorithms":["-7",null,1e300,-7.5,18446744073709551615,-8])"),
         "create app -8 60000"},
        {"timeout as text", create_with(R"("timeout":"soon")"), "create app -7 -8 60000"},
        {"timeout huge", create_with(R"("timeout":1e300)"), "create app -7 -8 600000"},
        {"timeout tiny", create_with(R"("timeout":1)"), "create app -7 -8 10000"},
        {"rp as array", create_with(R"("rp":[1])"), "create app -7 -8 60000"},
        {"rp id as number", create_with(R"("rp":{"id":5})"), "SecurityError: the relying party id is not this page's"},
        {"user as text", create_with(R"("user":"me")"), "NotSupportedError: the request's user id is malformed"},
        {"user name as object", create_with(R"("user":{"id":"AQID","name":{},"displayName":[]})"),
         "create app -7 -8 60000"},
        {"challenge as number", create_with(R"("challenge":12)"), "NotSupportedError: the request's challenge is malformed"},
        {"challenge not base64url", get_with(R"("challenge":"%%%")"),
         "NotSupportedError: the request's challenge is malformed"},
        {"excluded list as text", create_with(R"("excludeCredentials":"AQID")"),
         "NotSupportedError: the request's excluded credential list is malformed"},
        {"allowed list holding numbers", get_with(R"("allowCredentials":[1,2])"),
         "NotSupportedError: the request's allowed credential list is malformed"},
        {"userVerification as bool", get_with(R"("userVerification":true)"), "get app 1 60000"},
        {"op as number", R"({"op":1})", "NotSupportedError: unknown credentials request"},
        {"array, not object", "[1,2]", bad_text},
        {"not JSON", "{\"op\":", bad_text},
        {"invalid UTF-8", "{\"op\":\"get\",\"rpId\":\"\xff\"}", bad_text},
        {"empty", "", bad_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the macro so the comparison can still read it. If the reader throws, it
        // stays empty, both checks fail, and the loop goes on to the remaining rows.
        std::string got;
        EXPECT_NO_THROW(got = outcome_of(c.text));
        EXPECT_EQ(got, c.outcome);
    }
}

TEST(PasskeyMessages, DeepNestingIsRefusedNotRecursedInto) {
    // The brackets balance, so the syntax is valid and only the depth, or the array at the top,
    // can be the reason for refusal.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(outcome_of(deep), "NotSupportedError: the request's text is malformed");
    // Here the nesting sits inside an otherwise good request. A shallow array as rp is accepted in
    // the table above, so this refusal comes from the depth.
    EXPECT_EQ(outcome_of(create_with(R"("rp":)" + std::string(5000, '[') + std::string(5000, ']'))),
              "NotSupportedError: the request's text is malformed");
}

}  // namespace
}  // namespace vesk::app

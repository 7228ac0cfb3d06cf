// One JSON request to a sibling service, one overall time limit, and a fixed
// mapping of every outcome to a CmdResult. The command families reach it
// through HttpClient, so a test can hand them a client that fails the way a
// real exchange can (nothing sent, the answer lost) without a socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// Error bodies (status 400 and above) longer than this count as empty.
inline constexpr std::size_t kErrorBodyCap = 10u * 1024u * 1024u;

/// Success bodies longer than this end the call with an error: what the
/// parser builds from a reply grows with it, and a single unclosed 16 MiB
/// string already costs the parser some 100 MiB (its token, its copy of the
/// raw text and its error message each hold the whole string).
inline constexpr std::size_t kSuccessBodyCap = 16u * 1024u * 1024u;

/// What rides on a request that moves value (a payment, a top-up, a
/// purchase). When such a request went out and its answer did not come, the
/// service may have acted on it: the failure says so instead of
/// "unreachable", and never invites sending it again blindly.
struct AtStake {
    std::string service;  ///< who took the request: "the ledger", "the market"
    std::string value;    ///< what may have happened: "the payment"
    std::string check;    ///< where to look before trying again
};

/// Sends one request on a fresh connection and returns the reply's JSON value,
/// or the error text for its outcome, with its kind:
///   "unsupported method M"                          bad_input: method not GET, POST or DELETE
///   "URL unreachable: why"                          unreachable: the request never left (refused,
///                                                   name not resolved, TLS, bad URL, redirect refused)
///   "URL unreachable: why"                          timeout: it left and no answer came (time limit,
///                                                   reset, empty reply)
///   "STATUS: error"                                 refused: status >= 400 with a JSON object carrying "error"
///   "HTTP STATUS from URL: body"                    refused: any other status >= 400
///   "bad JSON from URL: Failed to read JSON: why"   bad_reply: a success reply that is not JSON
///   "bad JSON from URL: why"                        bad_reply (timeout at the limit): a success reply
///                                                   whose body stopped arriving
///   "bad JSON from URL: reply larger than 16 MiB"   bad_reply: a success body past kSuccessBodyCap
///   the reply's "error" member                      refused: see ok_or_api_error
/// With `at_stake`, every case where the request left and no whole answer of
/// the service's came back (no answer, a success reply cut short or not JSON,
/// a gateway's 502 or 504 without the service's error object) fails instead
/// with outcome_unknown and the text
///   SERVICE " took the request but did not answer (" why "): " VALUE " may have gone through — " CHECK
/// `limit` bounds the whole exchange: connecting, sending and reading. With a
/// body, Content-Type is application/json and the bytes go out unchanged; with a
/// signature, it travels in "X-Sig". Redirects are followed, at most 5; a
/// signed request follows them only to the same scheme, host and port.
/// Error texts quote at most 1 KiB of an error body, and never the parser's
/// excerpt of a success body.
CmdResult http_json(std::string_view method, const std::string& url,
                    const std::optional<std::string>& body,
                    const std::optional<std::string>& signature,
                    std::chrono::milliseconds limit,
                    const AtStake* at_stake = nullptr);

/// One request, as data: http_json's parameters.
struct HttpRequest {
    std::string method;
    std::string url;
    std::optional<std::string> body;
    std::optional<std::string> signature;
    std::chrono::milliseconds limit{};
    const AtStake* at_stake = nullptr;  ///< points at a value that outlives the call
};

/// What sends the command families' requests.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    /// The reply's JSON value or the failure with its kind, as http_json.
    [[nodiscard]] virtual CmdResult request(const HttpRequest& request) const = 0;
};

/// The client that talks to the services through libcurl; the one every command uses.
const HttpClient& system_http_client();

/// A JSON object with an "error" member becomes a failure (its text when it is
/// a string, else "unknown error"); every other value passes through.
CmdResult ok_or_api_error(Json value);

}  // namespace vesk

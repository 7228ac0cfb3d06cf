// A signed write to the ledger daemon: the body is serialised once, those
// bytes are signed, and the same bytes are sent.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

/// The canonical text of a signed body: compact, keys ascending at every level,
/// non-ASCII left as UTF-8.
std::string signed_body_text(const Json& body);

/// POSTs `body` in its canonical text with "X-Sig" = hmac_sig(api_secret, text).
/// The secret never appears in the outcome: should any error text contain it,
/// it is masked; the failure keeps its kind. `at_stake` as for http_json.
CmdResult signed_post(const std::string& url, const Json& body, std::string_view api_secret,
                      std::chrono::milliseconds limit, const AtStake* at_stake = nullptr);

/// The same, sent through `http`.
CmdResult signed_post(const HttpClient& http, const std::string& url, const Json& body, std::string_view api_secret,
                      std::chrono::milliseconds limit, const AtStake* at_stake = nullptr);

}  // namespace vesk

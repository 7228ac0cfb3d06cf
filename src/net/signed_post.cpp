/*
 * Sends a JSON body as a signed POST: the body becomes text once, that text is both signed and
 * sent, and a failure comes back with the secret masked in its error text.
 */
#include "net/signed_post.hpp"

#include "core/json_text.hpp"
#include "net/hmac_sig.hpp"
#include "net/http_json.hpp"

namespace vesk {

namespace {

std::string masked(std::string text, std::string_view secret) {
    // An empty secret would match at every position, and the loop below would insert masks without
    // end.
    if (secret.empty()) return text;
    static constexpr std::string_view kMask = "[secret]";
    // The search resumes after the inserted mask, so a secret such as "secret", which the mask
    // itself contains, is not matched again.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size())) {
        text.replace(at, secret.size(), kMask);
    }
    return text;
}

}  // namespace

std::string signed_body_text(const Json& body) { return compact(body); }

CmdResult signed_post(const std::string& url, const Json& body, std::string_view api_secret,
                      std::chrono::milliseconds limit, const AtStake* at_stake) {
    return signed_post(system_http_client(), url, body, api_secret, limit, at_stake);
}

CmdResult signed_post(const HttpClient& http, const std::string& url, const Json& body, std::string_view api_secret,
                      std::chrono::milliseconds limit, const AtStake* at_stake) {
    const std::string text = signed_body_text(body);
    const std::string signature = hmac_sig(api_secret, text);
    CmdResult reply = http.request({"POST", url, text, signature, limit, at_stake});
    if (!reply) return fail(reply.error_kind(), masked(reply.error(), api_secret));
    return reply;
}

}  // namespace vesk

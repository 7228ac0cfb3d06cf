/*
 * Builds the lookup URL, sends one GET to it and turns the JSON answer into a key pair, or into a
 * failure when either key is absent.
 */
#include "commands/contacts/contacts_keyserver.hpp"

#include "commands/common/identity_files.hpp"
#include "core/text_rules.hpp"
#include "net/http_json.hpp"
#include "net/time_limits.hpp"

namespace vesk {

std::string keyserver_url(const std::string& relay, const std::string& peer) {
    std::string base = relay;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // `peer` goes in unescaped, so the caller must already have limited its characters, as
    // contact_pin_code does with is_handle.
    return base + "/pubkeys/" + peer;
}

Result<PeerKeys> keyserver_keys(const std::string& relay, const std::string& peer, const HttpClient& http) {
    auto answer = http.request({"GET", keyserver_url(relay, peer), std::nullopt, std::nullopt, limits::kContactKeyLookup});
    if (!answer) return answer.failure();
    // A missing or non-string member reads as "", so the one emptiness test covers both.
    PeerKeys keys{string_member(*answer, "x25519_pub"), string_member(*answer, "ed25519_pub")};
    if (keys.x25519_pub.empty() || keys.ed25519_pub.empty()) {
        return fail("keyserver has no keys for " + quoted_literal(peer));
    }
    return keys;
}

}  // namespace vesk

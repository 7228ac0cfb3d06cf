/*
 * Decodes and checks clientDataJSON, and cuts the host name out of an origin. client_data goes
 * from base64url to UTF-8 to JSON, then looks at type, challenge, origin and crossOrigin, stopping
 * at the first failure. The challenge is returned as raw bytes, the form ChallengeStore::consume
 * takes. The origin is extracted but not compared with anything here; enrolment passes it to
 * origin_host and hashes the result.
 */
#include "passkey/client_data.hpp"

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "net/json_parse.hpp"
#include "passkey/b64url.hpp"

namespace vesk {

namespace {

// Valid text survives the lossy conversion unchanged, while a replaced sequence makes the two
// differ.
bool valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

}  // namespace

Result<ClientData> client_data(std::string_view encoded, std::string_view wanted_type) {
    auto raw = b64url_decode(encoded);
    if (!raw) return fail(raw.error());
    if (!valid_utf8(*raw)) return fail("clientDataJSON: not utf8");
    auto read = parse_json_explained(*raw);
    if (!read) return fail("clientDataJSON: " + read.error());
    Json parsed = std::move(*read);
    std::string type;
    if (parsed.is_object()) {
        if (auto it = parsed.find("type"); it != parsed.end() && it->is_string()) type = it->get<std::string>();
    }
    if (type != wanted_type) {
        return fail("clientDataJSON.type = " + quoted_literal(type) + ", expected " + quoted_literal(wanted_type));
    }
    const auto challenge = parsed.find("challenge");
    if (challenge == parsed.end() || !challenge->is_string()) return fail("clientDataJSON: no challenge");
    auto challenge_bytes = b64url_decode(challenge->get<std::string>());
    if (!challenge_bytes) return fail(challenge_bytes.error());
    const auto origin = parsed.find("origin");
    if (origin == parsed.end() || !origin->is_string()) return fail("clientDataJSON: no origin");
    // An absent or non-boolean crossOrigin passes; a literal true is refused.
    if (const auto cross = parsed.find("crossOrigin"); cross != parsed.end() && cross->is_boolean() && cross->get<bool>()) {
        return fail("clientDataJSON: crossOrigin assertion refused");
    }
    return ClientData{std::move(challenge_bytes).value(), origin->get<std::string>()};
}

Result<std::string> origin_host(std::string_view origin) {
    const auto scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos) return fail("origin " + quoted_literal(origin) + ": no scheme");
    std::string_view rest = origin.substr(scheme_end + 3);
    if (const auto further = rest.find("://"); further != std::string_view::npos) rest = rest.substr(0, further);
    std::string_view host = rest.substr(0, rest.find('/'));
    host = host.substr(0, host.find(':'));
    if (host.empty()) return fail("origin " + quoted_literal(origin) + ": no host");
    return std::string(host);
}

}  // namespace vesk

/*
 * Turns the credentials script's JSON text into typed requests, and finished exchanges or errors
 * back into JSON replies. Incoming text passes from parse_passkey_message to read_message, which
 * picks a reader by the "op" member; create and get requests both settle origin, challenge and
 * relying-party id in read_scope before their own options. Failures travel as returned DomError
 * values, and the first one ends the reading, so a partly filled request does not leave its
 * reader. The functions share no mutable state, so calls do not depend on one another.
 */
#include "app/passkey_messages.hpp"

#include <algorithm>

#include "core/json_text.hpp"
#include "passkey/b64url.hpp"
#include "passkey/cbor.hpp"
#include "passkey/client_data.hpp"

namespace vesk::app {

namespace {

using webauthn::Bytes;
using webauthn::DomError;

constexpr int kDefaultTimeoutMs = 60000;
constexpr int kShortestTimeoutMs = 10000;
constexpr int kLongestTimeoutMs = 600000;
// Counted in decoded bytes, not base64url characters; WebAuthn sets the same limit for a user
// handle.
constexpr std::size_t kLongestUserId = 64;

DomError refusal(std::string name, std::string message) { return DomError{std::move(name), std::move(message)}; }

// The word passed in is spliced into a fixed sentence: "user id" gives "the request's user id is
// malformed". Callers pass literals, so the page's own input is not echoed back.
DomError malformed(std::string_view what) {
    return refusal("NotSupportedError", "the request's " + std::string(what) + " is malformed");
}

// The length is passed explicitly because the bytes are binary and may hold zeros, which would end
// a C string early.
std::string b64u(const Bytes& bytes) {
    return b64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A missing member, a non-string and undecodable text all give nullopt, so callers cannot tell
// them apart and treat the member as malformed.
std::optional<Bytes> bytes_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    auto decoded = b64url_decode(it->get<std::string>());
    if (!decoded) return std::nullopt;
    return Bytes(decoded.value().begin(), decoded.value().end());
}

// The fallback replaces a missing or non-string member only; a string that is present but empty is
// returned as it is.
std::string text_member(const Json& object, const char* key, std::string fallback = "") {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// True only for the JSON value true: any other value, or none, is false.
bool bool_member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Absence and damage differ here: a missing key gives an empty list, while a non-array, null
// included, gives nullopt. One bad entry rejects the whole list, since skipping it would quietly
// change which credentials the request names.
std::optional<std::vector<Bytes>> id_list(const Json& object, const char* key) {
    std::vector<Bytes> ids;
    auto it = object.find(key);
    if (it == object.end()) return ids;
    if (!it->is_array()) return std::nullopt;
    for (const auto& item : *it) {
        if (!item.is_string()) return std::nullopt;
        auto decoded = b64url_decode(item.get<std::string>());
        if (!decoded) return std::nullopt;
        ids.emplace_back(decoded.value().begin(), decoded.value().end());
    }
    return ids;
}

int timeout_of(const Json& object) {
    auto it = object.find("timeout");
    if (it == object.end() || !it->is_number() || it->get<double>() <= 0) return kDefaultTimeoutMs;
    const double ms = it->get<double>();
    // Clamped while still a double, because converting a double outside int's range is undefined.
    // A timeout of 5000 becomes 10000 and 1e12 becomes 600000; zero and negative values have
    // already taken the default above.
    return static_cast<int>(std::clamp(ms, double{kShortestTimeoutMs}, double{kLongestTimeoutMs}));
}

std::string uv_of(const Json& object) {
    std::string uv = text_member(object, "userVerification", "preferred");
    // Unknown values are ignored, as a browser ignores an unknown enum string.
    return uv == "required" || uv == "discouraged" ? uv : "preferred";
}

// The relying-party id the page names must be its own host (the page origin
// has no parent domain worth sharing credentials with); none means that host.
std::variant<std::string, DomError> rp_id_of(const Json& object, const char* key, std::string_view origin) {
    auto host = origin_host(origin);
    if (!host) return refusal("SecurityError", "this page has no host to scope passkeys to");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return host.value();
    // The match is exact, with no parent-domain or suffix rule. Null counted as absent above, but
    // any other non-string is refused here instead of falling back to the host.
    if (!it->is_string() || it->get<std::string>() != host.value()) {
        return refusal("SecurityError", "the relying party id is not this page's");
    }
    return host.value();
}

// What every request carries: the origin (the caller's, never the page's),
// the challenge and the relying-party id.
template <class Request>
std::optional<DomError> read_scope(const Json& message, const Json& rp_holder, const char* rp_key,
                                   std::string_view origin, Request& request) {
    // Copied into the request, which outlives this call and is handed to a worker thread, whereas
    // the view is only borrowed from the caller.
    request.origin = std::string(origin);
    auto challenge = bytes_member(message, "challenge");
    if (!challenge) return malformed("challenge");
    request.challenge = std::move(*challenge);
    auto rp_id = rp_id_of(rp_holder, rp_key, origin);
    if (auto* error = std::get_if<DomError>(&rp_id)) return *error;
    request.rp_id = std::get<std::string>(rp_id);
    return std::nullopt;
}

std::variant<PasskeyMessage, DomError> read_create(const Json& message, std::string_view origin) {
    webauthn::CreateRequest request;
    // A missing or non-object "rp" reads as an empty object, so the id falls back to the page's
    // host and the name to an empty string. The const reference keeps the temporary alive to the
    // end of the function.
    const Json& rp = message.contains("rp") && message["rp"].is_object() ? message["rp"] : Json::object();
    if (auto error = read_scope(message, rp, "id", origin, request)) return *error;
    request.rp_name = text_member(rp, "name");

    const Json& user = message.contains("user") && message["user"].is_object() ? message["user"] : Json::object();
    auto user_id = bytes_member(user, "id");
    // A missing "user" ends here too, because the empty object standing in for it has no id.
    if (!user_id || user_id->empty() || user_id->size() > kLongestUserId) return malformed("user id");
    request.user_id = std::move(*user_id);
    request.user_name = text_member(user, "name");
    request.user_display_name = text_member(user, "displayName");

    // The page's order of preference, kept to the two key types the gate
    // verifies; an empty list means the default (ES256).
    auto algs = message.find("algorithms");
    if (algs != message.end() && algs->is_array()) {
        for (const auto& alg : *algs) {
            if (!alg.is_number_integer()) continue;
            const int id = alg.get<int>();
            // The search drops repeats while keeping the first position, so [-7, -257, -8, -7]
            // becomes [-7, -8].
            if ((id == -7 || id == -8) && std::find(request.algorithms.begin(), request.algorithms.end(), id) ==
                                              request.algorithms.end()) {
                request.algorithms.push_back(id);
            }
        }
    }
    const bool any = bool_member(message, "anyAlgorithm");
    // ES256 (-7) is filled in only when the message sets anyAlgorithm to true. Without that flag,
    // an absent list, an empty one or one such as [-257] is refused just below.
    if (request.algorithms.empty() && any) request.algorithms.push_back(-7);
    if (request.algorithms.empty()) {
        return refusal("NotSupportedError", "none of the requested key types (ES256, EdDSA) is offered");
    }

    request.user_verification = uv_of(message);
    const std::string rk = text_member(message, "residentKey", "discouraged");
    // A missing or unknown value becomes "discouraged", unlike user verification, which falls back
    // to "preferred".
    request.resident_key = rk == "required" || rk == "preferred" ? rk : "discouraged";
    auto excluded = id_list(message, "excludeCredentials");
    if (!excluded) return malformed("excluded credential list");
    request.exclude_ids = std::move(*excluded);
    request.timeout_ms = timeout_of(message);
    return PasskeyMessage(std::move(request));
}

std::variant<PasskeyMessage, DomError> read_get(const Json& message, std::string_view origin) {
    webauthn::GetRequest request;
    // In a get request "rpId" sits on the message itself, not in a nested object, so the message
    // is passed in both roles.
    if (auto error = read_scope(message, message, "rpId", origin, request)) return *error;
    auto allowed = id_list(message, "allowCredentials");
    if (!allowed) return malformed("allowed credential list");
    request.allow_ids = std::move(*allowed);
    request.user_verification = uv_of(message);
    request.timeout_ms = timeout_of(message);
    return PasskeyMessage(std::move(request));
}

// The authenticator data inside an attestation object, for the page's
// getAuthenticatorData(); empty when the object does not hold one.
std::string authenticator_data_of(const Bytes& attestation_object) {
    const std::string_view bytes(reinterpret_cast<const char*>(attestation_object.data()), attestation_object.size());
    auto read = cbor_read(bytes, 0, 0);
    // An unreadable object yields an empty string and not an error, so the reply still goes out
    // with the attestation object itself.
    if (!read || read.value().item.kind != Cbor::Kind::Map) return {};
    const Cbor* auth_data = cbor_map_text(read.value().item.pairs, "authData");
    if (auth_data == nullptr) return {};
    auto data = cbor_as_bytes(*auth_data);
    return data ? b64url_encode(data.value()) : std::string();
}

std::string ok_reply(Json value) { return compact(Json{{"ok", true}, {"value", std::move(value)}}); }

}  // namespace

std::optional<std::string> origin_of_uri(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    const auto host_start = scheme_end + 3;
    const auto host_end = uri.find_first_of("/?#", host_start);
    const std::string_view origin = uri.substr(0, host_end);
    if (origin.size() == host_start) return std::nullopt;
    return std::string(origin);
}

namespace {

std::variant<PasskeyMessage, DomError> read_message(std::string_view text, std::string_view origin) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return malformed("text");
    const Json& message = *parsed;
    // A missing or non-string "op" reads as empty text and falls through to the refusal at the
    // end. The first two operations carry no options, so neither the origin nor other members are
    // looked at for them.
    const std::string op = text_member(message, "op");
    if (op == "available") return PasskeyMessage(AvailableMessage{});
    if (op == "cancel") return PasskeyMessage(CancelMessage{});
    if (op == "create") return read_create(message, origin);
    if (op == "get") return read_get(message, origin);
    return refusal("NotSupportedError", "unknown credentials request");
}

}  // namespace

// Being noexcept, it would end the process if an exception got past the handler below.
std::variant<PasskeyMessage, DomError> parse_passkey_message(std::string_view text, std::string_view origin) noexcept {
    // The readers above check every type they take; this is the backstop that
    // keeps a reader missed in review from throwing into a GLib callback.
    try {
        return read_message(text, origin);
    } catch (const std::exception&) {
        return malformed("text");
    }
}

// The authenticator data is not a field of the result; it is dug out of the attestation object,
// and is an empty string when that fails.
std::string passkey_reply(const webauthn::CreateResult& made) {
    return ok_reply({{"rawId", b64u(made.raw_id)},
                     {"clientDataJSON", b64u(made.client_data_json)},
                     {"attestationObject", b64u(made.attestation_object)},
                     {"authenticatorData", authenticator_data_of(made.attestation_object)},
                     {"algorithm", made.algorithm}});
}

// An empty user handle goes out as JSON null, so the script can tell "no handle" from a handle
// with content.
std::string passkey_reply(const webauthn::GetResult& got) {
    return ok_reply({{"rawId", b64u(got.raw_id)},
                     {"clientDataJSON", b64u(got.client_data_json)},
                     {"authenticatorData", b64u(got.authenticator_data)},
                     {"signature", b64u(got.signature)},
                     {"userHandle", got.user_handle.empty() ? Json(nullptr) : Json(b64u(got.user_handle))}});
}

std::string passkey_reply(bool available) { return ok_reply(available); }

// Carries no "value" member; the script has to look at "ok" first.
std::string passkey_refusal(const DomError& error) {
    return compact(Json{{"ok", false}, {"name", error.name}, {"message", error.message}});
}

}  // namespace vesk::app

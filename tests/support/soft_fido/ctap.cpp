// The soft key's CTAP2 commands: GetInfo, MakeCredential, GetAssertion and
// ClientPIN (protocol one).
#include <algorithm>
#include <optional>

#include <openssl/crypto.h>
#include <sodium.h>

#include "core/codec.hpp"
#include "passkey/cbor.hpp"
#include "soft_fido/state.hpp"

namespace vesk::soft_fido {

namespace {

using test::cbor_array;
using test::cbor_bytes;
using test::cbor_head_bytes;
using test::cbor_int;
using test::cbor_map;
using test::cbor_text;

// CTAP status codes.
constexpr std::uint8_t kOk = 0x00, kInvalidParameter = 0x02, kCborUnexpectedType = 0x11, kInvalidCbor = 0x12,
                       kMissingParameter = 0x14, kCredentialExcluded = 0x19, kUnsupportedAlgorithm = 0x26,
                       kUnsupportedOption = 0x2B, kNoCredentials = 0x2E, kPinInvalid = 0x31, kPinBlocked = 0x32,
                       kPinAuthInvalid = 0x33, kPinAuthBlocked = 0x34, kPinNotSet = 0x35, kPinRequired = 0x36,
                       kInvalidCommand = 0x01;
// Flag bits of the authenticator data: user present, user verified, attested credential data
// included. A verified creation carries all three, 0x45.
constexpr unsigned kUp = 0x01, kUv = 0x04, kAt = 0x40;

const std::string kAaguid = "soft-fido-test-k";  // 16 bytes

// CBOR writes false and true as the single bytes 0xf4 and 0xf5, simple values 20 and 21; `option`
// tests for the same 21.
std::string cbor_bool(bool v) { return std::string(1, static_cast<char>(v ? 0xf5 : 0xf4)); }

// A command's parameter map with its integer labels. The pointers `at` returns lead into `map`, so
// they last only as long as this object; whatever a deferred reply needs has to be copied out.
struct Request {
    Cbor map;
    std::uint8_t error = kOk;

    [[nodiscard]] const Cbor* at(std::int64_t label) const { return cbor_map_int(map.pairs, label); }
    // Absence is an error only for a required field, while a wrong type sets `error` either way. A
    // later successful read doesn't clear it, so one check after several reads is enough.
    std::optional<std::string> bytes(std::int64_t label, bool required) {
        const Cbor* item = at(label);
        if (item == nullptr) {
            if (required) error = kMissingParameter;
            return std::nullopt;
        }
        if (item->kind != Cbor::Kind::Bytes) {
            error = kCborUnexpectedType;
            return std::nullopt;
        }
        return item->data;
    }
};

std::optional<Request> parse(const std::string& body, std::uint8_t& status) {
    auto read = cbor_read(body, 0, 0);
    // The body must be exactly one CBOR item; trailing bytes are refused as invalid CBOR.
    if (!read || read->next != body.size()) {
        status = kInvalidCbor;
        return std::nullopt;
    }
    if (read->item.kind != Cbor::Kind::Map) {
        status = kCborUnexpectedType;
        return std::nullopt;
    }
    return Request{read->item};
}

// Returns nothing when the option is absent or isn't a simple value, so each caller picks its own
// default: false for "uv" and "rk", true for "up".
std::optional<bool> option(const Cbor* options, const char* name) {
    if (options == nullptr || options->kind != Cbor::Kind::Map) return std::nullopt;
    const Cbor* v = cbor_map_text(options->pairs, name);
    if (v == nullptr || v->kind != Cbor::Kind::Simple) return std::nullopt;
    return v->number == 21;
}

// A missing key and a value of the wrong type both come back as an empty string, which
// `make_credential` treats as a missing parameter for the RP id.
std::string text_of(const Cbor* map, const char* key) {
    if (map == nullptr || map->kind != Cbor::Kind::Map) return {};
    const Cbor* v = cbor_map_text(map->pairs, key);
    return v != nullptr && v->kind == Cbor::Kind::Text ? v->data : std::string();
}

std::string bytes_of(const Cbor& map, const char* key) {
    if (map.kind != Cbor::Kind::Map) return {};
    const Cbor* v = cbor_map_text(map.pairs, key);
    return v != nullptr && v->kind == Cbor::Kind::Bytes ? v->data : std::string();
}

/// The credential ids a list of {"id", "type"} descriptors names.
std::vector<std::string> descriptor_ids(const Cbor* list) {
    std::vector<std::string> out;
    if (list == nullptr || list->kind != Cbor::Kind::Array) return out;
    // A descriptor without a usable id still adds an empty string. The list therefore stays
    // non-empty, and `get_assertion` doesn't mistake it for a request without an allow list.
    for (const Cbor& d : list->items) out.push_back(bytes_of(d, "id"));
    return out;
}

/// Whether the request proves user verification: a valid PIN token MAC, or
/// the key's own check. Sets `status` when the request must be refused.
bool verified(SoftKey::State& s, Request& r, std::int64_t auth_label, std::int64_t protocol_label,
              const std::string& client_hash, bool uv_option, bool pin_needed_without_uv, std::uint8_t& status) {
    // A PIN MAC takes precedence: when one is given, the "uv" option is not looked at, and a bad
    // MAC refuses the request instead of falling back to the key's own check.
    auto pin_auth = r.bytes(auth_label, false);
    if (pin_auth) {
        const Cbor* protocol = r.at(protocol_label);
        auto proto = protocol != nullptr ? cbor_as_int(*protocol) : Result<std::int64_t>(fail("none"));
        if (!proto || *proto != 1) {
            status = kInvalidParameter;
            return false;
        }
        // Protocol one sends only the first 16 bytes of HMAC-SHA-256 over the client data hash,
        // keyed with the token from `client_pin`. With no token held, the request is refused
        // before any comparison.
        if (s.pin_token.empty() || hmac_sha256(s.pin_token, client_hash).substr(0, 16) != *pin_auth) {
            status = kPinAuthInvalid;
            return false;
        }
        return true;
    }
    if (uv_option) {
        if (!s.config.builtin_uv) status = kUnsupportedOption;
        return s.config.builtin_uv;
    }
    // False with `status` untouched means the request may go on unverified, so callers must check
    // `status` and not just the result. Creation asks for this PIN rule; an assertion doesn't, and
    // goes on without the user-verified flag.
    if (pin_needed_without_uv && s.config.pin) status = kPinRequired;
    return false;
}

std::string auth_flags_data(const StoredCredential& c, unsigned flags, std::uint32_t counter) {
    return c.key->auth_data(c.rp_id, flags, counter);
}

CtapOutcome get_info(const SoftKey::State& s) {
    // The map head states its entry count up front, so it must match the pairs appended below:
    // "rk", "up" and "clientPin" make 3, "uv" makes 4. The names go in CTAP2's canonical order,
    // shorter first and then bytewise.
    std::string options = cbor_head_bytes(5, s.config.builtin_uv ? 4 : 3);
    options += cbor_text("rk") + cbor_bool(true) + cbor_text("up") + cbor_bool(true);
    if (s.config.builtin_uv) options += cbor_text("uv") + cbor_bool(true);
    options += cbor_text("clientPin") + cbor_bool(s.config.pin.has_value());
    std::string algorithms = cbor_head_bytes(4, s.config.algorithms.size());
    for (int alg : s.config.algorithms)
        algorithms += cbor_map({{cbor_text("alg"), cbor_int(alg)}, {cbor_text("type"), cbor_text("public-key")}});
    // Six entries, under labels 1, 3, 4, 5, 6 and 0x0a in ascending order; adding one means
    // raising the count in the head too.
    std::string body = cbor_head_bytes(5, 6) + cbor_int(1) + cbor_array({cbor_text("FIDO_2_0")}) + cbor_int(3) +
                       cbor_bytes(kAaguid) + cbor_int(4) + options + cbor_int(5) + cbor_int(1200) + cbor_int(6) +
                       cbor_array({cbor_int(1)}) + cbor_int(0x0a) + algorithms;
    return {status_only(kOk) + body, {}};
}

// Checks everything first and leaves the state change to `finish`. A refusal found here is
// returned as reply bytes with no function; otherwise the bytes are empty and the function
// produces the reply when it is run.
CtapOutcome make_credential(SoftKey::State& s, const std::string& body) {
    std::uint8_t status = kOk;
    auto r = parse(body, status);
    if (!r) return {status_only(status), {}};
    auto client_hash = r->bytes(1, true);
    const Cbor* rp = r->at(2);
    const Cbor* user = r->at(3);
    const Cbor* params = r->at(4);
    // Must come before `client_hash` is dereferenced: a missing or mistyped hash leaves it empty
    // and sets `error`.
    if (r->error != kOk) return {status_only(r->error), {}};
    if (rp == nullptr || user == nullptr || params == nullptr) return {status_only(kMissingParameter), {}};
    if (params->kind != Cbor::Kind::Array || client_hash->size() != 32) return {status_only(kInvalidParameter), {}};
    const std::string rp_id = text_of(rp, "id");
    const std::string user_id = bytes_of(*user, "id");
    if (rp_id.empty() || user_id.empty()) return {status_only(kMissingParameter), {}};

    // The request's order decides, not the key's. If the key supports only -7 and the request
    // lists -8 then -7, the first entry is passed over and -7 is taken. Zero stands for no match.
    int alg = 0;
    for (const Cbor& p : params->items) {
        if (p.kind != Cbor::Kind::Map || text_of(&p, "type") != "public-key") continue;
        const Cbor* a = cbor_map_text(p.pairs, "alg");
        auto value = a != nullptr ? cbor_as_int(*a) : Result<std::int64_t>(fail("none"));
        if (value && std::find(s.config.algorithms.begin(), s.config.algorithms.end(), *value) != s.config.algorithms.end()) {
            alg = static_cast<int>(*value);
            break;
        }
    }
    if (alg == 0) return {status_only(kUnsupportedAlgorithm), {}};

    const Cbor* options = r->at(7);
    const bool uv = verified(s, *r, 8, 9, *client_hash, option(options, "uv").value_or(false), true, status);
    if (status != kOk) return {status_only(status), {}};
    const bool resident = option(options, "rk").value_or(false);

    // A match needs both the same RP and the same id. It is only noted here; `finish` reports it,
    // so an excluded request reaches the same deferred stage as one that makes a credential.
    bool excluded = false;
    for (const std::string& id : descriptor_ids(r->at(5)))
        for (const StoredCredential& c : s.credentials)
            if (c.rp_id == rp_id && c.key->raw_id() == id) excluded = true;

    std::string hash = *client_hash;
    // The request is gone by the time this runs, so its values are captured by copy. The key's
    // state is captured by reference and must outlive the returned outcome.
    auto finish = [&s, excluded, rp_id, user_id, resident, alg, uv, hash]() -> std::string {
        if (excluded) return status_only(kCredentialExcluded);
        StoredCredential c{rp_id, user_id, resident,
                           std::make_unique<test::SoftAuthenticator>(alg == -7 ? test::SoftAlg::Es256 : test::SoftAlg::Ed25519)};
        // The counter rises before use, and these exact bytes are both signed and returned.
        // Building them a second time would raise the counter again and break the signature.
        const std::string data = auth_flags_data(c, kUp | (uv ? kUv : 0u) | kAt, ++s.counter);
        const std::string statement =
            cbor_map({{cbor_text("alg"), cbor_int(alg)}, {cbor_text("sig"), cbor_bytes(c.key->sign(data + hash))}});
        // The move comes last because the data and the statement above still use the credential's
        // key. The statement is self-attestation: the new key signs it, and no certificate is
        // included.
        s.credentials.push_back(std::move(c));
        return status_only(kOk) +
               cbor_map({{cbor_int(1), cbor_text("packed")}, {cbor_int(2), cbor_bytes(data)}, {cbor_int(3), statement}});
    };
    return {{}, finish};
}

// The labels differ from creation: the RP is a plain text id under 1, the hash is under 2, the
// allow list under 3 and the options under 5.
CtapOutcome get_assertion(SoftKey::State& s, const std::string& body) {
    std::uint8_t status = kOk;
    auto r = parse(body, status);
    if (!r) return {status_only(status), {}};
    const Cbor* rp = r->at(1);
    auto client_hash = r->bytes(2, true);
    if (r->error != kOk) return {status_only(r->error), {}};
    if (rp == nullptr || rp->kind != Cbor::Kind::Text) return {status_only(kMissingParameter), {}};
    if (client_hash->size() != 32) return {status_only(kInvalidParameter), {}};
    const std::string rp_id = rp->data;

    const Cbor* options = r->at(5);
    const bool uv = verified(s, *r, 6, 7, *client_hash, option(options, "uv").value_or(false), false, status);
    if (status != kOk) return {status_only(status), {}};
    const bool up = option(options, "up").value_or(true);

    const std::vector<std::string> allowed = descriptor_ids(r->at(3));
    const StoredCredential* chosen = nullptr;
    for (const StoredCredential& c : s.credentials) {
        if (c.rp_id != rp_id) continue;
        // Without an allow list only resident credentials qualify; with one, non-resident
        // credentials can be found by id too. The first match in stored order wins, and the reply
        // doesn't say whether others matched.
        const bool listed = allowed.empty() ? c.resident
                                            : std::find(allowed.begin(), allowed.end(), c.key->raw_id()) != allowed.end();
        if (listed) {
            chosen = &c;
            break;
        }
    }
    if (chosen == nullptr) return {status_only(kNoCredentials), {}};

    std::string hash = *client_hash;
    // `chosen` points into `s.credentials`, so that vector must not change before this runs;
    // adding a credential may move its elements.
    auto finish = [&s, chosen, uv, up, hash]() -> std::string {
        const std::string data = auth_flags_data(*chosen, (up ? kUp : 0u) | (uv ? kUv : 0u), ++s.counter);
        std::string credential =
            cbor_map({{cbor_text("id"), cbor_bytes(chosen->key->raw_id())}, {cbor_text("type"), cbor_text("public-key")}});
        // A resident credential adds a fourth entry, the user id, so the head says 4 for it and 3
        // otherwise.
        std::string out = cbor_head_bytes(5, chosen->resident ? 4 : 3) + cbor_int(1) + credential + cbor_int(2) +
                          cbor_bytes(data) + cbor_int(3) + cbor_bytes(chosen->key->sign(data + hash));
        if (chosen->resident) out += cbor_int(4) + cbor_map({{cbor_text("id"), cbor_bytes(chosen->user_id)}});
        return status_only(kOk) + out;
    };
    // A request with "up" false needs no user presence, so it is answered at once, with the
    // present flag clear. The counter still rises.
    if (!up) return {finish(), {}};
    return {{}, finish};
}

CtapOutcome client_pin(SoftKey::State& s, const std::string& body) {
    std::uint8_t status = kOk;
    auto r = parse(body, status);
    if (!r) return {status_only(status), {}};
    const Cbor* sub_item = r->at(2);
    auto sub = sub_item != nullptr ? cbor_as_int(*sub_item) : Result<std::int64_t>(fail("none"));
    if (!sub) return {status_only(kMissingParameter), {}};
    switch (*sub) {
    case 1:  // getRetries
        return {status_only(kOk) + cbor_map({{cbor_int(3), cbor_int(s.retries)}}), {}};
    case 2:  // getKeyAgreement
        return {status_only(kOk) + cbor_map({{cbor_int(1), s.agreement->cose_key()}}), {}};
    case 5: {  // getPinToken
        // These refusals come before the retry count is touched, so asking again while blocked
        // costs no further retry.
        if (!s.config.pin) return {status_only(kPinNotSet), {}};
        if (s.retries <= 0) return {status_only(kPinBlocked), {}};
        if (s.wrong_in_a_row >= 3) return {status_only(kPinAuthBlocked), {}};
        const Cbor* peer = r->at(3);
        auto hash_enc = r->bytes(6, true);
        if (peer == nullptr || !hash_enc || peer->kind != Cbor::Kind::Map) return {status_only(kMissingParameter), {}};
        const Cbor* x = cbor_map_int(peer->pairs, -2);
        const Cbor* y = cbor_map_int(peer->pairs, -3);
        // Labels -2 and -3 are the x and y coordinates of the platform's COSE key. Without both
        // there is no shared secret, and the request fails before a retry is spent.
        auto shared = (x != nullptr && y != nullptr) ? s.agreement->shared_secret(x->data, y->data) : std::nullopt;
        if (!shared) return {status_only(kInvalidParameter), {}};
        // The retry is spent before the PIN is compared, and a correct PIN restores the full count
        // below. Starting from 8, three wrong PINs leave 5, and the third answers kPinAuthBlocked.
        --s.retries;
        auto pin_hash = aes256_cbc(*shared, *hash_enc, false);
        // The platform sends the first 16 bytes of the PIN's SHA-256, encrypted under the shared
        // secret, and never the PIN itself.
        if (!pin_hash || *pin_hash != sha256(*s.config.pin).substr(0, 16)) {
            // A wrong PIN replaces the agreement key, so the platform must fetch the new one
            // before trying again; a secret derived from the old key no longer matches.
            s.agreement = std::make_unique<KeyAgreement>();
            ++s.wrong_in_a_row;
            // Running out of retries outranks three wrong in a row: if the third wrong PIN also
            // spends the last retry, the answer is kPinBlocked.
            if (s.retries <= 0) return {status_only(kPinBlocked), {}};
            if (s.wrong_in_a_row >= 3) return {status_only(kPinAuthBlocked), {}};
            return {status_only(kPinInvalid), {}};
        }
        s.retries = s.config.pin_retries;
        s.wrong_in_a_row = 0;
        // Each correct PIN makes a new random token, so MACs made with the previous one stop
        // verifying. Its 32 bytes are two whole AES blocks.
        s.pin_token.assign(32, '\0');
        randombytes_buf(s.pin_token.data(), s.pin_token.size());
        auto token_enc = aes256_cbc(*shared, s.pin_token, true);
        OPENSSL_cleanse(shared->data(), shared->size());
        return {status_only(kOk) + cbor_map({{cbor_int(2), cbor_bytes(*token_enc)}}), {}};
    }
    // Setting or changing a PIN isn't offered; the PIN comes from the configuration alone.
    default:
        return {status_only(kInvalidParameter), {}};
    }
}

}  // namespace

// The first byte selects the command and the rest is its CBOR body. GetInfo takes no parameters,
// so any body sent with it is ignored.
CtapOutcome run_ctap(SoftKey::State& s, const std::string& message) {
    if (message.empty()) return {status_only(kInvalidCommand), {}};
    const std::string body = message.substr(1);
    switch (static_cast<std::uint8_t>(message[0])) {
    case 0x01:
        return make_credential(s, body);
    case 0x02:
        return get_assertion(s, body);
    case 0x04:
        return get_info(s);
    case 0x06:
        return client_pin(s, body);
    default:
        return {status_only(kInvalidCommand), {}};
    }
}

}  // namespace vesk::soft_fido

// navigator.credentials.create/get as FIDO2 exchanges through libfido2.
#include "webauthn/webauthn_client.hpp"

#include <algorithm>
#include <memory>

#include <fido.h>

#include "webauthn/attestation.hpp"
#include "webauthn/fido_errors.hpp"
#include "webauthn/fido_exchange.hpp"

namespace vesk::webauthn {

namespace {

// The key types the host's gate can check.
constexpr int kEs256 = COSE_ES256;  // -7
constexpr int kEdDsa = COSE_EDDSA;  // -8

bool supported(int alg) { return alg == kEs256 || alg == kEdDsa; }

// Lets unique_ptr own the C object. The library's free function takes the address of a pointer,
// here that of the local parameter.
struct CredFree {
    void operator()(fido_cred_t* c) const { fido_cred_free(&c); }
};
struct AssertFree {
    void operator()(fido_assert_t* a) const { fido_assert_free(&a); }
};

Bytes copy_out(const unsigned char* ptr, std::size_t len) {
    return ptr == nullptr ? Bytes() : Bytes(ptr, ptr + len);
}

/// The page's key types we can serve, in its order; an empty list means ES256.
std::vector<int> wanted_algorithms(const std::vector<int>& asked) {
    // Only an empty request gets the default. A list with nothing but unsupported types yields an
    // empty result, which make_credential reports as an error.
    if (asked.empty()) return {kEs256};
    std::vector<int> out;
    // Drops unsupported types and repeats but keeps the order: -257, -8, -7, -8 becomes -8, -7.
    for (int alg : asked)
        if (supported(alg) && std::find(out.begin(), out.end(), alg) == out.end()) out.push_back(alg);
    return out;
}

/// The page's types narrowed to what the key lists (when it lists any).
std::vector<int> usable_algorithms(const std::vector<int>& wanted, const std::vector<int>& key_has) {
    // An empty list means the key did not say, not that it supports nothing, so every wanted type
    // stays in play.
    if (key_has.empty()) return wanted;
    std::vector<int> out;
    for (int alg : wanted)
        if (std::find(key_has.begin(), key_has.end(), alg) != key_has.end()) out.push_back(alg);
    return out;
}

/// The origin's host: after "://", before any path and port.
std::string origin_host(const std::string& origin) {
    const auto scheme_end = origin.find("://");
    if (scheme_end == std::string::npos) return {};
    std::string rest = origin.substr(scheme_end + 3);
    // When there is no slash or colon, find returns npos and substr keeps the whole string.
    rest = rest.substr(0, rest.find('/'));
    return rest.substr(0, rest.find(':'));
}

/// A page may name its own host or a parent domain of it as the relying
/// party, never another site's.
bool rp_id_fits_origin(const std::string& rp_id, const std::string& origin) {
    const std::string host = origin_host(origin);
    if (rp_id.empty() || host.empty()) return false;
    if (host == rp_id) return true;
    // The dot check keeps the match on a label boundary. For the id example.com, login.example.com
    // passes because the character before the suffix is a dot, while notexample.com has a "t"
    // there and fails.
    return host.size() > rp_id.size() + 1 && host.compare(host.size() - rp_id.size(), rp_id.size(), rp_id) == 0 &&
           host[host.size() - rp_id.size() - 1] == '.';
}

// Both operations run these checks before opening a key, so a bad request fails without the user
// being asked for anything.
std::optional<DomError> check_common(const std::string& origin, const std::string& rp_id, const Bytes& challenge) {
    if (!rp_id_fits_origin(rp_id, origin))
        return DomError{"SecurityError", "The relying-party id does not belong to this page."};
    if (challenge.size() < 16) return DomError{"TypeError", "The challenge is too short."};
    return std::nullopt;
}

}  // namespace

// Checks the request, opens one key, then tries the usable algorithms in turn until a credential
// is made. The exchange closes the key on every return path after it is constructed.
Outcome<CreateResult> make_credential(const CreateRequest& request, DeviceSource& devices, PinPrompt& pin,
                                      const CancelFlag& cancel) {
    if (auto bad = check_common(request.origin, request.rp_id, request.challenge)) return *bad;
    if (request.user_id.empty() || request.user_id.size() > 64)
        return DomError{"TypeError", "The user handle must hold 1 to 64 bytes."};
    const std::vector<int> wanted = wanted_algorithms(request.algorithms);
    if (wanted.empty()) return DomError{"NotSupportedError", "None of the requested key types is supported (ES256, EdDSA)."};

    // The deadline starts here and is shared by opening the key, PIN prompts and all algorithm
    // attempts; a retry does not extend it.
    FidoExchange exchange(devices, cancel, request.timeout_ms);
    // No probe is passed, so with several keys attached the first one that opened is used.
    if (auto err = exchange.open()) return *err;
    const std::vector<int> algorithms = usable_algorithms(wanted, exchange.algorithms());
    if (algorithms.empty()) return dom_error_for(FIDO_ERR_UNSUPPORTED_ALGORITHM, false);

    const Bytes client_data = client_data_json("webauthn.create", request.challenge, request.origin);
    // "required" asks for a resident key even if the key does not report the option, so the key
    // itself must refuse. "preferred" asks only when "rk" is reported as true.
    const bool resident = request.resident_key == "required" || (request.resident_key == "preferred" && exchange.option("rk"));

    std::unique_ptr<fido_cred_t, CredFree> cred;
    int algorithm = 0;
    // Keys that list no algorithms are tried in the page's order.
    for (std::size_t k = 0; k < algorithms.size(); ++k) {
        algorithm = algorithms[k];
        const bool last = k + 1 == algorithms.size();
        // run() returns only a page error, so the raw code from the key is kept here for the
        // decision after it. It starts at FIDO_OK for each algorithm, and a failed setup call does
        // not change it.
        int type_rc = FIDO_OK;
        auto attempt = [&](const char* pin_text, fido_opt_t uv) {
            // run() may call this again, for example after a wrong PIN, so each try starts from a
            // fresh object and frees the previous one. After success it holds the key's answer.
            cred.reset(fido_cred_new());
            fido_cred_t* c = cred.get();
            if (c == nullptr) return FIDO_ERR_INTERNAL;
            int rc = fido_cred_set_type(c, algorithm);
            if (rc == FIDO_OK) rc = fido_cred_set_clientdata(c, client_data.data(), client_data.size());
            if (rc == FIDO_OK)
                rc = fido_cred_set_rp(c, request.rp_id.c_str(), request.rp_name.empty() ? nullptr : request.rp_name.c_str());
            if (rc == FIDO_OK)
                rc = fido_cred_set_user(c, request.user_id.data(), request.user_id.size(), request.user_name.c_str(),
                                        request.user_display_name.c_str(), nullptr);
            if (rc == FIDO_OK) rc = fido_cred_set_rk(c, resident ? FIDO_OPT_TRUE : FIDO_OPT_OMIT);
            if (rc == FIDO_OK) rc = fido_cred_set_uv(c, uv);
            // The rc guard makes the first failed call skip the remaining ids. A key that holds
            // one of them answers with the excluded error, which becomes InvalidStateError.
            for (const Bytes& id : request.exclude_ids)
                if (rc == FIDO_OK) rc = fido_cred_exclude(c, id.data(), id.size());
            if (rc != FIDO_OK) return rc;
            type_rc = fido_dev_make_cred(exchange.device(), c, pin_text);
            return type_rc;
        };
        auto err = exchange.run(request.user_verification, pin, attempt);
        if (!err) break;
        // Only an algorithm refusal moves on to the next type. A cancel, a timeout or a refused
        // PIN would end the next try as well, so those are returned at once.
        if (type_rc == FIDO_ERR_UNSUPPORTED_ALGORITHM && !last) continue;
        return *err;
    }

    CreateResult out;
    out.raw_id = copy_out(fido_cred_id_ptr(cred.get()), fido_cred_id_len(cred.get()));
    // The raw accessor gives the bytes without a CBOR head, so no unwrapping is needed here,
    // unlike in get_assertion.
    const Bytes auth_data = copy_out(fido_cred_authdata_raw_ptr(cred.get()), fido_cred_authdata_raw_len(cred.get()));
    if (out.raw_id.empty() || auth_data.empty()) return not_allowed("The security key sent an answer that could not be read.");
    out.client_data_json = client_data;
    out.attestation_object = attestation_object_none(auth_data);
    out.algorithm = fido_cred_type(cred.get());
    return out;
}

// Checks the request, picks a key that holds an allowed credential where it can, then asks that
// key to sign. Client data is built before the key is opened because the probe and the real
// attempt both use it.
Outcome<GetResult> get_assertion(const GetRequest& request, DeviceSource& devices, PinPrompt& pin,
                                 const CancelFlag& cancel) {
    if (auto bad = check_common(request.origin, request.rp_id, request.challenge)) return *bad;
    const Bytes client_data = client_data_json("webauthn.get", request.challenge, request.origin);
    FidoExchange exchange(devices, cancel, request.timeout_ms);
    // With several keys attached, a silent assertion (no touch, no PIN) finds
    // the one holding an allowed credential.
    FidoExchange::Probe holds_allowed;
    // With no allowed ids the probe stays empty, and open() keeps the first key that opened.
    if (!request.allow_ids.empty()) {
        holds_allowed = [&](fido_dev_t* dev) {
            std::unique_ptr<fido_assert_t, AssertFree> probe(fido_assert_new());
            fido_assert_t* a = probe.get();
            int rc = a == nullptr ? FIDO_ERR_INTERNAL : fido_assert_set_rp(a, request.rp_id.c_str());
            if (rc == FIDO_OK) rc = fido_assert_set_clientdata(a, client_data.data(), client_data.size());
            // Turning user presence off is what makes the probe silent; the real attempt below
            // leaves this setting alone.
            if (rc == FIDO_OK) rc = fido_assert_set_up(a, FIDO_OPT_FALSE);
            for (const Bytes& id : request.allow_ids)
                if (rc == FIDO_OK) rc = fido_assert_allow_cred(a, id.data(), id.size());
            // Any failure counts as not holding the credential. If no key passes, open() still
            // falls back to the first, and the real attempt reports the error.
            return rc == FIDO_OK && fido_dev_get_assert(dev, a, nullptr) == FIDO_OK;
        };
    }
    if (auto err = exchange.open(holds_allowed)) return *err;

    std::unique_ptr<fido_assert_t, AssertFree> assertion;
    auto attempt = [&](const char* pin_text, fido_opt_t uv) {
        // As in registration, a retry gets a new object, so nothing from a failed try remains in
        // the result.
        assertion.reset(fido_assert_new());
        fido_assert_t* a = assertion.get();
        if (a == nullptr) return FIDO_ERR_INTERNAL;
        int rc = fido_assert_set_rp(a, request.rp_id.c_str());
        if (rc == FIDO_OK) rc = fido_assert_set_clientdata(a, client_data.data(), client_data.size());
        if (rc == FIDO_OK) rc = fido_assert_set_uv(a, uv);
        for (const Bytes& id : request.allow_ids)
            if (rc == FIDO_OK) rc = fido_assert_allow_cred(a, id.data(), id.size());
        if (rc != FIDO_OK) return rc;
        return fido_dev_get_assert(exchange.device(), a, pin_text);
    };
    if (auto err = exchange.run(request.user_verification, pin, attempt)) return *err;

    fido_assert_t* a = assertion.get();
    // Success with zero assertions is reported as having no passkey. Otherwise only the first
    // assertion is used, even if the key returned more.
    if (fido_assert_count(a) == 0) return dom_error_for(FIDO_ERR_NO_CREDENTIALS, false);
    GetResult out;
    out.raw_id = copy_out(fido_assert_id_ptr(a, 0), fido_assert_id_len(a, 0));
    // A key may leave the id out when only one was allowed: it is that one.
    if (out.raw_id.empty() && request.allow_ids.size() == 1) out.raw_id = request.allow_ids.front();
    // libfido2 returns assertion authenticator data wrapped as a CBOR byte string, while the page
    // expects the bare contents.
    auto auth_data = unwrap_cbor_bytes(fido_assert_authdata_ptr(a, 0), fido_assert_authdata_len(a, 0));
    out.signature = copy_out(fido_assert_sig_ptr(a, 0), fido_assert_sig_len(a, 0));
    // An id still empty here means the key left it out and the allow list did not hold exactly one
    // entry, so the credential cannot be named.
    if (out.raw_id.empty() || !auth_data || out.signature.empty())
        return not_allowed("The security key sent an answer that could not be read.");
    out.authenticator_data = std::move(*auth_data);
    // May be empty, which is not an error: a key need not return a user handle.
    out.user_handle = copy_out(fido_assert_user_id_ptr(a, 0), fido_assert_user_id_len(a, 0));
    out.client_data_json = client_data;
    return out;
}

}  // namespace vesk::webauthn

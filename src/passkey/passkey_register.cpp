// Enrolment: the attestation object is trusted for its key material only;
// no attestation chain is examined.
#include <algorithm>

#include "core/codec.hpp"
#include "core/text_rules.hpp"
#include "passkey/authdata.hpp"
#include "passkey/b64url.hpp"
#include "passkey/cbor.hpp"
#include "passkey/client_data.hpp"
#include "passkey/cose_key.hpp"
#include "passkey/passkey_gate.hpp"
#include "passkey/store.hpp"
#include "passkey/text_util.hpp"

namespace vesk {

namespace {

bool accepted_format(const std::string& fmt) { return fmt == "none" || fmt == "packed" || fmt == "fido-u2f"; }

}  // namespace

// Checks run in order: client data, challenge, store, attestation object, authenticator data, key.
// Only then is the store changed and saved, so a failed check leaves the file as it was. Enrolling
// does not itself mark the freshness stamp; only a verified assertion does.
CmdResult PasskeyGate::register_credential(const RegistrationInput& input) {
    auto client = client_data(input.client_data_json, "webauthn.create");
    if (!client) return fail(client.error());
    // From here on the challenge is spent, whatever follows.
    if (auto spent = challenges_.consume(client->challenge); !spent) return fail(spent.error());
    auto path = store_path_();
    auto loaded = load_store(path);
    if (!loaded) return loaded.failure();
    WaStore& store = *loaded;
    // Another key (or a new key under an enrolled id) would open the gate to
    // whoever holds it, so only someone who can pass the gate may add one.
    // The first enrolment needs no proof: there is nothing to prove it with.
    if (!store.credentials.empty() && !passkey_fresh()) {
        return fail("prove it's you first: run a passkey assertion (fresh within the last 120s) before adding "
                    "another passkey");
    }
    // The relying party id is derived from the origin in the client data, and both are stored so
    // that later assertions are held to them.
    auto rp_id = origin_host(client->origin);
    if (!rp_id) return fail(rp_id.error());

    auto attestation_bytes = b64url_decode(input.attestation_object);
    if (!attestation_bytes) return fail(attestation_bytes.error());
    auto attestation = cbor_read(*attestation_bytes, 0, 0);
    if (!attestation) return fail(attestation.error());
    // One item must fill the whole input: if it ends at byte 198 of 200, the two bytes left over
    // refuse the enrolment.
    if (attestation->next != attestation_bytes->size()) return fail("attestationObject: trailing bytes");
    if (attestation->item.kind != Cbor::Kind::Map) return fail("attestationObject: expected map");
    const auto& pairs = attestation->item.pairs;

    const Cbor* fmt = cbor_map_text(pairs, "fmt");
    if (fmt == nullptr || fmt->kind != Cbor::Kind::Text) return fail("attestationObject: no fmt");
    if (!accepted_format(fmt->data)) {
        return fail("attestation fmt " + quoted_literal(fmt->data) + " not accepted (local, key-based verification)");
    }
    const Cbor* auth_item = cbor_map_text(pairs, "authData");
    if (auth_item == nullptr) return fail("attestationObject: no authData");
    auto auth_bytes = cbor_as_bytes(*auth_item);
    if (!auth_bytes) return fail(auth_bytes.error());
    auto auth = authdata_parse_full(*auth_bytes);
    if (!auth) return fail(auth.error());

    if ((auth->flags & kFlagUserPresent) == 0) return fail("registration refused: user-presence (UP) flag not set");
    if ((auth->flags & kFlagUserVerified) == 0) return fail("registration refused: user-verification (UV) flag not set");
    if (!auth->credential_id) return fail("authData: no attested credential");
    // The id is taken from the authenticator data and re-encoded; the caller's copy only has to
    // match it. The comparison is of text, so the caller must use the same base64url form as
    // b64url_encode.
    const std::string credential_id = b64url_encode(*auth->credential_id);
    if (credential_id != wa_trim(input.credential_id)) return fail("credential id mismatch between response.rawId and authData");
    if (sha256(*rp_id) != auth->rp_id_hash) return fail("rpIdHash mismatch for rp.id = " + quoted_literal(*rp_id));
    if (!auth->cose_key) return fail("authData: no COSE key");
    // Decoded now so that an unusable key is refused at enrolment. What gets stored is the raw
    // COSE bytes in hex, which each assertion decodes again.
    auto key = cose_to_pubkey(*auth->cose_key);
    if (!key) return fail(key.error());

    // A name that trims to nothing counts as none; any other is kept untrimmed.
    const bool named = input.name && !wa_trim(*input.name).empty();
    // Filled by position, so the order must match the fields of WaCred; the 0 is last_used_ts, as
    // no assertion has used the key yet.
    WaCred cred{credential_id,
                named ? *input.name : std::string("platform authenticator"),
                key->alg,
                hex_encode(*auth->cose_key),
                auth->counter,
                clock_.unix_now(),
                0,
                client->origin,
                *rp_id};
    // Dropping the old entry first lets a known id be enrolled again without taking another slot:
    // four keys become three, then four. A new fifth id makes five and is refused, with only the
    // local copy changed.
    std::erase_if(store.credentials, [&](const WaCred& c) { return c.id == credential_id; });
    store.credentials.push_back(std::move(cred));
    if (store.credentials.size() > kWaSlotLimit) return fail("passkey slot limit reached (4) — remove one first");
    if (!path) return fail(path.error());
    if (auto saved = wa_save(*path, store); !saved) return fail(saved.error());
    return Json{{"ok", true}, {"alg", key->alg}, {"fmt", fmt->data}, {"enrolled", true}, {"require_passkey", store.require_passkey}};
}

}  // namespace vesk

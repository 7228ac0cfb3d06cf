// Assertion: the enrolled key, the pinned origin, the flags, the relying
// party, the counter and a single-use challenge must all agree.
#include <algorithm>

#include "core/codec.hpp"
#include "core/text_rules.hpp"
#include "passkey/authdata.hpp"
#include "passkey/b64url.hpp"
#include "passkey/client_data.hpp"
#include "passkey/cose_key.hpp"
#include "passkey/hex.hpp"
#include "passkey/passkey_gate.hpp"
#include "passkey/signature.hpp"
#include "passkey/store.hpp"
#include "passkey/text_util.hpp"

namespace vesk {

// The credential is looked up before the challenge is consumed, so an unknown id leaves the
// challenge unspent; a failure after that step costs the caller a new one. The stamp is marked
// only once the signature, the last check, has passed.
CmdResult PasskeyGate::verify_assertion(const AssertionInput& input) {
    const auto path = store_path_();
    auto loaded = load_store(path);
    if (!loaded) return loaded.failure();
    WaStore& store = *loaded;
    const std::string wanted = wa_trim(input.credential_id);
    const auto found = std::find_if(store.credentials.begin(), store.credentials.end(),
                                    [&](const WaCred& c) { return c.id == wanted; });
    if (found == store.credentials.end()) return fail("credential not enrolled on this device");
    // A reference into the loaded store, not a copy: the writes through found below change this
    // same entry, so they must follow the comparison with the old counter.
    const WaCred& cred = *found;

    auto client = client_data(input.client_data_json, "webauthn.get");
    if (!client) return fail(client.error());
    if (auto spent = challenges_.consume(client->challenge); !spent) return fail(spent.error());
    if (client->origin != cred.origin) {
        return fail("origin mismatch: pinned " + quoted_literal(cred.origin) + ", got " + quoted_literal(client->origin));
    }

    auto auth_bytes = b64url_decode(input.authenticator_data);
    if (!auth_bytes) return fail(auth_bytes.error());
    auto auth = authdata_parse_full(*auth_bytes);
    if (!auth) return fail(auth.error());
    if ((auth->flags & kFlagUserPresent) == 0) return fail("assertion refused: user-presence (UP) flag not set");
    if ((auth->flags & kFlagUserVerified) == 0) return fail("assertion refused: user-verification (UV) flag not set");
    // Hashes the rp id saved at enrolment, not one derived from this request.
    if (sha256(cred.rp_id) != auth->rp_id_hash) return fail("rpIdHash mismatch");
    // Authenticators that keep no counter always send 0; otherwise it must grow.
    if (auth->counter != 0 && cred.counter != 0 && auth->counter <= cred.counter) {
        return fail("signature counter not monotonic (stored " + std::to_string(cred.counter) + ", got " +
                    std::to_string(auth->counter) + ") — cloned authenticator?");
    }

    // The key comes from the store, never from the request. A hand-edited cose_hex can still fail
    // here, since loading checks only that it is a text.
    auto cose = wa_hex_decode(cred.cose_hex);
    if (!cose) return fail("stored cose: " + cose.error());
    auto key = cose_to_pubkey(*cose);
    if (!key) return fail(key.error());
    // The signature covers a hash of the exact client data bytes, so the decoded text itself is
    // needed here, not the fields parsed from it.
    auto client_json = b64url_decode(input.client_data_json);
    if (!client_json) return fail(client_json.error());
    auto signature = b64url_decode(input.signature);
    if (!signature) return fail(signature.error());
    if (auto checked = wa_verify_signature(key->key, *auth_bytes, *client_json, *signature); !checked) {
        return fail(checked.error());
    }

    freshness_.mark();
    const std::uint64_t now = clock_.unix_now();
    // Saved below so that the next assertion is measured against this count.
    found->counter = auth->counter;
    found->last_used_ts = now;
    // The assertion counts even when the bookkeeping cannot be written.
    if (path) (void)wa_save(*path, store);
    return Json{{"ok", true}, {"verified_at", now}, {"ttl_s", kWaTtlSecs}};
}

}  // namespace vesk

// libFuzzer target over the decoders of outside binary data in the passkey
// gate: the CBOR reader, COSE_Key decoding, authenticator data, base64url and
// clientDataJSON. Besides crashes and sanitizer reports it checks the
// invariants callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "passkey/authdata.hpp"
#include "passkey/b64url.hpp"
#include "passkey/cbor.hpp"
#include "passkey/client_data.hpp"
#include "passkey/cose_key.hpp"

namespace {

// Aborts rather than using assert, so the check still runs in builds that define NDEBUG and
// libFuzzer records the input as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

void check_cbor(std::string_view bytes) {
    // The step is the limit itself, so a limit above 1 gives two reads: with a limit of 4, depth 0
    // and then 4, as 8 is past 5.
    for (int depth = 0; depth <= vesk::kCborMaxDepth + 1; depth += vesk::kCborMaxDepth) {
        const auto read = vesk::cbor_read(bytes, 0, depth);
        // A successful read consumes at least one byte and never points past the input. Bytes
        // after the item are allowed here.
        if (read) require(read->next > 0 && read->next <= bytes.size());
        else require(!read.error().empty());
    }
}

void check_cose(std::string_view bytes) {
    const auto key = vesk::cose_to_pubkey(bytes);
    if (!key) return;
    if (key->alg == vesk::kCoseEs256) {
        // An uncompressed P-256 point: the 0x04 marker, then 32 bytes each of x and y, 65 in all.
        require(key->key.kind == vesk::WaPubKey::Kind::Es256 && key->key.bytes.size() == 65 && key->key.bytes[0] == '\x04');
    } else {
        require(key->alg == vesk::kCoseEdDsa && key->key.kind == vesk::WaPubKey::Kind::Ed25519 && key->key.bytes.size() == 32);
    }
}

void check_authdata(std::string_view bytes) {
    const auto parsed = vesk::authdata_parse_full(bytes);
    if (!parsed) return;
    // 37 is the fixed head: a 32-byte RP ID hash, one flags byte and a four-byte counter.
    require(bytes.size() >= 37 && parsed->rp_id_hash.size() == 32);
    require(parsed->credential_id.has_value() == ((parsed->flags & vesk::kFlagAttested) != 0));
    if (parsed->cose_key) {
        // 55 is the 37-byte head plus a 16-byte AAGUID and a two-byte id length. With a 16-byte id
        // and a 77-byte key the input must hold at least 148 bytes.
        require(55 + parsed->credential_id->size() + parsed->cose_key->size() <= bytes.size());
        // The key is exactly one CBOR item.
        const auto again = vesk::cbor_read(*parsed->cose_key, 0, 0);
        require(again.ok() && again->next == parsed->cose_key->size());
    }
}

void check_text(std::string_view bytes) {
    const auto decoded = vesk::b64url_decode(bytes);
    if (decoded) {
        // Compares decoded bytes, not text, so the check doesn't demand that the input was spelled
        // the way the encoder would spell it.
        const auto round = vesk::b64url_decode(vesk::b64url_encode(*decoded));
        require(round.ok() && *round == *decoded);
    }
    (void)vesk::client_data(vesk::b64url_encode(bytes), "webauthn.get");
    (void)vesk::origin_host(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_cbor(bytes);
    check_cose(bytes);
    check_authdata(bytes);
    check_text(bytes);
    return 0;
}

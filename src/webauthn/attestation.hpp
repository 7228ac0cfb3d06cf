// Byte layouts the page reads that libfido2 does not hand out as such.
#pragma once

#include <optional>

#include "webauthn/webauthn_client.hpp"

namespace vesk::webauthn {

/// {"fmt":"none","attStmt":{},"authData":<authData>} in CBOR: the host
/// passes on the key's data without its attestation statement.
Bytes attestation_object_none(const Bytes& auth_data);

/// The contents of one CBOR byte string that must fill `cbor` exactly;
/// nothing when it is anything else.
std::optional<Bytes> unwrap_cbor_bytes(const unsigned char* cbor, std::size_t len);

}  // namespace vesk::webauthn

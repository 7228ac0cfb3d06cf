// ECDSA over P-256 with SHA-256, as WebAuthn's ES256 prescribes.
#pragma once

#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace vesk {

/// `point` is an uncompressed P-256 point (65 bytes) that must lie on the
/// curve; `der_signature` a strict DER ECDSA-Sig-Value with r and s in 1..n−1.
Result<std::monostate> es256_verify(std::string_view point, std::string_view message, std::string_view der_signature);

}  // namespace vesk

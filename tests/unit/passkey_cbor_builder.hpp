// Test-side CBOR writer: builds the byte strings the decoder is fed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::test {

// Writes CBOR by plain string concatenation: the head function encodes a major type and its
// argument, and the typed helpers put their payload behind that head. Arrays and maps take items
// that are already encoded, so nested values are built from the inside out. The shortest head that
// holds the argument is used; for example major 0 with 500 gives 19 01 f4. The COSE helpers at the
// end assemble whole keys from these pieces.
inline std::string cbor_head_bytes(int major, std::uint64_t argument) {
    // The major type fills the top three bits, so 5 (a map) becomes 0xa0.
    const auto initial = static_cast<unsigned>(major) << 5;
    std::string out;
    auto push_be = [&](int width) {
        // Big-endian, highest byte first: 500 at width 2 gives 01 then f4.
        for (int k = width - 1; k >= 0; --k) out += static_cast<char>((argument >> (8 * k)) & 0xffu);
    };
    if (argument < 24) {
        out += static_cast<char>(initial | argument);
    } else if (argument <= 0xff) {
        out += static_cast<char>(initial | 24u);
        push_be(1);
    } else if (argument <= 0xffff) {
        out += static_cast<char>(initial | 25u);
        push_be(2);
    } else if (argument <= 0xffffffffu) {
        out += static_cast<char>(initial | 26u);
        push_be(4);
    } else {
        out += static_cast<char>(initial | 27u);
        push_be(8);
    }
    return out;
}

inline std::string cbor_uint(std::uint64_t v) { return cbor_head_bytes(0, v); }
/// Any integer in the signed 64-bit range.
inline std::string cbor_int(std::int64_t v) {
    // A negative v is stored as -1 - v, so -7 becomes 6 and the byte 0x26. This form cannot
    // overflow even for the smallest 64-bit value, where plain negation would.
    return v >= 0 ? cbor_head_bytes(0, static_cast<std::uint64_t>(v))
                  : cbor_head_bytes(1, static_cast<std::uint64_t>(-1 - v));
}
inline std::string cbor_bytes(std::string_view b) { return cbor_head_bytes(2, b.size()) + std::string(b); }
inline std::string cbor_text(std::string_view t) { return cbor_head_bytes(3, t.size()) + std::string(t); }
inline std::string cbor_array(std::initializer_list<std::string> items) {
    std::string out = cbor_head_bytes(4, items.size());
    for (const auto& i : items) out += i;
    return out;
}
inline std::string cbor_map(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    // The head counts pairs, not bytes. Order and duplicate keys are kept as given, which lets
    // tests build shuffled or repeated labels.
    std::string out = cbor_head_bytes(5, pairs.size());
    for (const auto& [k, v] : pairs) out += k + v;
    return out;
}

inline std::string hex_bytes(std::string_view hex) {
    std::string out;
    // Takes two digits per byte; an odd last digit is dropped.
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
    return out;
}

/// A COSE_Key of the EC2/ES256 shape with the given coordinates.
inline std::string cose_ec2(std::string_view x, std::string_view y, std::int64_t crv = 1) {
    return cbor_map({{cbor_int(1), cbor_int(2)},
                     {cbor_int(3), cbor_int(-7)},
                     {cbor_int(-1), cbor_int(crv)},
                     {cbor_int(-2), cbor_bytes(x)},
                     {cbor_int(-3), cbor_bytes(y)}});
}

/// A COSE_Key of the OKP/EdDSA shape.
inline std::string cose_okp(std::string_view x, std::int64_t crv = 6) {
    return cbor_map({{cbor_int(1), cbor_int(1)}, {cbor_int(3), cbor_int(-8)}, {cbor_int(-1), cbor_int(crv)}, {cbor_int(-2), cbor_bytes(x)}});
}

}  // namespace vesk::test

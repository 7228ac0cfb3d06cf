// A bounded reader for the small CBOR subset WebAuthn structures use:
// definite lengths only, tags and simple values read as bare heads, nesting
// capped, every malformed input reported as an error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vesk {

struct CborPair;

struct Cbor {
    enum class Kind { Unsigned, Negative, Bytes, Text, Array, Map, Simple };

    Kind kind = Kind::Unsigned;
    /// Unsigned: the value. Negative: the raw argument n (value −1 − n). Simple: low 8 bits.
    std::uint64_t number = 0;
    /// Bytes or Text (text already made valid UTF-8).
    std::string data;
    std::vector<Cbor> items;     // Array
    std::vector<CborPair> pairs;  // Map, in order, duplicates kept
};

struct CborPair {
    Cbor key;
    Cbor value;
};

/// Deepest nesting accepted below the outermost item.
inline constexpr int kCborMaxDepth = 8;

struct CborHead {
    int major = 0;
    std::uint64_t argument = 0;
    std::size_t next = 0;  // position after the head
};

struct CborRead {
    Cbor item;
    std::size_t next = 0;  // position after the item
};

Result<CborHead> cbor_head(std::string_view bytes, std::size_t pos);
Result<CborRead> cbor_read(std::string_view bytes, std::size_t pos, int depth);

/// Value of the first pair whose key is a text equal to `key`.
const Cbor* cbor_map_text(const std::vector<CborPair>& pairs, std::string_view key);
/// Value of the first pair whose key is an integer equal to `label`.
const Cbor* cbor_map_int(const std::vector<CborPair>& pairs, std::int64_t label);

Result<std::string> cbor_as_bytes(const Cbor& item);
Result<std::int64_t> cbor_as_int(const Cbor& item);

}  // namespace vesk

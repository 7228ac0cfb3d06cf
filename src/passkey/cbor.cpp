/*
 * Decodes one CBOR item at a time from a byte view, with positions passed in and out instead of a
 * shared cursor. cbor_read takes the type and argument from cbor_head, then builds the item,
 * calling itself for array elements and map pairs; each result carries the position where the next
 * read starts. The first error ends the whole read. The lookup and conversion helpers work on the
 * finished items.
 */
#include "passkey/cbor.hpp"

#include <limits>

#include "core/json_text.hpp"

namespace vesk {

namespace {

constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Byte and text strings: the declared length must fit in what remains.
Result<std::string> read_string(std::string_view bytes, std::size_t pos, std::uint64_t length, const char* error) {
    // Relies on pos being at most bytes.size(), which holds after a successful head read;
    // comparing with the remainder avoids the overflow that pos + length could hit.
    const std::size_t remaining = bytes.size() - pos;
    if (length > remaining) return fail(error);
    return std::string(bytes.substr(pos, static_cast<std::size_t>(length)));
}

}  // namespace

Result<CborHead> cbor_head(std::string_view bytes, std::size_t pos) {
    if (pos >= bytes.size()) return fail("cbor: truncated");
    const auto initial = static_cast<unsigned char>(bytes[pos]);
    CborHead head;
    head.major = initial >> 5;
    // The low five bits hold values 0 to 23 directly; 24 to 27 announce 1, 2, 4 or 8 big-endian
    // bytes. Bytes 19 01 00 (hex) give major 0, info 25 and argument 256, with next three bytes
    // on.
    const unsigned info = initial & 0x1fu;
    ++pos;
    if (info < 24) {
        head.argument = info;
        head.next = pos;
        return head;
    }
    // Refuses 31 too, the marker for indefinite lengths, and keeps the index info - 24 within both
    // tables.
    if (info > 27) return fail("cbor: unsupported additional info " + std::to_string(info));
    static constexpr std::size_t widths[] = {1, 2, 4, 8};
    static constexpr const char* errors[] = {"cbor: truncated u8", "cbor: truncated u16", "cbor: truncated u32",
                                             "cbor: truncated u64"};
    const std::size_t width = widths[info - 24];
    if (bytes.size() - pos < width) return fail(errors[info - 24]);
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) value = (value << 8) | static_cast<unsigned char>(bytes[pos + k]);
    head.argument = value;
    head.next = pos + width;
    return head;
}

Result<CborRead> cbor_read(std::string_view bytes, std::size_t pos, int depth) {
    // With 0 passed for the outermost item, one nested eight levels down is still read and a ninth
    // level fails; this bounds the recursion.
    if (depth > kCborMaxDepth) return fail("cbor: too deep");
    auto head = cbor_head(bytes, pos);
    if (!head) return fail(head.error());
    CborRead out;
    out.next = head->next;
    Cbor& item = out.item;
    switch (head->major) {
        case 0:
            item.kind = Cbor::Kind::Unsigned;
            item.number = head->argument;
            break;
        case 1:
            item.kind = Cbor::Kind::Negative;
            item.number = head->argument;
            break;
        case 2: {
            auto data = read_string(bytes, out.next, head->argument, "cbor: truncated bytes");
            if (!data) return fail(data.error());
            item.kind = Cbor::Kind::Bytes;
            item.data = std::move(data).value();
            out.next += item.data.size();
            break;
        }
        case 3: {
            auto data = read_string(bytes, out.next, head->argument, "cbor: truncated text");
            if (!data) return fail(data.error());
            item.kind = Cbor::Kind::Text;
            // Advances by the raw length before the text is repaired, because utf8_lossy may
            // change the number of bytes.
            out.next += data->size();
            item.data = utf8_lossy(*data);
            break;
        }
        case 4:
            item.kind = Cbor::Kind::Array;
            // Grown one item at a time: a huge declared count costs nothing until the bytes run out.
            for (std::uint64_t k = 0; k < head->argument; ++k) {
                auto element = cbor_read(bytes, out.next, depth + 1);
                if (!element) return fail(element.error());
                out.next = element->next;
                item.items.push_back(std::move(element->item));
            }
            break;
        case 5:
            item.kind = Cbor::Kind::Map;
            for (std::uint64_t k = 0; k < head->argument; ++k) {
                auto key = cbor_read(bytes, out.next, depth + 1);
                if (!key) return fail(key.error());
                // The value starts where its key ended; out.next moves only once both have been
                // read.
                auto value = cbor_read(bytes, key->next, depth + 1);
                if (!value) return fail(value.error());
                out.next = value->next;
                item.pairs.push_back(CborPair{std::move(key->item), std::move(value->item)});
            }
            break;
        default:  // 6 tags and 7 simple values: the head alone
            item.kind = Cbor::Kind::Simple;
            item.number = head->argument & 0xffu;
            break;
    }
    return out;
}

// The pointer refers into pairs, so it stays usable only while that vector lives unchanged; null
// means no match.
const Cbor* cbor_map_text(const std::vector<CborPair>& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs) {
        if (k.kind == Cbor::Kind::Text && k.data == key) return &v;
    }
    return nullptr;
}

const Cbor* cbor_map_int(const std::vector<CborPair>& pairs, std::int64_t label) {
    for (const auto& [k, v] : pairs) {
        if (k.kind != Cbor::Kind::Unsigned && k.kind != Cbor::Kind::Negative) continue;
        // A key beyond the int64 range fails the conversion and is skipped, not reported as an
        // error.
        auto value = cbor_as_int(k);
        if (value && *value == label) return &v;
    }
    return nullptr;
}

Result<std::string> cbor_as_bytes(const Cbor& item) {
    if (item.kind != Cbor::Kind::Bytes) return fail("cbor: expected byte string");
    return item.data;
}

Result<std::int64_t> cbor_as_int(const Cbor& item) {
    if (item.kind == Cbor::Kind::Unsigned) {
        if (item.number > kInt64Max) return fail("cbor: int overflow");
        return static_cast<std::int64_t>(item.number);
    }
    if (item.kind == Cbor::Kind::Negative) {
        if (item.number > kInt64Max) return fail("cbor: int overflow");
        // Argument 6 gives -7; with the check above, the largest argument lands exactly on the
        // int64 minimum, without overflow.
        return -1 - static_cast<std::int64_t>(item.number);
    }
    return fail("cbor: expected int");
}

}  // namespace vesk

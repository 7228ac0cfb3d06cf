/*
 * Handles tool output and error texts as bytes that may not be UTF-8. Both last_line_json and
 * short_err clean their input with trim_white, which steps through it using decode_at. cut_text
 * does not decode: it only looks for continuation bytes, so broken input cannot stop it.
 * quoted_literal works byte by byte and shares none of these helpers.
 */
#include "core/text_rules.hpp"

#include <cstdio>
#include <vector>

#include "core/json_text.hpp"

namespace vesk {

namespace {

// Decodes the code point starting at text[i] when it is valid UTF-8;
// returns its length, or 0 for an invalid or truncated sequence.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = b(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    if ((b0 & 0xE0) == 0xC0) len = 2;
    else if ((b0 & 0xF0) == 0xE0) len = 3;
    else if ((b0 & 0xF8) == 0xF0) len = 4;
    else return 0;
    if (i + len > text.size()) return 0;
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
    // and 4. For C3 A9 the value starts as 3, then (3 << 6) | 0x29 gives 0xE9.
    char32_t value = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b(i + k) & 0x3F);
    }
    cp = value;
    return len;
}

// U+200B, the zero-width space, lies just past the range below and so counts as text.
bool is_white(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Trims Unicode white space from both ends; invalid bytes are never white space.
std::string_view trim_white(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_at(text, begin, cp);
        if (len == 0 || !is_white(cp)) break;
        begin += len;
    }
    // Walk the remaining characters once and remember where the last non-white one ends.
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = decode_at(text, i, cp);
        const bool white = len != 0 && is_white(cp);
        // A byte that does not decode still has to advance the walk, or the loop would never end;
        // it counts as text and moves `end`.
        if (len == 0) len = 1;
        i += len;
        if (!white) end = i;
    }
    return text.substr(begin, end - begin);
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<Json> last_line_json(std::string_view stdout_text) {
    if (stdout_text.empty()) return std::nullopt;
    std::string_view body = stdout_text;
    // A final line feed ends the last line rather than starting an empty one.
    if (body.back() == '\n') body.remove_suffix(1);
    // "log\n{}\n" has become "log\n{}" here, so the cut is at 3 and the last line is "{}". Just
    // one line feed was dropped: "{}\n\n" leaves an empty last line and yields nothing.
    const std::size_t cut = body.rfind('\n');
    std::string_view last = cut == std::string_view::npos ? body : body.substr(cut + 1);
    if (stdout_text.back() == '\n' && !last.empty() && last.back() == '\r') last.remove_suffix(1);
    last = trim_white(last);
    if (last.empty()) return std::nullopt;
    return parse_json(last);
}

std::string short_err(std::string_view text) {
    constexpr std::size_t kMaxBytes = 220;
    // Trimming comes before the replacement, so line feeds at the ends vanish instead of turning
    // into blanks.
    std::string out(trim_white(text));
    for (char& c : out) {
        if (c == '\n') c = ' ';
    }
    return cut_text(out, kMaxBytes);
}

std::string cut_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // text[cut] is the first byte left out and exists because the text is longer than max_bytes.
    // With "a" C3 A9 and a limit of 2, it is A9, so the cut moves back to 1 and the result is
    // "a…".
    std::size_t cut = max_bytes;
    // The cut inside a multi-byte character: keep only whole characters.
    while (cut > 0 && is_continuation_byte(text[cut])) --cut;
    std::string out(text.substr(0, cut));
    // The ellipsis is not counted in max_bytes; it adds three bytes in UTF-8, so a limit of 220
    // can return 223.
    out += "\u2026";
    return out;
}

std::string quoted_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test;
        // unsigned, they are copied through and multi-byte characters survive.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(byte));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace vesk
